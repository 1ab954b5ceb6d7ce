#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "cli_error.h"
#include "commands.h"
#include "file_io.h"
#include "file_reading.h"
#include "paper_sizes.h"
#include "png_writer.h"
#include "preview.h"
#include "stream_decoder.h"
#include "stream_listing.h"

namespace inkweave::cli {
namespace {

constexpr uint64_t kMaxStreamBytes = uint64_t{1} << 30;

}  // namespace

// Decodes and checks a stream ("-": standard input), writes its preview when
// asked and it is sound, and prints the listing; a fault ends with status 1.
// A preview on standard output is the only thing there: the listing then
// goes to standard error.
int runInspect(const InspectOptions& options) {
  // A preview path that cannot be written fails before the stream is read;
  // inspect has no --force, so a terminal is always refused.
  std::optional<OutputFile> previewFile;
  if (!options.preview.empty()) previewFile.emplace(options.preview, "preview", false, false);
  std::FILE* listingTo = previewFile && previewFile->sharesStandardOutput() ? stderr : stdout;

  const std::vector<uint8_t> bytes = host::readInputBytes(options.stream, "printer stream", kMaxStreamBytes);
  const decoder::Stream stream = decoder::decode(bytes);
  std::optional<decoder::Fault> fault = stream.fault;
  if (!fault) fault = decoder::checkFraming(stream, bytes.size());
  Listing listing = buildListing(stream, bytes.size(), fault);

  if (previewFile && !fault) {
    // The stream does not say which ink each colour plane holds: its mode
    // command tells black-only jobs, borderless pages and modes printed
    // without black, and a head slot command only the plane's slot. So the
    // default order stands when --inks is not given. Black (plane 3, the only
    // plane of a black-only stream) is drawn black under any order.
    const PreviewPicture picture = renderPreview(stream, options.previewWidth, options.inks.value_or(host::kDefaultInks));
    previewFile->write(encodePng(picture.width, picture.height, picture.rgb));
    previewFile->commit();
    std::vector<std::string> papers;
    for (const std::optional<int16_t>& code : picture.pagePapers) {
      const host::PaperSize* paper = code ? host::paperByCode(*code) : nullptr;
      papers.emplace_back(paper != nullptr ? paper->name : "");
    }
    listing.preview = PreviewInfo{options.preview, picture.width, picture.height, picture.scale, picture.heightLimited,
                                  std::move(papers)};
  }

  const std::string text = options.json ? renderJson(listing, stream) : renderText(listing, stream);
  std::fwrite(text.data(), 1, text.size(), listingTo);
  std::fflush(listingTo);
  if (fault) {
    std::string message = host::inputName(options.stream) + ": fault at offset " + std::to_string(fault->offset) + ": " +
                          fault->message;
    if (previewFile) message += " (no preview written)";
    throw CliError(Exit::InvalidStream, message);
  }
  return 0;
}

}  // namespace inkweave::cli

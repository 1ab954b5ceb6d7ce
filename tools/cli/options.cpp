#include "options.h"

#include <charconv>
#include <optional>

#include "cli_error.h"
#include "mode_facts.h"
#include "paper_sizes.h"

namespace inkweave::cli {
namespace {

using namespace host;

constexpr std::string_view kPrintUsage =
    "usage: inkweave print (IMAGE | --sample) -o OUT.prn [options]\n"
    "\n"
    "Turns a PNG or netpbm image (PBM, PGM, PPM, PAM) into the printer's command\n"
    "stream. -o - writes the stream to standard output.\n"
    "\n"
    "  -o, --output PATH     where the stream goes ('-' for standard output)\n"
    "      --sample          print the built-in test page instead of an image\n"
    "  -m, --media CODE      media code (default 0)\n"
    "  -q, --quality CODE    quality code: 20 (fastest), 15, 10, 5, 0 (default 10)\n"
    "  -p, --paper SIZE      paper size code or name, such as a4 or letter (default a4)\n"
    "  -b, --borderless      print to the paper's edges\n"
    "  -k, --black-only      print with black ink only (grey levels become black dots)\n"
    "      --inks ORDER      inks of planes 0 to 2 and 4 to 6 (default cmy)\n"
    "      --fit MODE        paper: fill the paper (default); none: one image pixel\n"
    "                        per host pixel; WxH: fill a box of host pixels\n"
    "      --quiet           no progress bar and no summary\n"
    "\n"
    "inkweave modes lists the combinations of media and quality that print.\n";

constexpr std::string_view kInspectUsage =
    "usage: inkweave inspect FILE.prn [--json] [--preview OUT.png] [options]\n"
    "\n"
    "Lists every command of a printer stream with its offset and parameters,\n"
    "checks the stream and reports its first fault (exit status 1).\n"
    "\n"
    "      --json                the listing as one JSON document\n"
    "      --preview OUT.png     draw the printed passes, one colour per head slot\n"
    "      --preview-width N     widest preview in pixels (default 1000)\n"
    "      --inks ORDER          inks of head slots 0 to 2 and 4 to 6 (default cmy)\n";

constexpr std::string_view kModesUsage =
    "usage: inkweave modes\n"
    "\n"
    "Prints which print mode each combination of media code, quality code,\n"
    "black-only and borderless printing selects, and what each mode prints.\n";

// Reads the arguments of one command: options with their values and the
// positional arguments, in order.
class ArgReader {
 public:
  ArgReader(std::span<const std::string_view> args, std::string_view command) : args_(args), command_(command) {}

  bool done() const { return index_ >= args_.size(); }
  std::string_view peek() const { return args_[index_]; }

  // True when the next argument is the flag (long or short form); consumes it.
  bool flag(std::string_view longName, std::string_view shortName = {}) {
    if (peek() == longName || (!shortName.empty() && peek() == shortName)) {
      ++index_;
      return true;
    }
    return false;
  }

  // The value of the option when the next argument is it, as "--name VALUE",
  // "--name=VALUE" or "-n VALUE"; consumes both.
  std::optional<std::string_view> value(std::string_view longName, std::string_view shortName = {}) {
    const std::string_view arg = peek();
    if (arg.size() > longName.size() && arg.substr(0, longName.size()) == longName && arg[longName.size()] == '=') {
      ++index_;
      return arg.substr(longName.size() + 1);
    }
    if (arg != longName && (shortName.empty() || arg != shortName)) return std::nullopt;
    if (index_ + 1 >= args_.size()) {
      throw CliError(Exit::Usage, std::string(command_) + ": option " + std::string(arg) + " needs a value");
    }
    index_ += 2;
    return args_[index_ - 1];
  }

  std::string_view next() { return args_[index_++]; }

  [[noreturn]] void unknown() const {
    const std::string arg(peek());
    if (!arg.empty() && arg[0] == '-' && arg != "-") {
      throw CliError(Exit::Usage, "unknown option " + arg + " for " + std::string(command_) + "; see inkweave " +
                                      std::string(command_) + " --help");
    }
    throw CliError(Exit::Usage, std::string(command_) + ": unexpected argument " + arg);
  }

 private:
  std::span<const std::string_view> args_;
  std::string_view command_;
  size_t index_ = 0;
};

// A decimal integer within [low, high], the whole text and nothing else.
std::optional<int32_t> parseInteger(std::string_view text, int32_t low, int32_t high) {
  int32_t value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, error] = std::from_chars(text.data(), end, value);
  if (error != std::errc() || ptr != end || text.empty() || value < low || value > high) return std::nullopt;
  return value;
}

std::string mediaCodeList() {
  std::string list;
  for (const MediaCode& media : kMediaCodes) list += (list.empty() ? "" : ", ") + std::to_string(media.code);
  return list;
}

int16_t parseMedia(std::string_view text) {
  const std::optional<int32_t> code = parseInteger(text, -32768, 32767);
  if (!code || !mediaIndexFor(static_cast<int16_t>(*code))) {
    throw CliError(Exit::Usage, "unknown media code " + std::string(text) + "; the media codes are " + mediaCodeList());
  }
  return static_cast<int16_t>(*code);
}

int16_t parseQuality(std::string_view text) {
  const std::optional<int32_t> code = parseInteger(text, -32768, 32767);
  if (!code || !qualityIndexFor(static_cast<int16_t>(*code))) {
    throw CliError(Exit::Usage, "unknown quality code " + std::string(text) +
                                    "; the quality codes are 20 (fastest), 15, 10, 5 and 0 (finest)");
  }
  return static_cast<int16_t>(*code);
}

// A paper size code, or the code of a paper name.
int16_t parsePaper(std::string_view text) {
  if (const std::optional<int32_t> code = parseInteger(text, 0, 32767)) return static_cast<int16_t>(*code);
  if (const PaperSize* paper = paperByName(text)) return paper->code;
  std::string names;
  for (const PaperSize& paper : kPaperSizes) names += (names.empty() ? "" : ", ") + std::string(paper.name);
  throw CliError(Exit::Usage, "unknown paper size " + std::string(text) + "; give a paper size code from 0 to 32767 "
                                  "or one of the names " + names);
}

InkOrder parseInkOption(std::string_view text) {
  if (const std::optional<InkOrder> inks = parseInks(text)) return *inks;
  throw CliError(Exit::Usage, "bad ink order " + std::string(text) + "; give c, m and y once each, such as cmy or ymc");
}

// "paper", "none" or a box "WxH" of host pixels.
void parseFit(std::string_view text, PrintOptions& options) {
  if (text == "paper") {
    options.placement.fit = Fit::Paper;
    return;
  }
  if (text == "none") {
    options.placement.fit = Fit::None;
    return;
  }
  const size_t x = text.find('x');
  if (x != std::string_view::npos) {
    const std::optional<int32_t> width = parseInteger(text.substr(0, x), 1, 32767);
    const std::optional<int32_t> height = parseInteger(text.substr(x + 1), 1, 32767);
    if (width && height) {
      options.placement.fit = Fit::Box;
      options.placement.boxWidth = *width;
      options.placement.boxHeight = *height;
      return;
    }
  }
  throw CliError(Exit::Usage, "bad --fit " + std::string(text) + "; give paper, none or a box such as 1200x800");
}

// The options of print: an image or --sample, and an output, are required.
Command parsePrint(std::span<const std::string_view> args) {
  PrintOptions options;
  bool haveOutput = false;
  ArgReader reader(args, "print");
  while (!reader.done()) {
    if (reader.flag("--help", "-h")) return HelpRequest{std::string(kPrintUsage)};
    if (const auto v = reader.value("--output", "-o")) {
      options.output = std::string(*v);
      haveOutput = true;
    } else if (const auto media = reader.value("--media", "-m")) {
      options.job.mediaCode = parseMedia(*media);
    } else if (const auto quality = reader.value("--quality", "-q")) {
      options.job.qualityCode = parseQuality(*quality);
    } else if (const auto paper = reader.value("--paper", "-p")) {
      options.job.paperSize = parsePaper(*paper);
    } else if (const auto inks = reader.value("--inks")) {
      options.inks = parseInkOption(*inks);
    } else if (const auto fit = reader.value("--fit")) {
      parseFit(*fit, options);
    } else if (reader.flag("--borderless", "-b")) {
      options.job.borderless = true;
    } else if (reader.flag("--black-only", "-k")) {
      options.job.blackOnly = true;
    } else if (reader.flag("--sample")) {
      options.sample = true;
    } else if (reader.flag("--quiet")) {
      options.quiet = true;
    } else if (reader.peek().empty() || reader.peek()[0] != '-') {
      options.images.emplace_back(reader.next());
    } else {
      reader.unknown();
    }
  }
  if (options.sample && !options.images.empty()) {
    throw CliError(Exit::Usage, "print: give an image or --sample, not both");
  }
  if (!options.sample && options.images.empty()) {
    throw CliError(Exit::Usage, "print: give an image to print, or --sample for the test page");
  }
  if (!haveOutput || options.output.empty()) {
    throw CliError(Exit::Usage, "print: give the output with -o OUT.prn, or -o - for standard output");
  }
  return options;
}

// The options of inspect: one stream to read.
Command parseInspect(std::span<const std::string_view> args) {
  InspectOptions options;
  ArgReader reader(args, "inspect");
  while (!reader.done()) {
    if (reader.flag("--help", "-h")) return HelpRequest{std::string(kInspectUsage)};
    if (reader.flag("--json")) {
      options.json = true;
    } else if (const auto preview = reader.value("--preview")) {
      if (preview->empty()) throw CliError(Exit::Usage, "inspect: --preview needs a file name");
      options.preview = std::string(*preview);
    } else if (const auto width = reader.value("--preview-width")) {
      const std::optional<int32_t> pixels = parseInteger(*width, 16, 20000);
      if (!pixels) {
        throw CliError(Exit::Usage, "bad --preview-width " + std::string(*width) + "; give 16 to 20000 pixels");
      }
      options.previewWidth = *pixels;
    } else if (const auto inks = reader.value("--inks")) {
      options.inks = parseInkOption(*inks);
    } else if (reader.peek().empty() || reader.peek()[0] != '-') {
      if (!options.stream.empty()) reader.unknown();
      options.stream = std::string(reader.next());
    } else {
      reader.unknown();
    }
  }
  if (options.stream.empty()) throw CliError(Exit::Usage, "inspect: give the printer stream to read");
  return options;
}

}  // namespace

std::string generalUsage() {
  return "usage: inkweave COMMAND [options]\n"
         "\n"
         "  print IMAGE -o OUT.prn   turn an image into the printer's command stream\n"
         "  print --sample -o OUT    print the built-in test page\n"
         "  inspect FILE.prn         list, check and preview a printer stream\n"
         "  modes                    the print modes and the settings that select them\n"
         "\n"
         "inkweave COMMAND --help describes a command's options.\n";
}

Command parseCommandLine(std::span<const std::string_view> args) {
  if (args.empty()) throw CliError(Exit::Usage, "no command given\n" + generalUsage());
  const std::string_view command = args[0];
  const std::span<const std::string_view> rest = args.subspan(1);
  if (command == "print") return parsePrint(rest);
  if (command == "inspect") return parseInspect(rest);
  if (command == "modes") {
    ArgReader reader(rest, "modes");
    if (!reader.done()) {
      if (reader.flag("--help", "-h")) return HelpRequest{std::string(kModesUsage)};
      reader.unknown();
    }
    return ModesOptions{};
  }
  if (command == "help" || command == "--help" || command == "-h") return HelpRequest{generalUsage()};
  throw CliError(Exit::Usage, "unknown command " + std::string(command) + "\n" + generalUsage());
}

}  // namespace inkweave::cli

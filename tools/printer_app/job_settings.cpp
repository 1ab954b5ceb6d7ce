/*
 * Resolves a job's IPP choices into the codes the print modes are looked up by. settingsFor fixes
 * the media code and the paper first, since a print mode depends on them, and then looks for a
 * quality that has a mode with them. Unknown names end in a HostError, while a choice that can
 * only be met differently is printed and recorded in notes. The helpers that read names answer
 * with an empty optional, and their callers word the error.
 */
#include "job_settings.h"

#include <charconv>
#include <cstdlib>

#include "host_error.h"
#include "paper_names.h"
#include "request_description.h"

namespace inkweave::printer_app {
namespace {

using host::Failure;
using host::HostError;

constexpr std::string_view kMediaTypePrefix = "media-code-";

// The finest quality print-quality reaches (high): photo is asked for by
// name only.
constexpr int32_t kFinestAutoQuality = 3;

// A millimetre either way, in hundredths.
constexpr int32_t kSizeTolerance = 100;

// The quality index that print-quality asks for: draft, normal or high.
int32_t qualityIndexOf(ipp_quality_t quality) {
  // print-quality cannot ask for index 1, but the search in settingsFor may settle on it when the
  // asked quality has no print mode.
  switch (quality) {
    case IPP_QUALITY_DRAFT: return 0;
    case IPP_QUALITY_HIGH: return 3;
    default: return 2;
  }
}

std::string knownPapers() {
  std::string text;
  for (const host::PaperName& name : host::paperNames()) {
    if (!name.pwg.empty()) text += (text.empty() ? "" : ", ") + name.pwg;
  }
  return text;
}

int16_t mediaCodeFor(const IppChoices& choices) {
  // A job that names no media type gets the first entry of the code table, so the order of that
  // table sets the default.
  if (choices.mediaType.empty()) return host::kMediaCodes[0].code;
  const std::optional<int16_t> code = mediaCodeOf(choices.mediaType);
  if (!code) throw HostError(Failure::Settings, "unknown media type '" + choices.mediaType + "'");
  return *code;
}

// The request at the quality of `index`, when it has a print mode.
std::optional<host::PrintFacts> factsAt(host::JobRequest& request, int32_t index) {
  // The code is written into the request before the lookup and stays there when the lookup fails,
  // so the caller must put it right if no quality fits.
  request.qualityCode = host::kQualityCodes[static_cast<size_t>(index)];
  return host::printFacts(request);
}

}  // namespace

std::string mediaTypeName(int16_t mediaCode) { return std::string(kMediaTypePrefix) + std::to_string(mediaCode); }

std::optional<int16_t> mediaCodeOf(std::string_view mediaType) {
  if (!mediaType.starts_with(kMediaTypePrefix)) return std::nullopt;
  const std::string_view digits = mediaType.substr(kMediaTypePrefix.size());
  int16_t code = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), code);
  // Trailing text leaves end short of the last digit, as in "media-code-7x", and a number beyond
  // int16_t, such as 40000, sets error.
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  // Writing the name anew and comparing lets each code have one spelling only: "media-code-07"
  // parses as 7 but does not equal "media-code-7".
  if (!host::mediaIndexFor(code) || mediaTypeName(code) != mediaType) return std::nullopt;
  return code;
}

std::optional<int16_t> paperCodeOf(std::string_view mediaSize, int32_t width, int32_t length) {
  const std::vector<host::PaperName> names = host::paperNames();
  for (const host::PaperName& name : names) {
    // An exact name wins whatever the dimensions say. Papers without a PWG name are skipped, or an
    // empty mediaSize would match them.
    if (!name.pwg.empty() && name.pwg == mediaSize) return name.paper->code;
  }
  if (width <= 0 || length <= 0) return std::nullopt;
  std::optional<int16_t> nearest;
  int32_t nearestDistance = 0;
  for (const host::PaperName& name : names) {
    if (name.pwg.empty()) continue;
    // Points become hundredths of a millimetre, 2540 to the inch of 72 points. Adding 0.5 rounds,
    // as the cast cuts off: 612 points give 21590.
    const auto paperWidth = static_cast<int32_t>(host::paperWidthPoints(*name.paper) * 2540 / 72 + 0.5);
    const auto paperLength = static_cast<int32_t>(host::paperLengthPoints(*name.paper) * 2540 / 72 + 0.5);
    const int32_t distance = std::abs(paperWidth - width) + std::abs(paperLength - length);
    // Each side must be within the tolerance by itself; the sum of both only ranks the papers that
    // pass. On a tie the earlier paper stays.
    if (std::abs(paperWidth - width) > kSizeTolerance || std::abs(paperLength - length) > kSizeTolerance) continue;
    if (!nearest || distance < nearestDistance) {
      nearest = name.paper->code;
      nearestDistance = distance;
    }
  }
  return nearest;
}

JobSettings settingsFor(const IppChoices& choices) {
  JobSettings settings;
  host::JobRequest& request = settings.request;
  request.mediaCode = mediaCodeFor(choices);
  const std::optional<int16_t> paper = paperCodeOf(choices.mediaSize, choices.sizeWidth, choices.sizeLength);
  if (!paper) {
    throw HostError(Failure::Settings,
                    "unknown media size '" + choices.mediaSize + "'; the driver prints on " + knownPapers());
  }
  request.paperSize = *paper;
  request.borderless = choices.borderless;
  request.blackOnly = choices.monochrome;

  std::optional<host::PrintFacts> facts;
  if (choices.qualityChoice != kQualityAuto) {
    const std::optional<int16_t> code = host::qualityCodeFor(choices.qualityChoice);
    // The choice must equal the name that its own code leads back to, so another text that yields
    // a code is still refused.
    if (!code || choices.qualityChoice != host::kQualityNames[*host::qualityIndexFor(*code)]) {
      throw HostError(Failure::Settings, std::string("unknown ") + kQualityOption + " '" + choices.qualityChoice + "'");
    }
    request.qualityCode = *code;
    facts = host::printFacts(request);
  } else {
    // The asked quality, then the others up to high by their distance from
    // it, the finer first.
    const int32_t asked = qualityIndexOf(choices.quality);
    // With normal asked (index 2) the order is 2, 3, 1, 0, as 4 lies above the limit. Distance 3
    // is enough to reach the whole range from either end.
    for (int32_t distance = 0; distance < 5 && !facts; ++distance) {
      for (const int32_t index : {asked + distance, asked - distance}) {
        // The test of facts also guards the second index of a pair: without it the coarser quality
        // would overwrite the finer one just found.
        if (index < 0 || index > kFinestAutoQuality || facts) continue;
        facts = factsAt(request, index);
      }
    }
    if (facts && request.qualityCode != host::kQualityCodes[static_cast<size_t>(asked)]) {
      settings.notes.push_back(std::string("print-quality ") + host::kQualityNames[asked] +
                               " has no print mode with these choices; the job prints at quality " +
                               host::kQualityNames[*host::qualityIndexFor(request.qualityCode)]);
    }
    // The search has left the last quality tried in the request; the asked one goes back so that
    // the error below is about it.
    if (!facts) request.qualityCode = host::kQualityCodes[static_cast<size_t>(asked)];
  }
  if (!facts) throw HostError(Failure::Settings, host::noPrintModeMessage(request));
  if (request.blackOnly && !facts->blackOnly) {
    settings.notes.push_back("black-only printing is not honoured on media code " + std::to_string(request.mediaCode) +
                             (request.borderless ? " on a borderless page" : "") +
                             "; the job prints its grey in colour");
  }
  settings.facts = *facts;
  return settings;
}

}  // namespace inkweave::printer_app

/*
 * Builds the text of a refusal: the request in words, then the qualities that would print instead,
 * found by trying them against the mode lookup with the other choices unchanged.
 */
#include "request_description.h"

#include <optional>

#include "paper_sizes.h"

namespace inkweave::host {
namespace {

// "quality draft (code 20)", or the bare code when no quality has it.
std::string qualityName(int16_t code) {
  const std::optional<int32_t> index = qualityIndexFor(code);
  if (!index) return "quality code " + std::to_string(code);
  return std::string("quality ") + kQualityNames[*index] + " (code " + std::to_string(code) + ")";
}

}  // namespace

std::string describeRequest(const JobRequest& request) {
  // Null for a code without a known paper; the text then gives the number in place of a name.
  const PaperSize* paper = paperByCode(request.paperSize);
  std::string text = "media code " + std::to_string(request.mediaCode) + ", " + qualityName(request.qualityCode) +
                     ", " +
                     (paper != nullptr ? std::string(paper->name) : "paper " + std::to_string(request.paperSize));
  if (request.borderless) text += ", borderless";
  if (request.blackOnly) text += ", black only";
  return text;
}

std::string qualitiesThatPrint(const JobRequest& request) {
  std::string text;
  for (size_t i = 0; i < 5; ++i) {
    // Only the copy's quality changes, so media, paper, borderless and black-only stay as asked.
    // Index i must mean the same quality in the code and name tables.
    JobRequest other = request;
    other.qualityCode = kQualityCodes[i];
    if (printFacts(other)) text += (text.empty() ? "" : ", ") + std::string(kQualityNames[i]);
  }
  return text;
}

std::string noPrintModeMessage(const JobRequest& request) {
  const std::string others = qualitiesThatPrint(request);
  return "no print mode for " + describeRequest(request) + "; " +
         (others.empty() ? std::string("no quality prints with these choices")
                         : "with these choices the qualities " + others + " print");
}

}  // namespace inkweave::host

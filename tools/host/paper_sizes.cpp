#include "paper_sizes.h"

#include <cctype>

namespace inkweave::host {

const PaperSize* paperByCode(int16_t code) {
  for (const PaperSize& paper : kPaperSizes)
    if (paper.code == code) return &paper;
  return nullptr;
}

const PaperSize* paperByName(std::string_view name) {
  for (const PaperSize& paper : kPaperSizes) {
    const std::string_view candidate(paper.name);
    if (candidate.size() != name.size()) continue;
    bool same = true;
    for (size_t i = 0; i < name.size() && same; ++i)
      same = std::tolower(static_cast<unsigned char>(name[i])) == static_cast<unsigned char>(candidate[i]);
    if (same) return &paper;
  }
  return nullptr;
}

Area paperArea(int16_t code, bool borderless) {
  const PaperSize* paper = paperByCode(code);
  if (paper == nullptr) return {kUnknownPaperSide, kUnknownPaperSide};
  // The rectangle's right and bottom lie one bleed short of the paper's far
  // edges; the bleed is the same on both sides.
  if (borderless) return {paper->right + paper->left, paper->bottom + paper->top};
  return {paper->right - paper->left, paper->bottom - paper->top};
}

}  // namespace inkweave::host

// How the printer application turns a job's IPP choices into the module's
// settings: the media size and its margins into a paper size code and the
// borderless flag, the media type into a media code, print-quality or the
// application's own quality choice into a quality code, and
// print-color-mode monochrome into black-only printing.
#pragma once

#include <cups/ipp.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mode_facts.h"

namespace inkweave::printer_app {

// The application's quality choice (a job attribute of its own): "auto"
// follows print-quality, a quality name asks for exactly that quality.
inline constexpr const char* kQualityOption = "inkweave-quality";
inline constexpr const char* kQualityAuto = "auto";

// What a job asks for, as IPP says it.
struct IppChoices {
  std::string mediaSize;  // PWG name, such as "iso_a4_210x297mm"
  int32_t sizeWidth = 0;  // hundredths of a millimetre, 0 when unknown
  int32_t sizeLength = 0;
  bool borderless = false;  // every margin of the media is 0
  std::string mediaType;    // "media-code-7"; empty for the default
  ipp_quality_t quality = IPP_QUALITY_NORMAL;
  std::string qualityChoice = kQualityAuto;  // inkweave-quality
  bool monochrome = false;                   // print-color-mode monochrome (or auto on a grey page)
};

struct JobSettings {
  host::JobRequest request;
  host::PrintFacts facts;
  // What of the job prints otherwise than asked, for the job's log: another
  // quality than print-quality names, colour for black only.
  std::vector<std::string> notes;
};

// The media-type keyword of a media code, "media-code-N", and back.
std::string mediaTypeName(int16_t mediaCode);
std::optional<int16_t> mediaCodeOf(std::string_view mediaType);

// The paper size code of a media size: the paper whose PWG name it is, or
// the nearest whose size lies within a millimetre of it either way.
std::optional<int16_t> paperCodeOf(std::string_view mediaSize, int32_t width, int32_t length);

// The settings of a job. print-quality draft, normal and high ask for the
// quality codes of draft, normal and high; where that quality has no print
// mode with the job's other choices, the nearest quality from draft to high
// that has one prints (the finer of two as near), and a note says so. An inkweave-quality other
// than auto asks for that quality alone. Throws HostError(Settings) for a
// media size or type the driver does not know, an unknown quality choice and
// settings without a print mode, naming the choices that print.
JobSettings settingsFor(const IppChoices& choices);

}  // namespace inkweave::printer_app

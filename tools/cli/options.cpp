/*
 * Turns the command-line arguments into a Command value that says what to run and with which
 * settings, or throws CliError with Exit::Usage and a message for the user. parseCommandLine
 * builds a CLI11 parser with one subcommand per command; the callbacks of its options use small
 * text parsers to fill option structs held as locals. Words after the first "--" are held back and
 * joined to the command's positional arguments once the parse is done. Only then do checkPrint and
 * checkInspect test what depends on several arguments together. Help and version requests come
 * back as text in a HelpRequest and are not printed here.
 */
#include "options.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <charconv>
#include <functional>
#include <memory>
#include <optional>

#include "cli_error.h"
#include "mode_facts.h"
#include "paper_sizes.h"

namespace inkweave::cli {
namespace {

using namespace host;

// A decimal integer within [low, high], the whole text and nothing else.
std::optional<int32_t> parseInteger(std::string_view text, int32_t low, int32_t high) {
  // from_chars skips no spaces and takes no plus sign, so " 5" and "+5" fail. "12x" stops at the x
  // and fails because ptr is not at the end, and a number too large for int32_t sets the error
  // code.
  int32_t value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, error] = std::from_chars(text.data(), end, value);
  if (error != std::errc() || ptr != end || text.empty() || value < low || value > high) return std::nullopt;
  return value;
}

// A decimal number within [low, high], such as 72, 12.5 or -3, the whole text.
std::optional<double> parseNumber(std::string_view text, double low, double high) {
  double value = 0.0;
  const char* end = text.data() + text.size();
  // The fixed format leaves exponents unread: "1e3" stops after the 1 and is refused because text
  // remains.
  const auto [ptr, error] = std::from_chars(text.data(), end, value, std::chars_format::fixed);
  // The range test is negated as a whole so that "nan", which from_chars can read, is refused too:
  // every comparison with it is false.
  if (error != std::errc() || ptr != end || text.empty() || !(value >= low && value <= high)) return std::nullopt;
  return value;
}

std::string mediaCodeList() {
  std::string list;
  for (const MediaCode& media : kMediaCodes) list += (list.empty() ? "" : ", ") + std::to_string(media.code);
  return list;
}

// The bounds are those of int16_t, so the casts below keep the value. Without them 65536 would
// wrap to 0 and pass for media code 0. Whether the code exists is then up to mediaIndexFor.
int16_t parseMedia(const std::string& text) {
  const std::optional<int32_t> code = parseInteger(text, -32768, 32767);
  if (!code || !mediaIndexFor(static_cast<int16_t>(*code))) {
    throw CliError(Exit::Usage, "unknown media code " + text + "; the media codes are " + mediaCodeList());
  }
  return static_cast<int16_t>(*code);
}

// "20 (draft), 15 (fast), 10 (normal), 5 (high) and 0 (photo)".
std::string qualityList() {
  std::string list;
  for (size_t q = 0; q < 5; ++q) {
    // No separator before the first entry, " and " before the fifth, a comma before those between.
    list += q == 0 ? "" : q == 4 ? " and " : ", ";
    list += std::to_string(kQualityCodes[q]) + " (" + kQualityNames[q] + ")";
  }
  return list;
}

// Codes and names both go through qualityCodeFor; this only turns its empty result into a usage
// error that lists the choices.
int16_t parseQuality(const std::string& text) {
  if (const std::optional<int16_t> code = qualityCodeFor(text)) return *code;
  throw CliError(Exit::Usage, "unknown quality code " + text + "; the quality codes are " + qualityList());
}

// A paper size code, or the code of a paper name.
int16_t parsePaper(const std::string& text) {
  // A number is tried first and taken without a look at kPaperSizes, so a code that has no name
  // there passes. "40000" is out of range, is then tried as a name, and ends in the error below.
  if (const std::optional<int32_t> code = parseInteger(text, 0, 32767)) return static_cast<int16_t>(*code);
  if (const PaperSize* paper = paperByName(text)) return paper->code;
  std::string names;
  for (const PaperSize& paper : kPaperSizes) names += (names.empty() ? "" : ", ") + std::string(paper.name);
  throw CliError(Exit::Usage, "unknown paper size " + text + "; give a paper size code from 0 to 32767 "
                                  "or one of the names " + names);
}

// Shared by the --inks options of print and inspect, so both accept the same orders and give the
// same message.
InkOrder parseInkOption(const std::string& text) {
  if (const std::optional<InkOrder> inks = parseInks(text)) return *inks;
  throw CliError(Exit::Usage, "bad ink order " + text + "; give c, m and y once each, such as cmy or ymc");
}

// "paper", "none" or a box "WxH" of host pixels.
void parseFit(const std::string& text, PlacementRequest& placement) {
  if (text == "paper" || text == "none") {
    placement.fit = text == "paper" ? Fit::Paper : Fit::None;
    return;
  }
  // The first x splits the text: "1200x800" gives 1200 and 800. "x800" fails on its empty width,
  // and "1x2x3" fails because "2x3" is not a whole number.
  const size_t x = text.find('x');
  if (x != std::string::npos) {
    const std::optional<int32_t> width = parseInteger(std::string_view(text).substr(0, x), 1, 32767);
    const std::optional<int32_t> height = parseInteger(std::string_view(text).substr(x + 1), 1, 32767);
    // The placement is written only when both sides are good, so a refused text changes nothing.
    if (width && height) {
      placement.fit = Fit::Box;
      placement.boxWidth = *width;
      placement.boxHeight = *height;
      return;
    }
  }
  throw CliError(Exit::Usage, "bad --fit " + text + "; give paper, none or a box such as 1200x800");
}

// Like parseFit and parseDpi, this sets the fit mode together with the number that belongs to it.
// The three share the one fit field, so a later call would replace the mode of an earlier one.
void parseScale(const std::string& text, PlacementRequest& placement) {
  const std::optional<double> percent = parseNumber(text, 1.0, 1000.0);
  if (!percent) throw CliError(Exit::Usage, "bad --scale " + text + "; give a percentage from 1 to 1000");
  placement.fit = Fit::Scale;
  placement.scalePercent = *percent;
}

// Fractions such as 72.5 are accepted, since the value is read as a decimal number.
void parseDpi(const std::string& text, PlacementRequest& placement) {
  const std::optional<double> dpi = parseNumber(text, 1.0, 9600.0);
  if (!dpi) throw CliError(Exit::Usage, "bad --dpi " + text + "; give the picture's pixels per inch, 1 to 9600");
  placement.fit = Fit::Dpi;
  placement.pictureDpi = *dpi;
}

Rotation parseRotation(const std::string& text) {
  // The turns are compared as text and not as numbers, so "090" and "-90" are refused.
  constexpr std::pair<std::string_view, Rotation> kRotations[] = {
      {"auto", Rotation::Auto}, {"0", Rotation::None}, {"90", Rotation::Quarter},
      {"180", Rotation::Half},  {"270", Rotation::ThreeQuarters},
  };
  for (const auto& [name, rotation] : kRotations)
    if (text == name) return rotation;
  throw CliError(Exit::Usage, "bad --rotate " + text + "; give auto, or 0, 90, 180 or 270 degrees clockwise");
}

// A named anchor, or an offset "X,Y" in millimetres, either number with or
// without "mm".
void parsePosition(const std::string& text, PlacementRequest& placement) {
  constexpr std::pair<std::string_view, Anchor> kAnchors[] = {
      {"center", Anchor::Centre},         {"centre", Anchor::Centre},          {"top", Anchor::Top},
      {"bottom", Anchor::Bottom},         {"left", Anchor::Left},              {"right", Anchor::Right},
      {"top-left", Anchor::TopLeft},      {"top-right", Anchor::TopRight},     {"bottom-left", Anchor::BottomLeft},
      {"bottom-right", Anchor::BottomRight},
  };
  // Names are tried before offsets; no name holds a comma, so the two forms cannot be confused.
  for (const auto& [name, anchor] : kAnchors) {
    if (text == name) {
      placement.anchor = anchor;
      return;
    }
  }
  const auto millimetres = [](std::string_view part) {
    // The unit is cut only when something stands before it: "10mm" becomes "10", while "mm" alone
    // stays and fails as a number. "10 mm" fails as well, because the space is left over.
    if (part.size() > 2 && part.substr(part.size() - 2) == "mm") part.remove_suffix(2);
    return parseNumber(part, -10000.0, 10000.0);
  };
  // The first comma separates X from Y: "10mm,-5mm" gives 10 and -5. Decimals need a point, since
  // "1,5" reads as X 1 and Y 5.
  const size_t comma = text.find(',');
  if (comma != std::string::npos) {
    const std::optional<double> x = millimetres(std::string_view(text).substr(0, comma));
    const std::optional<double> y = millimetres(std::string_view(text).substr(comma + 1));
    // Both numbers must be good before the anchor changes to Offset, so the anchor and its offsets
    // are set together.
    if (x && y) {
      placement.anchor = Anchor::Offset;
      placement.offsetXmm = *x;
      placement.offsetYmm = *y;
      return;
    }
  }
  throw CliError(Exit::Usage, "bad --position " + text + "; give center, top, bottom, left, right, top-left, "
                                  "top-right, bottom-left, bottom-right or an offset such as 10mm,-5mm");
}

int32_t parseCopies(const std::string& text) {
  if (const std::optional<int32_t> copies = parseInteger(text, 1, 999)) return *copies;
  throw CliError(Exit::Usage, "bad --copies " + text + "; give 1 to 999 copies");
}

// 0 is a valid value and is handed on as it is; it is not turned into a thread count here.
int32_t parseThreads(const std::string& text) {
  if (const std::optional<int32_t> threads = parseInteger(text, 0, 64)) return *threads;
  throw CliError(Exit::Usage, "bad --threads " + text + "; give 0 to 64 threads");
}

int32_t parsePreviewWidth(const std::string& text) {
  if (const std::optional<int32_t> pixels = parseInteger(text, 16, 20000)) return *pixels;
  throw CliError(Exit::Usage, "bad --preview-width " + text + "; give 16 to 20000 pixels");
}

// The help of a command: its synopsis and description, then one line per
// option (help and version last), the descriptions in one column.
class UsageFormatter : public CLI::Formatter {
 public:
  // The synopsis is put straight after the command's name, so it has to begin with a space unless
  // it is empty.
  UsageFormatter(std::string synopsis, std::string footer)
      : synopsis_(std::move(synopsis)), footer_(std::move(footer)) {}

  // CLI11 calls this for help(). The name and mode it passes are ignored; the heading uses the
  // command's own name.
  std::string make_help(const CLI::App* app, std::string, CLI::AppFormatMode) const override {
    std::string text = "usage: inkweave " + app->get_name() + synopsis_ + "\n";
    if (!app->get_description().empty()) text += "\n" + app->get_description() + "\n";
    // Positional arguments are left out because the synopsis shows them, and so are options with
    // an empty group, which is how CLI11 marks hidden ones.
    std::vector<const CLI::Option*> options = app->get_options(
        [](const CLI::Option* option) { return !option->get_positional() && !option->get_group().empty(); });
    // addCommand registers help and version before a command adds its own options. The partition
    // moves those two to the end, and being stable it keeps the others in the order they were
    // added.
    std::stable_partition(options.begin(), options.end(), [app](const CLI::Option* option) {
      return option != app->get_help_ptr() && option != app->get_version_ptr();
    });
    size_t column = 0;
    // The 4 is the two spaces that indent the line and a gap of at least two before the
    // description. In print the widest names are "    --position WHERE" with 20 characters, so the
    // descriptions start at column 24.
    for (const CLI::Option* option : options) column = std::max(column, optionNames(*option).size() + 4);
    if (!options.empty()) text += '\n';
    for (const CLI::Option* option : options) text += optionLine(*option, column);
    if (!footer_.empty()) text += "\n" + footer_ + "\n";
    return text;
  }

 private:
  // "-o, --output PATH" or "    --sample".
  static std::string optionNames(const CLI::Option& option) {
    // Four spaces take the place of "-x, " when there is no short name, so that the long names
    // line up.
    std::string names = option.get_snames().empty() ? "    " : "-" + option.get_snames()[0] + ", ";
    if (!option.get_lnames().empty()) names += "--" + option.get_lnames()[0];
    if (option.get_type_size() != 0) names += " " + option.get_type_name();
    return names;
  }

  // "  -o, --output PATH     where the stream goes", continued lines indented.
  static std::string optionLine(const CLI::Option& option, size_t column) {
    std::string line = "  " + optionNames(option);
    // The subtraction is unsigned, so column must exceed the length of the line. It does for a
    // column that make_help worked out over the same options: with column 24, "  -o, --output
    // PATH" has 19 characters and gets 5 spaces.
    line += std::string(column - line.size(), ' ');
    for (const char c : option.get_description()) {
      line += c;
      // Nothing wraps long descriptions; they carry their own line breaks, and each break is
      // followed by spaces up to the column.
      if (c == '\n') line += std::string(column, ' ');
    }
    return line + "\n";
  }

  std::string synopsis_;
  std::string footer_;
};

// A subcommand with its help, the version flag, and room for unknown
// arguments, which the caller reports in its own words.
CLI::App* addCommand(CLI::App& app, const std::string& name, const std::string& synopsis,
                     const std::string& description, const std::string& footer = {}) {
  CLI::App* command = app.add_subcommand(name, description);
  // Each command gets its own formatter, since the synopsis and the footer differ from one to the
  // next.
  command->formatter(std::make_shared<UsageFormatter>(synopsis, footer));
  command->set_help_flag("-h,--help", "this text");
  command->set_version_flag("--version", "inkweave " INKWEAVE_VERSION, "the program's version");
  // Unknown arguments then stay in the command's remaining() instead of ending the parse. The
  // command's branch in parseCommandLine therefore has to lead to refuseLeftovers, or a mistyped
  // option would be silently ignored.
  command->allow_extras();
  return command;
}

// An option with a value that `read` takes in as it is parsed; when given
// more than once, the last one counts.
CLI::Option* addValue(CLI::App& command, const std::string& names, const std::string& valueName,
                      const std::string& description, std::function<void(const std::string&)> read) {
  // With TakeLast, `read` sees only the last value: in "-q foo -q 10" the foo is never examined
  // and causes no error.
  return command.add_option_function<std::string>(names, std::move(read), description)
      ->type_name(valueName)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
}

// The callbacks hold a reference to options and run during the parse, so the struct must outlive
// it. They write each value straight into its field.
CLI::App* addPrint(CLI::App& app, PrintOptions& options) {
  CLI::App* print = addCommand(
      app, "print", " (IMAGE... | --sample) -o OUT.prn [options]",
      "Turns PNG, JPEG, TIFF or netpbm images (PBM, PGM, PPM, PAM) into the\n"
      "printer's command stream, one page each in one job; an embedded colour\n"
      "profile is honoured; '-' reads an image from standard input.",
      "--fit, --scale and --dpi exclude each other. inkweave modes lists the\n"
      "combinations of media and quality that print.");
  // Not marked as required, because the images may all stand after "--" and join the list only
  // after the parse. checkPrint tests for an empty list instead.
  print->add_option("IMAGE", options.images, "images to print, one page each")
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  addValue(*print, "-o,--output", "PATH", "where the stream goes ('-' for standard output)",
           [&options](const std::string& path) { options.output = path; });
  print->add_flag("-f,--force", options.force, "write the stream to standard output on a terminal too");
  print->add_flag("--sample", options.sample, "print the built-in test page instead of an image");
  addValue(*print, "-m,--media", "CODE", "media code (default 0)",
           [&options](const std::string& text) { options.job.mediaCode = parseMedia(text); });
  addValue(*print, "-q,--quality", "Q",
           "quality code or name: 20 draft, 15 fast, 10 normal,\n"
           "5 high, 0 photo (default 10)",
           [&options](const std::string& text) { options.job.qualityCode = parseQuality(text); });
  addValue(*print, "-p,--paper", "SIZE", "paper code or name such as a4 or letter (default a4)",
           [&options](const std::string& text) { options.job.paperSize = parsePaper(text); });
  print->add_flag("-b,--borderless", options.job.borderless, "print to the paper's edges");
  print->add_flag("-k,--black-only", options.job.blackOnly, "print in black only (grey levels become black dots)");
  addValue(*print, "--inks", "ORDER", "inks of planes 0 to 2 and 4 to 6 (default cmy)",
           [&options](const std::string& text) { options.inks = parseInkOption(text); });
  CLI::Option* fit = addValue(*print, "--fit", "MODE",
                              "paper: as large as the printable area (default);\n"
                              "none: one image pixel per host pixel; WxH: as large\n"
                              "as a box of W x H host pixels",
                              [&options](const std::string& text) { parseFit(text, options.placement); });
  CLI::Option* scale = addValue(*print, "--scale", "PERCENT", "PERCENT of the size that fills the printable area",
                                [&options](const std::string& text) { parseScale(text, options.placement); });
  CLI::Option* dpi = addValue(*print, "--dpi", "N", "the picture's own resolution: N image pixels per inch",
                              [&options](const std::string& text) { parseDpi(text, options.placement); });
  // Each of them sizes the picture: the parser refuses two together.
  fit->excludes(scale)->excludes(dpi);
  // excludes returns the option it was called on, so the chain above covers fit with scale and fit
  // with dpi; this adds the third pair.
  scale->excludes(dpi);
  addValue(*print, "--rotate", "TURN",
           "auto (default), or 0, 90, 180 or 270 degrees clockwise;\n"
           "auto turns a fitted picture to lie like the area",
           [&options](const std::string& text) { options.placement.rotation = parseRotation(text); });
  addValue(*print, "--position", "WHERE",
           "center, top, bottom, left, right, top-left, top-right,\n"
           "bottom-left, bottom-right, or Xmm,Ymm from the top left\n"
           "of the area (default center, top-left with --fit none)",
           [&options](const std::string& text) { parsePosition(text, options.placement); });
  addValue(*print, "-n,--copies", "N", "copies of each page, 1 to 999 (default 1)",
           [&options](const std::string& text) { options.copies = parseCopies(text); });
  print->add_flag("--quiet", options.quiet, "no progress bar and no summary");
  print->add_flag("--timings", options.timings, "say where the time went: reading, picture, separation,\nhalftoning, library, writing; the pages' time from start\nto end and the library's waits for rows");
  addValue(*print, "--threads", "N",
           "threads that make the rows beside the library's: 1\n"
           "makes them one after the other, 0 (default) as many\n"
           "as the processors allow",
           [&options](const std::string& text) { options.threads = parseThreads(text); });
  return print;
}

// The stream names go into a list of their own, though only one is allowed, so that checkInspect
// can name the surplus one in its message.
CLI::App* addInspect(CLI::App& app, InspectOptions& options, std::vector<std::string>& streams) {
  CLI::App* inspect = addCommand(app, "inspect", " STREAM [--json] [--preview OUT.png] [options]",
                                 "Lists every command of a printer stream with its offset and parameters,\n"
                                 "checks the stream and reports its first fault (exit status 1). '-' reads\n"
                                 "the stream from standard input.");
  inspect->add_option("STREAM", streams, "the printer stream")->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  inspect->add_flag("--json", options.json, "the listing as one JSON document");
  addValue(*inspect, "--preview", "OUT.png",
           "draw the printed passes, one colour per head slot\n"
           "('-' for standard output)",
           [&options](const std::string& path) {
             // Refused while the option is read, so an empty name never reaches the options.
             if (path.empty()) throw CliError(Exit::Usage, "inspect: --preview needs a file name");
             options.preview = path;
           });
  addValue(*inspect, "--preview-width", "N", "widest preview in pixels, 16 to 20000 (default 1000)",
           [&options](const std::string& text) { options.previewWidth = parsePreviewWidth(text); });
  addValue(*inspect, "--inks", "ORDER",
           "inks of head slots 0 to 2 and 4 to 6 (default: as the\n"
           "stream says, else cmy)",
           [&options](const std::string& text) { options.inks = parseInkOption(text); });
  return inspect;
}

// "a, b and c".
std::string joinNames(const std::vector<std::string>& names) {
  std::string text;
  // The last name gets " and " unless it is also the first: one name stands alone, two give "a and
  // b", and an empty list gives an empty text.
  for (size_t i = 0; i < names.size(); ++i) text += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
  return text;
}

// The message for sizing options given together.
std::string sizingConflict(const CLI::App& print) {
  // Looks at how often each option was given instead of using the parser's message, so with three
  // of them given all three are named, not just the pair that stopped the parse.
  const std::vector<std::string> all = {"--fit", "--scale", "--dpi"};
  std::vector<std::string> given;
  for (const std::string& name : all) {
    const CLI::Option* option = print.get_option_no_throw(name);
    if (option != nullptr && option->count() > 0) given.push_back(name);
  }
  return "print: " + joinNames(given) + " each set the picture's size; give one of " + joinNames(all);
}

// The option whose value is missing: the last argument, which names it, or
// ends a group of short options with it.
std::string optionWithoutValue(std::string_view last) {
  // "--output=" is cut to "--output"; without an equals sign find returns npos and substr keeps
  // the whole text.
  if (last.substr(0, 2) == "--") return std::string(last.substr(0, last.find('=')));
  // In a group of short options the last letter is the one that wants a value, so "-fo" becomes
  // "-o". A lone "-" or a plain word comes back unchanged.
  return last.size() > 1 && last[0] == '-' ? "-" + std::string(1, last.back()) : std::string(last);
}

// An unknown option or argument left over from a command's parse.
void refuseLeftovers(const CLI::App& command) {
  // The loop throws at the first leftover and returns normally only when there is none.
  for (const std::string& arg : command.remaining()) {
    const std::string name = command.get_name();
    // A lone "-" counts as an argument and not as an option, since it is the name for standard
    // input.
    if (arg.size() > 1 && arg[0] == '-') {
      throw CliError(Exit::Usage, "unknown option " + arg + " for " + name + "; see inkweave " + name + " --help");
    }
    throw CliError(Exit::Usage, name + ": unexpected argument " + arg);
  }
}

// Call it after the words behind "--" have been added to the images. Leftovers are checked first,
// so a mistyped --sample is reported as an unknown option and not as a missing image.
Command checkPrint(const CLI::App& command, PrintOptions options) {
  refuseLeftovers(command);
  if (options.sample && !options.images.empty()) {
    throw CliError(Exit::Usage, "print: give an image or --sample, not both");
  }
  if (!options.sample && options.images.empty()) {
    throw CliError(Exit::Usage, "print: give an image to print, or --sample for the test page");
  }
  // Standard input can be read through just once. This also counts a "-" given after "--", which
  // still means standard input.
  if (std::count(options.images.begin(), options.images.end(), "-") > 1) {
    throw CliError(Exit::Usage, "print: standard input (-) can be given as one image only");
  }
  // An output given as an empty string is refused here too.
  if (options.output.empty()) {
    throw CliError(Exit::Usage, "print: give the output with -o OUT.prn, or -o - for standard output");
  }
  return options;
}

Command checkInspect(const CLI::App& command, InspectOptions options, const std::vector<std::string>& streams) {
  refuseLeftovers(command);
  // Comes before the test for an empty name, so a second stream is reported even when the first is
  // empty.
  if (streams.size() > 1) throw CliError(Exit::Usage, "inspect: unexpected argument " + streams[1]);
  if (streams.empty() || streams[0].empty()) throw CliError(Exit::Usage, "inspect: give the printer stream to read");
  options.stream = streams[0];
  return options;
}

}  // namespace

// Written out by hand and not built from the registered commands, so a new or renamed command has
// to be changed here as well. It also ends several of the error messages.
std::string generalUsage() {
  return "usage: inkweave COMMAND [options]\n"
         "\n"
         "  print IMAGE... -o OUT.prn  turn images into the printer's command stream\n"
         "  print --sample -o OUT      print the built-in test page\n"
         "  inspect STREAM             list, check and preview a printer stream\n"
         "  modes                      the print modes and the settings that select them\n"
         "  help [COMMAND]             this text, or the options of a command\n"
         "\n"
         "inkweave COMMAND --help describes a command's options; inkweave --version\n"
         "prints the version.\n";
}

Command parseCommandLine(std::span<const std::string_view> args) {
  if (args.empty()) throw CliError(Exit::Usage, "no command given\n" + generalUsage());

  CLI::App app("", "inkweave");
  app.set_help_flag("-h,--help");
  app.set_version_flag("--version", "inkweave " INKWEAVE_VERSION);
  // A word that is no command is kept in app.remaining() and gets its own message after the parse.
  app.allow_extras();
  // Zero is allowed so that a missing command gets the message at the end of this function. The
  // limit of one makes later command names plain arguments: without it, the print in "help print"
  // would be taken as a command and not as the topic.
  app.require_subcommand(0, 1);

  // The parser's options write into these locals by reference, so they have to live until the
  // parse is over.
  PrintOptions print;
  InspectOptions inspect;
  std::vector<std::string> streams;
  std::vector<std::string> topics;
  CLI::App* printCommand = addPrint(app, print);
  CLI::App* inspectCommand = addInspect(app, inspect, streams);
  CLI::App* modesCommand =
      addCommand(app, "modes", "",
                 "Prints which print mode each combination of media code, quality, black-only\n"
                 "and borderless printing selects, what each mode prints, and the paper names.");
  CLI::App* helpCommand = addCommand(app, "help", " [COMMAND]", "Describes the commands, or the options of one.");
  helpCommand->add_option("COMMAND", topics)->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);

  // The arguments after the first "--" are positional; they go to the
  // command's own after the parse, since CLI11 takes a "--" that follows a
  // command's positional arguments as the end of the command instead.
  const auto mark = std::find(args.begin(), args.end(), "--");
  const std::span<const std::string_view> options(args.begin(), mark);
  // Skips the "--" itself, but must not step past the end when there is none. In "print -o a.prn
  // -- -b.png" this holds "-b.png", which the parser would have read as options; a second "--"
  // stays in it as an ordinary word.
  const std::vector<std::string> trailing(mark == args.end() ? mark : mark + 1, args.end());
  // The parser wants C strings, and a string_view need not end in a null, so the arguments are
  // copied. The first entry stands for the program name, which CLI11 skips.
  std::vector<std::string> storage = {"inkweave"};
  storage.insert(storage.end(), options.begin(), options.end());
  std::vector<const char*> argv;
  // Taken only once storage is complete: growing the vector afterwards could move the strings and
  // leave these pointers dangling.
  for (const std::string& arg : storage) argv.push_back(arg.c_str());

  // The help command looks up its topic in this list, so a command left out of it would be unknown
  // to "help NAME".
  const std::vector<CLI::App*> commands = {printCommand, inspectCommand, modesCommand, helpCommand};
  // get_subcommands returns the commands met during the parse, so this works inside the handlers
  // below as well. It is null when the parse stopped before any command or found none.
  const auto chosen = [&app]() -> CLI::App* {
    const std::vector<CLI::App*> parsed = app.get_subcommands();
    return parsed.empty() ? nullptr : parsed[0];
  };
  const auto prefix = [&chosen]() { return chosen() != nullptr ? chosen()->get_name() + ": " : std::string(); };
  // The handlers run from the special to the general: the other four exceptions derive from
  // ParseError, so its handler has to stay last or it would catch help and version requests as
  // errors.
  try {
    app.parse(static_cast<int>(argv.size()), argv.data());
  } catch (const CLI::CallForHelp&) {
    return HelpRequest{chosen() != nullptr ? chosen()->help() : generalUsage()};
  } catch (const CLI::CallForVersion& version) {
    return HelpRequest{std::string(version.what()) + "\n"};
  } catch (const CLI::ArgumentMismatch& error) {
    // Repeated options keep their last value, so the parser throws this only
    // for an option whose value is missing at the end of the arguments.
    if (options.empty()) throw CliError(Exit::Usage, prefix() + error.what());
    throw CliError(Exit::Usage, prefix() + "option " + optionWithoutValue(options.back()) + " needs a value");
  } catch (const CLI::ExcludesError&) {
    // The sizing options of print are the only ones that exclude each other, so this exception can
    // come from nowhere else. A new exclusion would need its own message.
    throw CliError(Exit::Usage, sizingConflict(*printCommand));
  } catch (const CLI::ParseError& error) {
    throw CliError(Exit::Usage, prefix() + error.what());
  }

  // Each command keeps its own leftovers, so these are words that stood before any command. They
  // are refused even when a valid command follows.
  for (const std::string& word : app.remaining()) {
    if (word.size() > 1 && word[0] == '-') {
      throw CliError(Exit::Usage, "unknown option " + word + "; see inkweave --help");
    }
    throw CliError(Exit::Usage, "unknown command " + word + "\n" + generalUsage());
  }
  CLI::App* command = chosen();
  if (command == printCommand) {
    // Added behind the images already parsed, which keeps the pages in the order they were typed.
    print.images.insert(print.images.end(), trailing.begin(), trailing.end());
    return checkPrint(*command, std::move(print));
  }
  if (command == inspectCommand) {
    // Joined before the check, so "inspect a -- b" counts as two streams and is refused.
    streams.insert(streams.end(), trailing.begin(), trailing.end());
    return checkInspect(*command, std::move(inspect), streams);
  }
  if (command == modesCommand) {
    // modes takes no positional arguments, so any word is a leftover, and one after "--" is
    // refused in the next line.
    refuseLeftovers(*command);
    if (!trailing.empty()) throw CliError(Exit::Usage, "modes: unexpected argument " + trailing[0]);
    return ModesOptions{};
  }
  if (command == helpCommand) {
    refuseLeftovers(*command);
    topics.insert(topics.end(), trailing.begin(), trailing.end());
    if (topics.size() > 1) throw CliError(Exit::Usage, "help: unexpected argument " + topics[1]);
    if (topics.empty()) return HelpRequest{generalUsage()};
    // The list holds the help command itself, so "help help" works. Each topic formats its own
    // help, giving the same text as its --help option.
    for (CLI::App* topic : commands) {
      if (topic->get_name() == topics[0]) return HelpRequest{topic->help()};
    }
    throw CliError(Exit::Usage, "unknown command " + topics[0] + "\n" + generalUsage());
  }
  // No command was chosen at this point. In "inkweave -- print" the word after the mark is never
  // taken as a command, so it is reported as unknown; "inkweave --" alone falls through to the
  // last line.
  if (!trailing.empty()) throw CliError(Exit::Usage, "unknown command " + trailing[0] + "\n" + generalUsage());
  throw CliError(Exit::Usage, "no command given\n" + generalUsage());
}

}  // namespace inkweave::cli

/*
 * Turns a decoded stream into a listing, with a name and typed fields for each command, and
 * renders it as text or JSON. buildListing walks the commands in stream order, matches decoded
 * feeds, passes and raster blocks to them through cursors, and adds up pages and feed units on the
 * way. The caller may then fill in the preview part before rendering. Both renderers need the same
 * stream again, because the reports, the ink estimates and the pass count are read from it and not
 * from the listing. A field added to a command shows up in both outputs.
 */
#include "stream_listing.h"

#include <algorithm>
#include <cstdio>

#include "json_writer.h"
#include "preview.h"
#include "stream_facts.h"

namespace inkweave::cli {
namespace {

// Reads a signed little-endian value, so FF FF gives -1 and 58 02 gives 600. Both at and at + 1
// must lie inside p.
int32_t le16(const std::vector<uint8_t>& p, size_t at) {
  return static_cast<int16_t>(static_cast<uint16_t>(p[at] | (p[at + 1] << 8)));
}

// The bytes are joined as unsigned, so that the top one can be shifted into bit 31, and the sign
// is taken at 32 bits before widening: FF FF FF FF gives -1, not 4294967295.
int64_t le32(const std::vector<uint8_t>& p, size_t at) {
  return static_cast<int32_t>(static_cast<uint32_t>(p[at]) | (static_cast<uint32_t>(p[at + 1]) << 8) |
                              (static_cast<uint32_t>(p[at + 2]) << 16) | (static_cast<uint32_t>(p[at + 3]) << 24));
}

double inches(int64_t feedUnits) { return static_cast<double>(feedUnits) / kFeedUnitsPerInch; }

// Writes two lower-case digits per byte with single spaces between, so the bytes 27 and 64 become
// "1b 40"; no bytes give an empty string.
std::string hexBytes(const std::vector<uint8_t>& bytes) {
  constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  for (const uint8_t b : bytes) {
    if (!text.empty()) text += ' ';
    text += kHex[b >> 4];
    text += kHex[b & 15];
  }
  return text;
}

// Walks the commands once, naming each one's parameters; passes, feeds and
// raster blocks are matched to their commands in stream order.
class ListingBuilder {
 public:
  // Keeps references only, so the stream and the listing must both outlive the builder.
  ListingBuilder(const decoder::Stream& stream, Listing& out) : stream_(stream), out_(out) {}

  void run() {
    for (size_t i = 0; i < stream_.commands.size(); ++i) {
      const decoder::Command& command = stream_.commands[i];
      // The listed length is the parameter bytes plus five, so a command with 7 parameter bytes is
      // listed as 12. The name and the fields start empty and are filled by describe.
      ListedCommand listed{command.offset, command.letter, command.commandClass, command.params.size() + 5, "", {}};
      describe(i, command, listed);
      out_.commands.push_back(std::move(listed));
    }
  }

 private:
  void add(ListedCommand& c, const char* key, FieldValue value) { c.fields.push_back({key, std::move(value)}); }
  // Widens integers to int64_t, so that they land in FieldValue's integer alternative whatever
  // type the decoder uses.
  static int64_t n(int64_t v) { return v; }

  // Names a command and its parameters by letter.
  void describe(size_t index, const decoder::Command& command, ListedCommand& c) {
    // The cases index p directly, so a command must arrive with the bytes its letter needs: seven
    // for "h", four for "d" and "x", eight for "v".
    const std::vector<uint8_t>& p = command.params;
    switch (command.letter) {
      case 'H':
        c.what = "page start";
        return;
      case 'N':
        c.what = "page end";
        // Lists the count before raising it, so a page is numbered by the page ends before it. A
        // page that lacks its "N" is not in the summary's count.
        add(c, "page", n(out_.pages++));
        return;
      case 'a':
        c.what = "start";
        add(c, "value", n(p[0]));
        return;
      case 'd':
        c.what = "resolution";
        add(c, "base", n(le16(p, 0)));
        add(c, "dpi", n(le16(p, 2)));
        return;
      case 'h': {
        c.what = "print mode";
        // A fresh setup for this command alone, so nothing carries over from an earlier "h". The
        // print mode listed below is worked out by applySetupCommand from the media, quality,
        // borderless and black-only settings; it is not a byte of the command.
        PageSetup setup;
        applySetupCommand(setup, command);
        add(c, "mode_byte", n(p[0]));
        add(c, "media_code", n(p[1]));
        add(c, "borderless", n(p[2] == 0x80 ? 1 : 0));
        add(c, "quality_index", n(p[3]));
        add(c, "param_a", n(p[4]));
        add(c, "param_b", n(p[5]));
        add(c, "wide", n(p[6]));
        add(c, "print_mode", n(setup.printMode));
        return;
      }
      case 'b':
        c.what = "host parameter";
        add(c, "value", n(p[0]));
        return;
      case 'r':
        c.what = "column block";
        add(c, "columns", n(le16(p, 0)));
        return;
      case 'f':
        c.what = "paper and media";
        add(c, "value", n(p[0]));
        return;
      case 'x':
        c.what = "final edge";
        add(c, "position", le32(p, 0));
        return;
      case 'm':
      case 'n': {
        c.what = command.letter == 'm' ? "first feed" : "feed";
        // The cursor moves on only when the next decoded feed belongs to this command. Otherwise
        // the command is listed by name alone and that feed stays waiting for its own command.
        if (feed_ >= stream_.feeds.size() || stream_.feeds[feed_].command != index) return;
        const decoder::FeedValue value = stream_.feeds[feed_++].feed;
        // The running total lives in the listing, so total_units is the position after this feed
        // and the last one is what the summary shows.
        out_.feedUnits += value.value;
        add(c, "units", n(value.value));
        add(c, "inches", inches(value.value));
        add(c, "total_units", n(out_.feedUnits));
        // An ambiguous feed has a second reading 256 units lower: 300 is listed with or_units 44.
        // The totals count the first reading.
        if (value.ambiguous) add(c, "or_units", n(value.value - 256));
        return;
      }
      case 'o':
        describePass(index, c);
        return;
      case 'p': {
        c.what = "head slot";
        // Before the first "o" there is no pass to look the slot up in, so only the name is
        // listed.
        if (pass_ < 0) return;
        const decoder::Pass& pass = stream_.passes[static_cast<size_t>(pass_)];
        if (entry_ < pass.entries.size()) {
          add(c, "slot", n(slotOf(pass, pass.entries[entry_])));
        }
        // Counts the "p" commands since the last "o", whether or not a decoded entry was found, so
        // the next one looks up the next entry.
        ++entry_;
        // The low half of the byte is the slot code and the high half the parity: 0x23 is listed
        // as slot code 3, odd, and 0x03 as slot code 3, even.
        add(c, "slot_code", n(p[0] & 0x0F));
        add(c, "parity", (p[0] & 0xF0) == 0x20 ? std::string("odd") : std::string("even"));
        add(c, "rows_code", n(p[1]));
        // The byte counts in steps of 32, so 4 is listed as a height of 128.
        add(c, "height", n(32 * p[2]));
        return;
      }
      case 'i':
        c.what = "phase";
        add(c, "value", n(p[2]));
        return;
      case 's': {
        c.what = "raster block";
        // Matched like the feeds, by command index. Without a decoded block only the size of the
        // data is listed.
        if (block_ < stream_.rasterBlocks.size() && stream_.rasterBlocks[block_].command == index) {
          const decoder::RasterBlock& block = stream_.rasterBlocks[block_++];
          add(c, "pass", n(static_cast<int64_t>(block.pass)));
          add(c, "block", n(block.block));
          add(c, "of", n(stream_.passes[block.pass].blocks));
          // Copied element by element into int64_t, the one list type that FieldValue holds.
          add(c, "entry_bytes", std::vector<int64_t>(block.entryBytes.begin(), block.entryBytes.end()));
        }
        add(c, "data_bytes", n(static_cast<int64_t>(p.size())));
        return;
      }
      case 'l':
        c.what = "density report";
        add(c, "segment", n(p[0]));
        add(c, "value", n(p[1]));
        return;
      case 'v':
        c.what = "ink estimate";
        add(c, "value", le32(p, 4));
        return;
      default:
        c.what = "command";
        // A letter with no case of its own still shows its parameters, as raw hex.
        add(c, "bytes", hexBytes(p));
        return;
    }
  }

  // An "o": the pass's geometry from the command and the decoded pass.
  void describePass(size_t index, ListedCommand& c) {
    c.what = "pass";
    const std::vector<uint8_t>& p = stream_.commands[index].params;
    // Moves on for each "o", decoded or not, and restarts the entry count, so that the "p"
    // commands that follow are looked up from the new pass's first entry.
    ++pass_;
    entry_ = 0;
    const auto at = static_cast<size_t>(pass_);
    // An "o" without a decoded pass of its own keeps just its name.
    if (at >= stream_.passes.size() || stream_.passes[at].command != index) return;
    const decoder::Pass& pass = stream_.passes[at];
    int64_t dots = 0;
    for (const decoder::Entry& entry : pass.entries) dots += entry.dots;
    add(c, "pass", n(pass_));
    add(c, "page", n(pass.page));
    add(c, "start_column", n(pass.startColumn));
    add(c, "end_column", n(pass.endColumn));
    add(c, "direction", std::string(pass.direction == 0 ? "forward" : "reverse"));
    // This and the next three fields come straight from the command's bytes; the others come from
    // the decoded pass.
    add(c, "pass_class", n(p[4]));
    add(c, "colour_used", n(p[5]));
    add(c, "passes_black", n(p[6]));
    add(c, "passes_colour", n(p[7]));
    add(c, "blocks", n(pass.blocks));
    add(c, "slot_group", n(pass.slotGroup));
    add(c, "height", n(pass.height));
    add(c, "feed_units", n(pass.feed));
    add(c, "feed_inches", inches(pass.feed));
    add(c, "entries", n(static_cast<int64_t>(pass.entries.size())));
    add(c, "dots", dots);
  }

  const decoder::Stream& stream_;
  Listing& out_;
  // Starts at -1 so that the first "o" makes it 0, the index of the first pass. The negative value
  // also tells the "p" case that no pass has begun.
  int64_t pass_ = -1;
  size_t entry_ = 0;
  size_t feed_ = 0;
  size_t block_ = 0;
};

std::string letterText(uint8_t letter) {
  // The range leaves out the space and control codes, which would be invisible in the table: 0x20
  // is written as "20" and 0x1B as "1b".
  if (letter >= 0x21 && letter < 0x7F) return std::string(1, static_cast<char>(letter));
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "%02x", letter);
  return buffer;
}

// Tries the alternatives in turn and takes what is left as the list. A new alternative in
// FieldValue needs a branch here and in fieldJson, or std::get throws. The list 12, 0, 7 becomes
// "12 0 7", and 0.5 becomes "0.5000".
std::string fieldText(const FieldValue& value) {
  if (const int64_t* i = std::get_if<int64_t>(&value)) return std::to_string(*i);
  if (const double* d = std::get_if<double>(&value)) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.4f", *d);
    return buffer;
  }
  if (const std::string* s = std::get_if<std::string>(&value)) return *s;
  std::string text;
  for (const int64_t v : std::get<std::vector<int64_t>>(value)) {
    if (!text.empty()) text += ' ';
    text += std::to_string(v);
  }
  return text;
}

// Keeps the types that fieldText flattens: numbers stay numbers and a list becomes an array.
Json fieldJson(const FieldValue& value) {
  if (const int64_t* i = std::get_if<int64_t>(&value)) return *i;
  if (const double* d = std::get_if<double>(&value)) return shortNumber(*d);
  if (const std::string* s = std::get_if<std::string>(&value)) return *s;
  return std::get<std::vector<int64_t>>(value);
}

std::string faultText(const decoder::Fault& fault) {
  return "fault at offset " + std::to_string(fault.offset) + " (" + faultKindName(fault.kind) + "): " + fault.message;
}

}  // namespace

// These names go into the JSON as the fault's "kind" as well as into the text, so rewording one
// changes what readers of the JSON match on.
const char* faultKindName(decoder::FaultKind kind) {
  switch (kind) {
    case decoder::FaultKind::BadEnvelope: return "bad envelope";
    case decoder::FaultKind::BadLength: return "bad length";
    case decoder::FaultKind::BadClass: return "bad class";
    case decoder::FaultKind::Truncated: return "truncated";
    case decoder::FaultKind::BadParameter: return "bad parameter";
    case decoder::FaultKind::BadSequence: return "bad sequence";
    case decoder::FaultKind::BadRunLength: return "bad run length";
    case decoder::FaultKind::BadBlockSize: return "bad block size";
    case decoder::FaultKind::MissingSeparator: return "missing separator";
    case decoder::FaultKind::TrailingData: return "trailing data";
  }
  // Reached only by a value outside the enumerators above. With no default case, a compiler can
  // warn when a new kind is not handled.
  return "fault";
}

// The fault is passed in separately because the caller may have found one after decoding, which
// stream.fault does not hold. The commands are listed with or without a fault.
Listing buildListing(const decoder::Stream& stream, size_t size, const std::optional<decoder::Fault>& fault) {
  Listing listing;
  listing.bytes = size;
  listing.fault = fault;
  ListingBuilder(stream, listing).run();
  return listing;
}

std::string renderText(const Listing& listing, const decoder::Stream& stream) {
  std::string text = "    offset  cmd  what             parameters\n";
  for (const ListedCommand& c : listing.commands) {
    std::string fields;
    for (const Field& field : c.fields) {
      if (!fields.empty()) fields += ", ";
      fields += field.key;
      fields += ' ';
      fields += fieldText(field.value);
    }
    char head[64];
    // The widths match the heading line. The longest name given by describe, "paper and media",
    // has exactly the 15 characters of its column, so a longer one would push its parameters out
    // of line.
    std::snprintf(head, sizeof head, "%10zu  %-3s  %-15s", c.offset, letterText(c.letter).c_str(), c.what.c_str());
    text += head;
    // Without fields the line would end in the padding after the name, which the loop below
    // strips.
    if (!fields.empty()) text += "  " + fields;
    while (!text.empty() && text.back() == ' ') text.pop_back();
    text += '\n';
  }
  for (const decoder::DensityReport& report : stream.densityReports) {
    text += "density report: segment " + std::to_string(report.segment) + ", value " + std::to_string(report.value) +
            "\n";
  }
  for (const decoder::InkEstimate& estimate : stream.inkEstimates) {
    text += "ink estimate: " + std::to_string(estimate.value) + "\n";
  }
  char summary[256];
  // The casts fit the arguments to %lld, as int64_t is not long long on every platform. A feed of
  // 3600 units prints as 3.000 in.
  std::snprintf(summary, sizeof summary, "stream: %zu bytes, %zu commands, %lld %s, %zu %s, feed %lld units (%.3f in)",
                listing.bytes, listing.commands.size(), static_cast<long long>(listing.pages),
                listing.pages == 1 ? "page" : "pages", stream.passes.size(),
                stream.passes.size() == 1 ? "pass" : "passes", static_cast<long long>(listing.feedUnits),
                inches(listing.feedUnits));
  text += summary;
  // Completes the summary line; a fault's details follow on a line of their own.
  text += listing.fault ? ": invalid\n" + faultText(*listing.fault) + "\n" : ": valid\n";
  if (listing.preview) {
    const PreviewInfo& p = *listing.preview;
    // Builds a line such as "preview: a.png, 800 x 1000 pixels, 1 pixel = 6 x 6 dots". The scale
    // appears twice because it holds for both directions.
    for (const std::string& piece :
         {std::string("preview: "), p.path, std::string(", "), std::to_string(p.width), std::string(" x "),
          std::to_string(p.height), std::string(" pixels, 1 pixel = "), std::to_string(p.scale), std::string(" x "),
          std::to_string(p.scale), std::string(" dots")}) {
      text += piece;
    }
    if (p.heightLimited) {
      text += ", reduced to the height limit of ";
      text += std::to_string(kMaxPreviewHeight);
      text += " pixels";
    }
    text += '\n';
    // The paper of every page once when they share it, else page by page.
    const auto told = [](const std::string& paper) {
      // An empty name stands for a page whose paper could not be told.
      return paper.empty() ? std::string("not told by the stream, no outline") : paper + " outlined";
    };
    // Compares the list with itself shifted by one: if each name equals the one before it, all are
    // equal. The empty test must come first, since begin() + 1 needs an element. A single page
    // compares nothing and counts as shared.
    if (!p.papers.empty() && std::equal(p.papers.begin() + 1, p.papers.end(), p.papers.begin())) {
      text += "preview paper: " + told(p.papers[0]) + "\n";
    } else if (!p.papers.empty()) {
      for (size_t page = 0; page < p.papers.size(); ++page) {
        text += "preview paper of page " + std::to_string(page) + ": " + told(p.papers[page]) + "\n";
      }
    }
  }
  return text;
}

std::string renderJson(const Listing& listing, const decoder::Stream& stream) {
  Json json;
  json["bytes"] = listing.bytes;
  json["valid"] = !listing.fault.has_value();
  // Set to null first so that the key is there for a valid stream too; "preview" is handled the
  // same way.
  json["fault"] = nullptr;
  if (listing.fault) {
    json["fault"] = {{"kind", faultKindName(listing.fault->kind)},
                     {"offset", listing.fault->offset},
                     {"message", listing.fault->message}};
  }
  json["summary"] = {{"commands", listing.commands.size()},
                     {"pages", listing.pages},
                     {"passes", stream.passes.size()},
                     {"feed_units", listing.feedUnits},
                     {"feed_inches", shortNumber(inches(listing.feedUnits))}};

  // The reference points into json, and it is used up before the next key is added there.
  Json& commands = json["commands"] = Json::array();
  for (const ListedCommand& c : listing.commands) {
    Json command = {{"offset", c.offset},
                    {"letter", letterText(c.letter)},
                    {"class", c.commandClass},
                    {"length", c.length},
                    {"what", c.what}};
    // Fields sit beside the fixed keys of the command, so a field named "offset", "letter",
    // "class", "length" or "what" would overwrite one of them.
    for (const Field& field : c.fields) command[field.key] = fieldJson(field.value);
    commands.push_back(std::move(command));
  }

  Json& passes = json["passes"] = Json::array();
  for (size_t i = 0; i < stream.passes.size(); ++i) {
    const decoder::Pass& pass = stream.passes[i];
    Json entries = Json::array();
    for (const decoder::Entry& entry : pass.entries) {
      // The slot is derived from the pass's slot group and the entry's code: code 2 is slot 1 in
      // group 0, but slot 5 in another group.
      entries.push_back({{"slot", slotOf(pass, entry)},
                         {"slot_code", entry.slotCode},
                         {"parity", entry.parity == 0 ? "even" : "odd"},
                         {"rows_code", entry.rowsCode},
                         {"has_data", entry.hasData},
                         {"dots", entry.dots}});
    }
    passes.push_back({{"pass", i},
                      {"offset", stream.commands[pass.command].offset},
                      {"page", pass.page},
                      {"feed_units", pass.feed},
                      {"height", pass.height},
                      {"direction", pass.direction == 0 ? "forward" : "reverse"},
                      {"start_column", pass.startColumn},
                      {"end_column", pass.endColumn},
                      {"blocks", pass.blocks},
                      {"phase", pass.phase},
                      {"entries", std::move(entries)}});
  }

  // Both report lists are written even when empty, so a reader gets an array in either case.
  Json density = Json::array();
  for (const decoder::DensityReport& report : stream.densityReports) {
    density.push_back({{"segment", report.segment}, {"value", report.value}});
  }
  Json inkEstimate = Json::array();
  for (const decoder::InkEstimate& estimate : stream.inkEstimates) inkEstimate.push_back(estimate.value);
  json["reports"] = {{"density", std::move(density)}, {"ink_estimate", std::move(inkEstimate)}};

  json["preview"] = nullptr;
  if (listing.preview) {
    const PreviewInfo& p = *listing.preview;
    Json papers = Json::array();
    // One item per page, in page order, with null where the text says the paper is not told.
    for (const std::string& paper : p.papers) papers.push_back(paper.empty() ? Json(nullptr) : Json(paper));
    json["preview"] = {{"path", p.path},
                       {"width", p.width},
                       {"height", p.height},
                       {"scale", p.scale},
                       {"height_limited", p.heightLimited},
                       {"papers", std::move(papers)}};
  }
  return jsonText(json);
}

}  // namespace inkweave::cli

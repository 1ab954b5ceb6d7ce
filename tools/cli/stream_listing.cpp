#include "stream_listing.h"

#include <algorithm>
#include <cstdio>

#include "json_writer.h"
#include "preview.h"
#include "stream_facts.h"

namespace inkweave::cli {
namespace {

int32_t le16(const std::vector<uint8_t>& p, size_t at) {
  return static_cast<int16_t>(static_cast<uint16_t>(p[at] | (p[at + 1] << 8)));
}

int64_t le32(const std::vector<uint8_t>& p, size_t at) {
  return static_cast<int32_t>(static_cast<uint32_t>(p[at]) | (static_cast<uint32_t>(p[at + 1]) << 8) |
                              (static_cast<uint32_t>(p[at + 2]) << 16) | (static_cast<uint32_t>(p[at + 3]) << 24));
}

double inches(int64_t feedUnits) { return static_cast<double>(feedUnits) / kFeedUnitsPerInch; }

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
  ListingBuilder(const decoder::Stream& stream, Listing& out) : stream_(stream), out_(out) {}

  void run() {
    for (size_t i = 0; i < stream_.commands.size(); ++i) {
      const decoder::Command& command = stream_.commands[i];
      ListedCommand listed{command.offset, command.letter, command.commandClass, command.params.size() + 5, "", {}};
      describe(i, command, listed);
      out_.commands.push_back(std::move(listed));
    }
  }

 private:
  void add(ListedCommand& c, const char* key, FieldValue value) { c.fields.push_back({key, std::move(value)}); }
  static int64_t n(int64_t v) { return v; }

  // Names a command and its parameters by letter.
  void describe(size_t index, const decoder::Command& command, ListedCommand& c) {
    const std::vector<uint8_t>& p = command.params;
    switch (command.letter) {
      case 'H':
        c.what = "page start";
        return;
      case 'N':
        c.what = "page end";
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
        if (feed_ >= stream_.feeds.size() || stream_.feeds[feed_].command != index) return;
        const decoder::FeedValue value = stream_.feeds[feed_++].feed;
        out_.feedUnits += value.value;
        add(c, "units", n(value.value));
        add(c, "inches", inches(value.value));
        add(c, "total_units", n(out_.feedUnits));
        if (value.ambiguous) add(c, "or_units", n(value.value - 256));
        return;
      }
      case 'o':
        describePass(index, c);
        return;
      case 'p': {
        c.what = "head slot";
        if (pass_ < 0) return;
        const decoder::Pass& pass = stream_.passes[static_cast<size_t>(pass_)];
        if (entry_ < pass.entries.size()) {
          add(c, "slot", n(slotOf(pass, pass.entries[entry_])));
        }
        ++entry_;
        add(c, "slot_code", n(p[0] & 0x0F));
        add(c, "parity", (p[0] & 0xF0) == 0x20 ? std::string("odd") : std::string("even"));
        add(c, "rows_code", n(p[1]));
        add(c, "height", n(32 * p[2]));
        return;
      }
      case 'i':
        c.what = "phase";
        add(c, "value", n(p[2]));
        return;
      case 's': {
        c.what = "raster block";
        if (block_ < stream_.rasterBlocks.size() && stream_.rasterBlocks[block_].command == index) {
          const decoder::RasterBlock& block = stream_.rasterBlocks[block_++];
          add(c, "pass", n(static_cast<int64_t>(block.pass)));
          add(c, "block", n(block.block));
          add(c, "of", n(stream_.passes[block.pass].blocks));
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
        add(c, "bytes", hexBytes(p));
        return;
    }
  }

  // An "o": the pass's geometry from the command and the decoded pass.
  void describePass(size_t index, ListedCommand& c) {
    c.what = "pass";
    const std::vector<uint8_t>& p = stream_.commands[index].params;
    ++pass_;
    entry_ = 0;
    const auto at = static_cast<size_t>(pass_);
    if (at >= stream_.passes.size() || stream_.passes[at].command != index) return;
    const decoder::Pass& pass = stream_.passes[at];
    int64_t dots = 0;
    for (const decoder::Entry& entry : pass.entries) dots += entry.dots;
    add(c, "pass", n(pass_));
    add(c, "page", n(pass.page));
    add(c, "start_column", n(pass.startColumn));
    add(c, "end_column", n(pass.endColumn));
    add(c, "direction", std::string(pass.direction == 0 ? "forward" : "reverse"));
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
  int64_t pass_ = -1;
  size_t entry_ = 0;
  size_t feed_ = 0;
  size_t block_ = 0;
};

std::string letterText(uint8_t letter) {
  if (letter >= 0x21 && letter < 0x7F) return std::string(1, static_cast<char>(letter));
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "%02x", letter);
  return buffer;
}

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

void writeField(JsonWriter& json, const Field& field) {
  json.key(field.key);
  if (const int64_t* i = std::get_if<int64_t>(&field.value)) {
    json.value(*i);
  } else if (const double* d = std::get_if<double>(&field.value)) {
    json.value(*d);
  } else if (const std::string* s = std::get_if<std::string>(&field.value)) {
    json.value(std::string_view(*s));
  } else {
    json.beginArray();
    for (const int64_t v : std::get<std::vector<int64_t>>(field.value)) json.value(v);
    json.endArray();
  }
}

std::string faultText(const decoder::Fault& fault) {
  return "fault at offset " + std::to_string(fault.offset) + " (" + faultKindName(fault.kind) + "): " + fault.message;
}

}  // namespace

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
  return "fault";
}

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
    std::snprintf(head, sizeof head, "%10zu  %-3s  %-15s", c.offset, letterText(c.letter).c_str(), c.what.c_str());
    text += head;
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
  std::snprintf(summary, sizeof summary, "stream: %zu bytes, %zu commands, %lld %s, %zu %s, feed %lld units (%.3f in)",
                listing.bytes, listing.commands.size(), static_cast<long long>(listing.pages),
                listing.pages == 1 ? "page" : "pages", stream.passes.size(),
                stream.passes.size() == 1 ? "pass" : "passes", static_cast<long long>(listing.feedUnits),
                inches(listing.feedUnits));
  text += summary;
  text += listing.fault ? ": invalid\n" + faultText(*listing.fault) + "\n" : ": valid\n";
  if (listing.preview) {
    const PreviewInfo& p = *listing.preview;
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
      return paper.empty() ? std::string("not told by the stream, no outline") : paper + " outlined";
    };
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
  JsonWriter json;
  json.beginObject();
  json.key("bytes");
  json.value(listing.bytes);
  json.key("valid");
  json.value(!listing.fault.has_value());
  json.key("fault");
  if (listing.fault) {
    json.beginObject();
    json.key("kind");
    json.value(faultKindName(listing.fault->kind));
    json.key("offset");
    json.value(listing.fault->offset);
    json.key("message");
    json.value(std::string_view(listing.fault->message));
    json.endObject();
  } else {
    json.null();
  }
  json.key("summary");
  json.beginObject();
  json.key("commands");
  json.value(listing.commands.size());
  json.key("pages");
  json.value(listing.pages);
  json.key("passes");
  json.value(stream.passes.size());
  json.key("feed_units");
  json.value(listing.feedUnits);
  json.key("feed_inches");
  json.value(inches(listing.feedUnits));
  json.endObject();

  json.key("commands");
  json.beginArray();
  for (const ListedCommand& c : listing.commands) {
    json.beginObject();
    json.key("offset");
    json.value(c.offset);
    json.key("letter");
    json.value(std::string_view(letterText(c.letter)));
    json.key("class");
    json.value(static_cast<int64_t>(c.commandClass));
    json.key("length");
    json.value(c.length);
    json.key("what");
    json.value(std::string_view(c.what));
    for (const Field& field : c.fields) writeField(json, field);
    json.endObject();
  }
  json.endArray();

  json.key("passes");
  json.beginArray();
  for (size_t i = 0; i < stream.passes.size(); ++i) {
    const decoder::Pass& pass = stream.passes[i];
    json.beginObject();
    json.key("pass");
    json.value(i);
    json.key("offset");
    json.value(stream.commands[pass.command].offset);
    json.key("page");
    json.value(pass.page);
    json.key("feed_units");
    json.value(pass.feed);
    json.key("height");
    json.value(pass.height);
    json.key("direction");
    json.value(pass.direction == 0 ? "forward" : "reverse");
    json.key("start_column");
    json.value(static_cast<int32_t>(pass.startColumn));
    json.key("end_column");
    json.value(static_cast<int32_t>(pass.endColumn));
    json.key("blocks");
    json.value(pass.blocks);
    json.key("phase");
    json.value(pass.phase);
    json.key("entries");
    json.beginArray();
    for (const decoder::Entry& entry : pass.entries) {
      json.beginObject();
      json.key("slot");
      json.value(slotOf(pass, entry));
      json.key("slot_code");
      json.value(static_cast<int32_t>(entry.slotCode));
      json.key("parity");
      json.value(entry.parity == 0 ? "even" : "odd");
      json.key("rows_code");
      json.value(static_cast<int32_t>(entry.rowsCode));
      json.key("has_data");
      json.value(entry.hasData);
      json.key("dots");
      json.value(entry.dots);
      json.endObject();
    }
    json.endArray();
    json.endObject();
  }
  json.endArray();

  json.key("reports");
  json.beginObject();
  json.key("density");
  json.beginArray();
  for (const decoder::DensityReport& report : stream.densityReports) {
    json.beginObject();
    json.key("segment");
    json.value(static_cast<int32_t>(report.segment));
    json.key("value");
    json.value(static_cast<int32_t>(report.value));
    json.endObject();
  }
  json.endArray();
  json.key("ink_estimate");
  json.beginArray();
  for (const decoder::InkEstimate& estimate : stream.inkEstimates) json.value(static_cast<int64_t>(estimate.value));
  json.endArray();
  json.endObject();

  json.key("preview");
  if (listing.preview) {
    json.beginObject();
    json.key("path");
    json.value(std::string_view(listing.preview->path));
    json.key("width");
    json.value(listing.preview->width);
    json.key("height");
    json.value(listing.preview->height);
    json.key("scale");
    json.value(listing.preview->scale);
    json.key("height_limited");
    json.value(listing.preview->heightLimited);
    json.key("papers");
    json.beginArray();
    for (const std::string& paper : listing.preview->papers) {
      if (paper.empty()) {
        json.null();
      } else {
        json.value(std::string_view(paper));
      }
    }
    json.endArray();
    json.endObject();
  } else {
    json.null();
  }
  json.endObject();
  return json.text() + "\n";
}

}  // namespace inkweave::cli

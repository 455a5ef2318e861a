/*
 * Streams the shared-strings part through an XML reader and hands each si item to a
 * SharedStringSink. The sink either collects the items in a vector or is a SharedStringStore that
 * publishes them to lookup threads from blocks that never move. parseSharedStrings asks the sink
 * for a fresh empty string with add before it reads an item's text into that string, so items keep
 * document order. The store publishes on every 512th add and on end(). parseSharedStrings never
 * calls end, so a caller feeding a store must call it afterwards, or a lookup past the last
 * published item keeps waiting.
 */
#include "workbook/sharedstrings.h"

#include <algorithm>

#include "textformats/errors.h"
#include "textformats/numbers.h"
#include "textformats/xmlreader.h"
#include "workbook/partreader.h"

namespace tabulon {

namespace {

// uniqueCount is only a hint: it may be missing, wrong or absurdly large, so
// it never reserves more than this many entries up front.
constexpr int32_t kMaxReservedItems = 1 << 20;

// The root's uniqueCount, for the sink to expect.
void expectFromRoot(XmlReader& r, SharedStringSink& into) {
  // Only right after openPart, when the reader sits on the root's open tag; on an empty part
  // nothing is expected. The loop leaves the reader on the first event after the root's
  // attributes.
  if (r.kind != xmlElementOpen) return;
  for (nextXmlEvent(r); r.kind == xmlAttribute; nextXmlEvent(r)) {
    int32_t count = 0;
    // Zero, negative or unparsable counts are ignored, so expect only ever sees a positive value.
    if (attributeName(r) == "uniqueCount" && tryParseInt32(attributeValue(r), count) && count > 0) {
      into.expect(count);
    }
  }
}

// The items in a vector, with room reserved for the count the part states.
class ItemVector : public SharedStringSink {
 public:
  void expect(int32_t count) override {
    // For example, a uniqueCount of 5000000 reserves only 1048576 entries; emplace_back still
    // grows past that when more items come.
    list.reserve(static_cast<size_t>(std::min(count, kMaxReservedItems)));
  }
  std::string& add() override { return list.emplace_back(); }
  std::vector<std::string> list;
};

}  // namespace

std::vector<std::string> parseSharedStrings(const std::string& path, bool quoteSharedStrings) {
  return parseSharedStrings(PartInput{path}, quoteSharedStrings);
}

std::vector<std::string> parseSharedStrings(PartInput input, bool quoteSharedStrings) {
  ItemVector items;
  parseSharedStrings(std::move(input), quoteSharedStrings, items);
  return std::move(items.list);
}

void parseSharedStrings(PartInput input, bool quoteSharedStrings, SharedStringSink& into) {
  XmlReader r;
  openPart(r, std::move(input), reportWhitespace);
  const std::string prefix = rootPrefix(r);
  const std::string si = prefix + "si", t = prefix + "t", rPh = prefix + "rPh";
  // Must run before the loop, since it consumes the root's attributes.
  expectFromRoot(r, into);
  while (r.kind != xmlEof) {
    if (isStartTag(r, si)) {
      skipAttributes(r);
      // The item is added before its text is read, so an si with no t still takes its index, as
      // "".
      std::string& item = into.add();
      appendItemText(r, si, t, rPh, item);
      // Escaped only after all the item's t texts are joined, so the quotes wrap the whole item.
      if (quoteSharedStrings) item = escapeText(item);
    }
    nextXmlEvent(r);
  }
  closeXmlReader(r);
}

SharedStringStore::SharedStringStore(size_t maxItems) {
  blocks_.reserve(maxItems / kBlockItems + 1);
}

std::string& SharedStringStore::add() {
  // Runs at count_ 0, 512, 1024 and so on, each time publishing the items before the one being
  // added. Items after the last multiple reach readers only through end().
  if (count_ % kPublishEvery == 0) publish();  // the items before this one are whole
  if (count_ % kBlockItems == 0) {
    // Growing blocks_ would move the pointer array that readers index through at() while they read
    // it.
    if (blocks_.size() == blocks_.capacity()) {
      throw RangeError("more shared strings than the part can hold");
    }
    blocks_.push_back(std::make_unique<std::string[]>(kBlockItems));
  }
  // For example, count_ 5000 lands in block 1, slot 904.
  return blocks_.back()[count_++ % kBlockItems];
}

void SharedStringStore::publish() {
  {
    // Storing under the mutex means a find that has just checked its predicate while holding the
    // lock cannot miss this notify.
    std::lock_guard lock(mutex_);
    published_.store(count_, std::memory_order_release);
  }
  changed_.notify_all();
}

void SharedStringStore::end() {
  {
    std::lock_guard lock(mutex_);
    published_.store(count_, std::memory_order_release);
    ended_ = true;
  }
  changed_.notify_all();
}

const std::string* SharedStringStore::find(size_t index) const {
  // The release store in publish pairs with this acquire load, so text written before publishing
  // is seen here without locking.
  if (index < published_.load(std::memory_order_acquire)) return at(index);
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return index < published_.load(std::memory_order_relaxed) || ended_; });
  // nullptr only once the parse has ended and index is at or past the final count.
  return index < published_.load(std::memory_order_relaxed) ? at(index) : nullptr;
}

size_t SharedStringStore::size() const { return published_.load(std::memory_order_acquire); }

std::string escapeText(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Two extra bytes cover the quotes; escapes grow the string further.
  out.reserve(text.size() + 2);
  out += '"';
  for (char ch : text) {
    const auto byte = static_cast<unsigned char>(ch);
    // DEL and every byte of a multibyte UTF-8 sequence go as \xHH, so "é" becomes \xC3\xA9.
    if (byte < 32 || byte >= 127) {
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 15];
    } else if (ch == '"' || ch == '\'' || ch == '\\') {
      out += '\\';
      out += ch;
    } else {
      out += ch;
    }
  }
  out += '"';
  return out;
}

}  // namespace tabulon

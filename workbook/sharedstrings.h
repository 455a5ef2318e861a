// The shared-strings part: the texts that text cells refer to by index.
#ifndef TABULON_WORKBOOK_SHAREDSTRINGS_H_
#define TABULON_WORKBOOK_SHAREDSTRINGS_H_

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "workbook/partreader.h"
#include "workbook/sheet.h"

namespace tabulon {

// Reads the shared-strings part at path into the list of item texts, one
// entry per si element in document order (indexed from 0). An item's text is
// the concatenation of all its t elements, direct or inside r runs; phonetic
// runs (rPh) are left out; an item without text is "". Whitespace, resolved
// references and CDATA sections are part of the text; an unresolved reference
// stays as written ("&name;"). uniqueCount only reserves room. Element names
// carry the root element's namespace prefix, if any. With quoteSharedStrings
// every entry is passed through escapeText.
// Throws IOError "Unable to read file: " + path when the part cannot be opened.
std::vector<std::string> parseSharedStrings(const std::string& path, bool quoteSharedStrings);
std::vector<std::string> parseSharedStrings(PartInput input, bool quoteSharedStrings);

// Where parseSharedStrings puts the items as it reads them.
class SharedStringSink {
 public:
  virtual ~SharedStringSink() = default;
  // The count the part states, a hint that may be wrong.
  virtual void expect(int32_t count) { (void)count; }
  // A new last item, empty, for the reader to fill.
  virtual std::string& add() = 0;
};
void parseSharedStrings(PartInput input, bool quoteSharedStrings, SharedStringSink& into);

// A workbook's shared strings while one thread parses them into it
// (SharedStringSink) and others look them up (SharedStrings): the items are
// published as they are read, a few hundred at a time, and a lookup of one
// not yet published waits for it, or for the end. Memory follows the items.
class SharedStringStore final : public SharedStrings, public SharedStringSink {
 public:
  // Room for at least maxItems items (maxSharedStrings), made once so that
  // no item ever moves; add throws RangeError once it is used up.
  explicit SharedStringStore(size_t maxItems);
  std::string& add() override;
  // The parsing thread's last call, whether it read every item or not.
  void end();

  const std::string* find(size_t index) const override;
  size_t size() const override;

 private:
  static constexpr size_t kBlockItems = 4096;
  static constexpr size_t kPublishEvery = 512;
  void publish();
  const std::string* at(size_t index) const {
    return &blocks_.data()[index / kBlockItems][index % kBlockItems];
  }

  // Reserved whole at the start, so that an item never moves while others
  // read it.
  std::vector<std::unique_ptr<std::string[]>> blocks_;
  size_t count_ = 0;  // items added, the parsing thread's
  std::atomic<size_t> published_ = 0;
  bool ended_ = false;  // under mutex_
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
};

// The most items a shared-strings part of partBytes bytes can hold: each
// takes at least the 5 bytes of <si/>.
inline size_t maxSharedStrings(int64_t partBytes) {
  return partBytes <= 0 ? 0 : static_cast<size_t>(partBytes / 5);
}

// text in double quotes, escaped byte by byte: bytes below 32, 127 and
// 128 and up as \xHH (upper-case hex), a double quote as \", an apostrophe as
// \' and a backslash as \\; every other byte as itself.
std::string escapeText(std::string_view text);

}  // namespace tabulon

#endif  // TABULON_WORKBOOK_SHAREDSTRINGS_H_

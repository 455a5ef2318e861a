// Which entry of a package holds which part, decided from the archive's
// directory alone, before anything is inflated. Every read resolves its
// parts through it, so that a part is found the same way whether its bytes
// then come from the archive or from the extracted file.
#ifndef TABULON_WORKBOOK_PARTINDEX_H_
#define TABULON_WORKBOOK_PARTINDEX_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "workbook/archive.h"
#include "workbook/partnames.h"

namespace tabulon {

class PartIndex {
 public:
  struct Entry {
    std::string name;  // as the archive writes it
    bool directory = false;
    int64_t size = -1;            // inflated size as the archive states it; -1 unknown
    int64_t compressedSize = -1;  // -1 unknown
  };

  // Lists the entries of an open archive.
  explicit PartIndex(ArchiveReader& archive);

  // True when the names leave doubt about what an extraction writes: a name
  // that cannot be read or extracted, two entries landing on one path
  // (compared ignoring ASCII case, as some file systems do), a file where
  // another entry needs a folder, or sizes the
  // archive does not state. Only an extraction can then tell what a reader
  // of the folder finds.
  bool doubtful() const { return doubtful_; }

  // The index of the entry an extraction leaves as the file partName (the
  // last of several with that path); nullopt when no file lands there.
  std::optional<int64_t> fileEntry(std::string_view partName) const;
  // True when nothing at all of the package lands at partName's path.
  bool absent(std::string_view partName) const;

  const Entry& entry(int64_t index) const { return entries_[static_cast<size_t>(index)]; }
  int64_t size() const { return static_cast<int64_t>(entries_.size()); }

 private:
  std::vector<Entry> entries_;
  std::unordered_map<std::string, int64_t> byKey_;  // partKey -> last entry
  bool doubtful_ = false;
};

}  // namespace tabulon

#endif  // TABULON_WORKBOOK_PARTINDEX_H_

/*
 * Builds, from the archive's directory alone, a table of entries and a map from each normalised
 * part key to the last entry index with that key, and records whether the names leave doubt about
 * what an extraction writes. The constructor reads every entry through libzip's stat calls.
 * fileEntry and absent normalise the asked-for name with partKey in the same way, so an entry and
 * a requested part match on identical keys.
 */
#include "workbook/partindex.h"

#include <zip.h>

#include <unordered_set>

namespace tabulon {

PartIndex::PartIndex(ArchiveReader& archive) {
  const zip_int64_t count = zip_get_num_entries(archive.handle(), 0);
  if (count < 0) {
    doubtful_ = true;
    return;
  }
  // Sized before the loop, so an entry whose stat fails keeps its index with an empty name,
  // directory false and sizes -1.
  entries_.resize(static_cast<size_t>(count));
  std::unordered_set<std::string> folded;
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(archive.handle(), static_cast<zip_uint64_t>(i), 0, &st) != 0 ||
        (st.valid & ZIP_STAT_NAME) == 0) {
      doubtful_ = true;
      continue;
    }
    Entry& entry = entries_[static_cast<size_t>(i)];
    entry.name = st.name;
    entry.directory =
        !entry.name.empty() && (entry.name.back() == '/' || entry.name.back() == '\\');
    entry.size = (st.valid & ZIP_STAT_SIZE) ? static_cast<int64_t>(st.size) : -1;
    entry.compressedSize =
        (st.valid & ZIP_STAT_COMP_SIZE) ? static_cast<int64_t>(st.comp_size) : -1;
    if (entry.size < 0 || entry.compressedSize < 0) doubtful_ = true;
    const bool absolute =
        !entry.name.empty() && (entry.name.front() == '/' || entry.name.front() == '\\');
    const std::optional<std::string> key = partKey(entry.name);
    if (absolute || !key) {
      // "./" and the like name the folder itself and write nothing; anything
      // else the extraction refuses.
      if (!entry.directory || absolute || !isPackageRoot(entry.name)) doubtful_ = true;
      continue;
    }
    std::string lower = *key;
    for (char& c : lower) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    // Folding is ASCII only: "xl/Styles.xml" and "xl/styles.xml" both fold to "xl/styles.xml", so
    // the second insert fails and marks doubt, while byKey_ still keeps them as two keys.
    if (!folded.insert(std::move(lower)).second) doubtful_ = true;
    // A later entry with the same exact key overwrites the index, so byKey_ holds the last one.
    byKey_[*key] = i;
  }
  // A file on the way to another entry: the extraction cannot make the
  // folder that entry needs.
  for (const auto& [key, index] : byKey_) {
    // For key "xl/a/b" this checks "xl" and then "xl/a"; a non-directory entry under either key
    // marks doubt.
    for (size_t slash = key.find('/'); slash != std::string::npos; slash = key.find('/', slash + 1)) {
      auto parent = byKey_.find(key.substr(0, slash));
      if (parent != byKey_.end() && !entry(parent->second).directory) doubtful_ = true;
    }
  }
}

std::optional<int64_t> PartIndex::fileEntry(std::string_view partName) const {
  const std::optional<std::string> key = partKey(partName);
  if (!key) return std::nullopt;
  auto it = byKey_.find(*key);
  // Directory entries are keyed too ("xl/" becomes "xl"), so they are excluded here.
  if (it == byKey_.end() || entry(it->second).directory) return std::nullopt;
  return it->second;
}

bool PartIndex::absent(std::string_view partName) const {
  const std::optional<std::string> key = partKey(partName);
  // A name partKey refuses counts as not absent.
  if (!key) return false;
  // The trailing slash keeps "xl/sheet" from matching "xl/sheet1"; the scan is linear over all
  // keys.
  const std::string below = *key + "/";
  for (const auto& [name, index] : byKey_) {
    if (name == *key || name.compare(0, below.size(), below) == 0) return false;
  }
  return true;
}

}  // namespace tabulon

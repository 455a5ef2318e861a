#include "workbook/extractionfolder.h"

#include <filesystem>
#include <optional>
#include <system_error>
#include <vector>

#include "textformats/errors.h"
#include "textformats/paths.h"

namespace tabulon {

namespace fs = std::filesystem;

namespace {

std::string& extractionRootSlot() {
  static std::optional<std::string> root;
  if (!root) {
    const std::optional<std::string> temp = environmentValue("TEMP");
    const std::optional<std::string> tmpdir = environmentValue("TMPDIR");
    root = extractionRootFor(temp ? temp->c_str() : nullptr, tmpdir ? tmpdir->c_str() : nullptr);
  }
  return *root;
}

OSError osError(const std::error_code& ec, const fs::path& path) {
  return OSError(ec.message() + ": " + utf8FromPath(path));
}

bool isAsciiAlnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Removes the folder top, known to be one, and everything in it.
void removeFolderContents(const fs::path& top) {
  std::error_code ec;
  const std::vector<FolderEntry> entries = listFolderEntries(top, ec);
  if (ec) throw osError(ec, top);
  for (const FolderEntry& entry : entries) {
    if (entry.type == EntryClass::missing) continue;  // gone since listed
    if (entry.type == EntryClass::directory) {
      removeFolderContents(entry.path);
      continue;
    }
    // A read-only file is made writable and deleted once more (removeEntry).
    if (!removeEntry(entry.path, entry.type, ec)) throw osError(ec, entry.path);
  }
  if (!removeEntry(top, EntryClass::directory, ec)) throw osError(ec, top);
}

}  // namespace

const std::string& extractionRoot() { return extractionRootSlot(); }

void setExtractionRoot(std::string root) { extractionRootSlot() = std::move(root); }

bool isExtractionFolderName(std::string_view name) {
  if (name.size() != kExtractionFolderPrefix.size() + 6 || !name.starts_with(kExtractionFolderPrefix)) {
    return false;
  }
  for (char c : name.substr(kExtractionFolderPrefix.size())) {
    if (!isAsciiAlnum(c)) return false;
  }
  return true;
}

void removeFolderTree(const std::string& folder) {
  std::error_code ec;
  const fs::path top = pathFromUtf8(folder);
  // Most reads leave their folder empty: one call removes it.
  if (fs::remove(top, ec)) return;
  ec.clear();
  const EntryClass topClass = classifyEntry(top, ec);
  if (ec || topClass == EntryClass::missing) return;
  if (topClass != EntryClass::directory) {
    // A link or file standing where the folder belongs: remove it, never follow it.
    if (!removeEntry(top, topClass, ec)) throw osError(ec, top);
    return;
  }
  removeFolderContents(top);
}

ExtractionFolder ExtractionFolder::create() { return createIn(extractionRoot()); }

ExtractionFolder::ExtractionFolder(ExtractionFolder&& other) noexcept
    : path_(std::move(other.path_)), lock_(std::exchange(other.lock_, kNoLock)) {}

ExtractionFolder& ExtractionFolder::operator=(ExtractionFolder&& other) noexcept {
  if (this != &other) {
    dispose();
    path_ = std::move(other.path_);
    lock_ = std::exchange(other.lock_, kNoLock);
  }
  return *this;
}

ExtractionFolder::~ExtractionFolder() { dispose(); }

void ExtractionFolder::dispose() noexcept {
  if (lock_ == kNoLock) return;
  try {
    remove();
  } catch (const Error&) {
    // Only reached on an error path or after a failed remove(), whose error
    // is the one to report.
  }
  release();
}

}  // namespace tabulon

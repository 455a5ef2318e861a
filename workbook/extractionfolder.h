// The folders reads extract their packages into. Every read owns a folder of
// its own, made afresh under the extraction root (the TEMP folder) with a
// unique name, readable by its owner only, and removed when the read ends.
// Reads in other threads, other processes or other accounts never share it,
// so they run side by side without waiting for each other.
//
// A read that was killed leaves its folder behind. While a folder's read
// lives, the folder is locked; every new folder first sweeps the root of the
// current account's leftovers whose lock is free. Links and other accounts'
// entries are never touched.
#ifndef TABULON_WORKBOOK_EXTRACTIONFOLDER_H_
#define TABULON_WORKBOOK_EXTRACTIONFOLDER_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace tabulon {

// The start of every extraction folder's name; the rest is a suffix of six
// letters and digits. A folder of exactly this name (with the lock file of the
// same name + ".lock" beside it) is what older versions used for every read.
inline constexpr std::string_view kExtractionFolderPrefix = "xlsx_varno_tmp";

// The folder extraction folders are made in, fixed for the run: computed on
// first use by extractionRootFor(getenv("TEMP"), getenv("TMPDIR")) unless
// setExtractionRoot came first. "" is the working folder.
const std::string& extractionRoot();

// Replaces the extraction root for the rest of the run (tests and tools that
// must not use the system-wide TEMP). Call before any read; not thread-safe.
void setExtractionRoot(std::string root);

// The platform's rule, from the values of TEMP and TMPDIR (nullptr when unset).
// POSIX: TEMP, else TMPDIR, else /tmp (unset and empty are alike), without
// trailing "/". Windows: TEMP with its trailing separators removed; without
// TEMP "", the working folder. TMPDIR is ignored on Windows.
std::string extractionRootFor(const char* temp, const char* tmpdir);

// True for the name of an extraction folder made by this version: the prefix
// followed by six ASCII letters or digits.
bool isExtractionFolderName(std::string_view name);

// Removes folder and everything in it. A folder that does not exist is no
// error. Read-only files are made writable and deleted once more. Links are
// removed, never followed. Throws OSError (platform text + ": " + path) when
// something cannot be removed.
void removeFolderTree(const std::string& folder);

// Removes from parent the current account's extraction folders whose reads no
// longer run (their lock is free), and the folder and lock file of older
// versions when no read of theirs holds that lock. Never follows a link,
// never touches an entry of another account or a folder in use; failures are
// passed over.
void sweepExtractionLeftovers(const std::string& parent);

// One read's extraction folder, locked from its creation until its removal.
// Move-only.
class ExtractionFolder {
 public:
  // A new folder under extractionRoot(); see createIn.
  static ExtractionFolder create();

  // Sweeps parent (sweepExtractionLeftovers), then makes a new, empty folder
  // in it, never one that existed before, and locks it. parent must exist.
  // Throws OSError (platform text + ": " + path) when no folder can be made.
  static ExtractionFolder createIn(const std::string& parent);

  ExtractionFolder(ExtractionFolder&& other) noexcept;
  ExtractionFolder& operator=(ExtractionFolder&& other) noexcept;
  ExtractionFolder(const ExtractionFolder&) = delete;
  ExtractionFolder& operator=(const ExtractionFolder&) = delete;
  // Removes the folder when that has not happened (errors swallowed: this is
  // the error paths' clean-up) and releases the lock.
  ~ExtractionFolder();

  const std::string& path() const { return path_; }

  // Removes the folder with everything in it and releases the lock; nothing
  // happens once it is done. Throws removeFolderTree's OSError; the
  // destructor then tries once more, and what still stays is a leftover for
  // a later sweep.
  void remove();

 private:
  static constexpr intptr_t kNoLock = -1;  // also INVALID_HANDLE_VALUE's value
  ExtractionFolder(std::string path, intptr_t lock) : path_(std::move(path)), lock_(lock) {}
  void dispose() noexcept;  // the destructor's work
  void release() noexcept;  // closes the lock, which also releases it

  std::string path_;
  intptr_t lock_;  // a file descriptor or a HANDLE; kNoLock once removed
};

}  // namespace tabulon

#endif  // TABULON_WORKBOOK_EXTRACTIONFOLDER_H_

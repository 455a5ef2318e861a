// The package layer of the workbook reader: an .xlsx file is a ZIP archive of
// XML parts. A read extracts the whole archive into an extraction folder of
// its own (extractionfolder.h), closes the archive, lets the part readers open
// the extracted files by path, and removes the folder again.
#ifndef TABULON_WORKBOOK_EXTRACTION_H_
#define TABULON_WORKBOOK_EXTRACTION_H_

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "workbook/archive.h"
#include "workbook/extractionfolder.h"

namespace tabulon {

// What a whole package has inflated so far, against the size of its file.
// Entries that share their data (several directory records pointing at one
// stream) or that declare a larger compressed size than the file holds would
// otherwise each get the full per-entry allowance, and a file of a few
// hundred KB could write gigabytes.
struct PackageBudget {
  int64_t inflated = 0;
  int64_t fileBytes = -1;  // -1: unknown, no package limit
};
PackageBudget packageBudget(const ArchiveReader& archive);

// One entry being extracted: inflated piece by piece into its file, under the
// inflate limits, so that a reader can take each piece as it is written.
// The file is closed, complete or not, when the object goes.
class EntryExtraction {
 public:
  // Opens the entry entryName and creates destPath (replaced if present);
  // with an empty destPath the entry is inflated and checked but written
  // nowhere. Throws IOError "Failed to create output file: " + destPath: reason,
  // InvalidXlsxFileError "[ZIP] unreadable entry in " / "[ZIP] entry too
  // large in " + file + ": " + entryName (the stated size passes the limits).
  EntryExtraction(ArchiveReader& archive, const std::string& entryName, const std::string& destPath,
                  const InflateLimits& limits, PackageBudget& budget);
  EntryExtraction(const EntryExtraction&) = delete;
  EntryExtraction& operator=(const EntryExtraction&) = delete;

  // Inflates up to n more bytes into dst (n > 0) and writes them to the
  // file, if any. Returns the count, 0 at the end of the entry. Throws
  // InvalidXlsxFileError "[ZIP] unreadable entry in ", "[ZIP] entry too
  // large in ", "[ZIP] package too large in " + file + ": " + entryName, and
  // IOError "Failed to write output file: " + destPath + ": " + reason.
  int32_t read(char* dst, int32_t n);
  // Extracts what is left of the entry and closes the file; read's errors.
  void finish();
  const std::string& path() const { return destPath_; }  // empty: no file

 private:
  ArchiveReader& archive_;
  const std::string entryName_;
  const std::string destPath_;
  const InflateLimits& limits_;
  PackageBudget& budget_;
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> out_;
  std::unique_ptr<ArchiveEntryStream> entry_;
  int64_t compressed_ = 0;
  int64_t inflated_ = 0;
};

// Called with each file entry of an archive as it is extracted, in archive
// order; it may read the entry (EntryExtraction::read) as far as it likes,
// and the extraction writes the rest.
using EntryVisitor = std::function<void(int64_t index, EntryExtraction& entry)>;

// What an extraction does with one entry. A read needs on disk only what it
// may have to read again; the rest is still inflated and checked, so that a
// damaged or oversized entry fails the read just as it would on disk.
enum class EntryUse : uint8_t {
  extract,  // inflated into its file; a directory entry is created
  check,    // inflated and checked under the limits, written nowhere
  done,     // already read whole, checksum included: its stated size only
            // counts toward the package's budget
};
using EntryPlan = std::function<EntryUse(int64_t index)>;

// Extracts every entry of archive below destFolder, creating the folder and
// the entries' directories (with parents) as needed. Throws:
//   InvalidXlsxFileError "[ZIP] unsafe entry name in " + file + ": " + entry
//     (an absolute name, or one that climbs out of destFolder), before
//     anything of that entry is written;
//   InvalidXlsxFileError "[ZIP] unreadable entry in " + file + ": " + entry
//     (libzip cannot open or read it);
//   InvalidXlsxFileError "[ZIP] entry too large in " + file + ": " + entry
//     (the inflate limits of one entry);
//   InvalidXlsxFileError "[ZIP] package too large in " + file + ": " + entry
//     (the package's ratio, passed while inflating entry);
//   IOError "Failed to create output file: " + path,
//   IOError "Failed to write output file: " + path,
//   IOError "Failed to create '" + directory + "'" (it exists as a file),
//   OSError (platform text + ": " + directory) for other directory failures.
// file is the path the archive was opened with. What was written so far stays.
// visitor, when given, sees each file entry as it is extracted or checked;
// plan, when given, says what becomes of each entry (else every entry is
// extracted). Folders are made only for what is written.
void extractArchive(ArchiveReader& archive, const std::string& destFolder,
                    const InflateLimits& limits = {}, const EntryVisitor& visitor = {},
                    const EntryPlan& plan = {});

// Copies the entry entryName into the file destPath (replaced if present),
// with extractArchive's errors for that entry.
void extractFile(ArchiveReader& archive, const std::string& entryName, const std::string& destPath,
                 const InflateLimits& limits = {});

// The extraction stage of a read, into a new ExtractionFolder::create(),
// which is returned. Throws NotExistsXlsxFileError "No such xlsx file: " +
// fileName (absent or a directory), InvalidXlsxFileError "[ZIP] Can't open
// xlsx file: " + fileName (both before any folder is made), the folder's
// OSError, and extractArchive's errors (the folder is then removed).
ExtractionFolder extractXml(const std::string& fileName, const InflateLimits& limits = {});

// One whole read of a package: runs extractXml into a folder of its own and
// when destroyed removes the folder (errors swallowed, for the error paths).
// Call finish() on the success path so that a failed removal is reported
// (OSError).
class PackageSession {
 public:
  explicit PackageSession(const std::string& fileName, const InflateLimits& limits = {},
                          const ArchiveOptions& options = {});

  // Opens the package without extracting it yet: the file is checked, the
  // archive opened and the folder made, with extractXml's errors for those
  // steps. archive() can then be read; extract() runs the rest.
  struct Deferred {};
  PackageSession(const std::string& fileName, Deferred, const InflateLimits& limits = {},
                 const ArchiveOptions& options = {});
  ArchiveReader& archive() { return *archive_; }
  // Extracts like extractXml, showing each file entry to visitor as it is
  // extracted (extractArchive) as plan says. The archive stays open, for
  // entries read again, until finish() or the end of the session; a failed
  // extraction closes it.
  void extract(const EntryVisitor& visitor = {}, const EntryPlan& plan = {});

  ~PackageSession();
  PackageSession(const PackageSession&) = delete;
  PackageSession& operator=(const PackageSession&) = delete;

  const std::string& fileName() const { return fileName_; }
  const InflateLimits& limits() const { return limits_; }
  const std::string& folder() const { return folder_->path(); }
  // The path of partName inside the folder; see partPath.
  std::string pathOf(std::string_view partName) const;
  void finish();

 private:
  std::string fileName_;
  InflateLimits limits_;
  std::unique_ptr<ArchiveReader> archive_;
  std::optional<ExtractionFolder> folder_;
};

}  // namespace tabulon

#endif  // TABULON_WORKBOOK_EXTRACTION_H_

// The package layer of the workbook reader: an .xlsx file is a ZIP archive of
// XML parts. A read extracts the whole archive into an extraction folder of
// its own (extractionfolder.h), closes the archive, lets the part readers open
// the extracted files by path, and removes the folder again.
#ifndef TABULON_WORKBOOK_PACKAGE_H_
#define TABULON_WORKBOOK_PACKAGE_H_

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "textformats/stream.h"
#include "workbook/extractionfolder.h"
#include "workbook/partreader.h"

struct zip;
struct zip_file;

namespace tabulon {

// ---- Part names -------------------------------------------------------------

// The path of the package part partName inside folder. The name is taken as
// a path from the package root: a leading "/" is dropped, "/" and "\" both
// separate components, "." components are dropped and ".." removes the
// component before it. Throws InvalidXlsxFileError
// "[ZIP] unsafe part name in " + fileName + ": " + partName when the name is
// absolute in another way (a drive), names the folder itself, or climbs out of it.
std::string partPath(const std::string& folder, std::string_view partName,
                     const std::string& fileName);

// The short name of a part: its last component (after the last "/" or "\")
// without the extension (from the last "."): /xl/worksheets/sheet1.xml -> sheet1.
std::string shortPartName(std::string_view partName);

// ---- The archive ------------------------------------------------------------

// One entry of an open archive, being read. Owns the libzip entry handle and
// closes it when destroyed.
class ArchiveEntryStream {
 public:
  explicit ArchiveEntryStream(zip_file* f) : f_(f) {}
  ~ArchiveEntryStream() { close(); }
  ArchiveEntryStream(const ArchiveEntryStream&) = delete;
  ArchiveEntryStream& operator=(const ArchiveEntryStream&) = delete;

  // Reads up to n bytes of the entry's inflated data into dst. Returns the
  // count read, 0 at the end (atEnd() is then true), negative on a read error
  // (a damaged entry, a checksum mismatch).
  int32_t read(char* dst, int32_t n);
  bool atEnd() const { return atEnd_; }
  void close();  // idempotent

 private:
  zip_file* f_;
  bool atEnd_ = false;
};

// One ZIP archive open for reading. Owns the libzip handle and closes it when
// destroyed; nothing is ever written back.
class ArchiveReader {
 public:
  ArchiveReader() = default;
  ~ArchiveReader() { close(); }
  ArchiveReader(const ArchiveReader&) = delete;
  ArchiveReader& operator=(const ArchiveReader&) = delete;

  // Opens path read-only; false when it is missing or not a ZIP archive.
  bool open(const std::string& path);
  void close();  // idempotent
  bool isOpen() const { return w_ != nullptr; }
  zip* handle() const { return w_; }
  const std::string& path() const { return path_; }  // as given to open

 private:
  zip* w_ = nullptr;
  std::string path_;
};

bool openArchive(ArchiveReader& archive, const std::string& path);
void closeArchive(ArchiveReader& archive);

// Opens the entry named entryName; nullptr when libzip cannot open it (no
// such entry, an unsupported compression method, encryption).
std::unique_ptr<ArchiveEntryStream> openEntryStream(ArchiveReader& archive,
                                                    const std::string& entryName);

// The zip-bomb guard, counted on the bytes actually inflated from one entry:
// more than maxEntryBytes, or more than ratioFloorBytes and more than
// maxRatio times the entry's compressed size, stops the read. The same ratio
// holds for the whole package against its file's size (entries may share
// data, or declare sizes they do not have). Sizes are bytes.
struct InflateLimits {
  int64_t maxEntryBytes = INT32_MAX;            // the part readers' 32-bit limit
  int64_t ratioFloorBytes = 100LL * 1024 * 1024;
  int64_t maxRatio = 1000;
};
bool inflateLimitExceeded(int64_t inflatedBytes, int64_t compressedBytes,
                          const InflateLimits& limits);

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
  // Opens the entry entryName and creates destPath (replaced if present).
  // Throws IOError "Failed to create output file: " + destPath: reason,
  // InvalidXlsxFileError "[ZIP] unreadable entry in " / "[ZIP] entry too
  // large in " + file + ": " + entryName (the stated size passes the limits).
  EntryExtraction(ArchiveReader& archive, const std::string& entryName,
                  const std::string& destPath, const InflateLimits& limits,
                  PackageBudget& budget);
  EntryExtraction(const EntryExtraction&) = delete;
  EntryExtraction& operator=(const EntryExtraction&) = delete;

  // Inflates up to n more bytes into dst (n > 0) and writes them to the
  // file. Returns the count, 0 at the end of the entry. Throws
  // InvalidXlsxFileError "[ZIP] unreadable entry in ", "[ZIP] entry too
  // large in ", "[ZIP] package too large in " + file + ": " + entryName, and
  // IOError "Failed to write output file: " + destPath + ": " + reason.
  int32_t read(char* dst, int32_t n);
  // Extracts what is left of the entry and closes the file; read's errors.
  void finish();
  const std::string& path() const { return destPath_; }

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

// The key of a part or entry name: its normalised components (as partPath
// resolves them) joined by "/"; nullopt for a name partPath or the
// extraction would refuse, and for one naming the folder itself.
std::optional<std::string> partKey(std::string_view name);

// True when an entry name names the package's root folder itself ("./").
bool isPackageRoot(std::string_view name);

// A stream of the inflated bytes of the entry with the given index, which
// must stay open while the stream lives; nullptr when libzip cannot open it.
// A read error, or more than maxBytes, is IOError "cannot read: " + name.
std::unique_ptr<InputStream> openEntryBytes(ArchiveReader& archive, int64_t index,
                                            int64_t maxBytes, const std::string& name);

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
// visitor, when given, sees each file entry as it is extracted.
void extractArchive(ArchiveReader& archive, const std::string& destFolder,
                    const InflateLimits& limits = {}, const EntryVisitor& visitor = {});

// Copies the entry entryName into the file destPath (replaced if present),
// with extractArchive's errors for that entry.
void extractFile(ArchiveReader& archive, const std::string& entryName,
                 const std::string& destPath, const InflateLimits& limits = {});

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
  explicit PackageSession(const std::string& fileName, const InflateLimits& limits = {});

  // Opens the package without extracting it yet: the file is checked, the
  // archive opened and the folder made, with extractXml's errors for those
  // steps. archive() can then be read; extract() runs the rest.
  struct Deferred {};
  PackageSession(const std::string& fileName, Deferred, const InflateLimits& limits = {});
  ArchiveReader& archive() { return *archive_; }
  // Extracts like extractXml, showing each file entry to visitor as it is
  // extracted (extractArchive), and closes the archive.
  void extract(const EntryVisitor& visitor = {});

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

// ---- The part directory -----------------------------------------------------

// Short part name -> part name as written in the content-types part.
using PartDirectory = std::unordered_map<std::string, std::string>;

// Reads the content-types part at path: every Override element's PartName,
// filed under its short name (a later one replaces an earlier one); when no
// usable "workbook" entry results, "workbook" is "xl/workbook.xml". Elements
// must carry the root element's namespace prefix. Throws IOError
// "Unable to read file: " + path when the part cannot be opened.
PartDirectory parseContentTypes(const std::string& path);
PartDirectory parseContentTypes(std::unique_ptr<InputStream> input, const std::string& path);
PartDirectory parseContentTypes(PartInput input);

// The value under key; throws KeyError "key not found: " + key.
const std::string& directoryEntry(const PartDirectory& directory, const std::string& key);

}  // namespace tabulon

#endif  // TABULON_WORKBOOK_PACKAGE_H_

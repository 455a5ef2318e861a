/*
 * Turns an .xlsx file into a folder of extracted parts and maps its content-types part to part
 * names. openPackageArchive checks and opens the file, createExtractionFolder makes the folder,
 * and extractArchive walks the entries in archive order, each through an EntryExtraction that
 * inflates piece by piece into its file while counting bytes against the per-entry InflateLimits
 * and a PackageBudget shared by all entries of one package. Part and entry names pass through
 * normalizeComponents, so every path built here stays below the folder. On any extraction error
 * the archive is closed and the folder removed before the error goes on.
 */
#include "workbook/package.h"

#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <system_error>
#include <vector>

#include "textformats/errors.h"
#include "textformats/paths.h"
#include "textformats/stream.h"
#include "textformats/xmlreader.h"
#include "workbook/workbookpart.h"
#include "workbook/xlsxerrors.h"

namespace tabulon {

namespace fs = std::filesystem;

namespace {

constexpr int32_t kCopyBufferBytes = 8192;

OSError osError(const std::error_code& ec, const fs::path& path) {
  return OSError(ec.message() + ": " + utf8FromPath(path));
}

// Splits name into its path components ("/" and "\" both separate), dropping
// "." and empty ones and letting ".." remove the one before. Returns false
// when the name is absolute in a way a leading "/" does not cover (a drive)
// or climbs above its root.
bool normalizeComponents(std::string_view name, std::vector<std::string_view>& out) {
  out.clear();
  // Must run before splitting, because "C:" would otherwise pass as an ordinary first component.
  if (name.size() >= 2 && name[1] == ':') return false;  // C:... is a drive on Windows
  size_t start = 0;
  // The "<=" lets the last component be read even with no separator after it; a trailing separator
  // then yields an empty part, which is dropped. Example: "xl//./a/../b.xml" gives ["xl",
  // "b.xml"], while "../x" returns false.
  while (start <= name.size()) {
    size_t end = name.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = name.size();
    std::string_view part = name.substr(start, end - start);
    if (part == "..") {
      if (out.empty()) return false;
      out.pop_back();
    } else if (!part.empty() && part != ".") {
      out.push_back(part);
    }
    start = end + 1;
  }
  return true;
}

fs::path joinComponents(const std::string& folder, const std::vector<std::string_view>& parts) {
  fs::path p = pathFromUtf8(folder);
  for (std::string_view part : parts) p /= pathFromUtf8(part);
  return p;
}

// Creates dir with its parents; a path component that exists as a file is the
// IOError of the failure table.
void createDirectories(const fs::path& dir) {
  std::error_code ec;
  // Returns both on creation and when dir already exists as a directory, since create_directories
  // then reports false with no error.
  if (fs::create_directories(dir, ec) || !ec) return;
  // Walks up from dir to find a component that exists as something other than a directory, which
  // separates the IOError case from the plain OSError.
  for (fs::path p = dir; !p.empty() && p != p.root_path(); p = p.parent_path()) {
    std::error_code sec;
    fs::file_status st = fs::status(p, sec);
    if (!sec && fs::exists(st) && !fs::is_directory(st)) {
      throw IOError("Failed to create '" + utf8FromPath(dir) + "'");
    }
    // Stops on a path that is its own parent, where the loop would otherwise never end.
    if (p == p.parent_path()) break;
  }
  throw osError(ec, dir);
}

InvalidXlsxFileError entryError(const char* what, const ArchiveReader& archive,
                                const std::string& entryName) {
  return InvalidXlsxFileError(std::string("[ZIP] ") + what + " in " + archive.path() + ": " +
                              entryName);
}

// An entry's sizes as the archive states them; 0 compressed and -1 inflated
// when unknown.
struct StatedSizes {
  int64_t compressed = 0;
  int64_t inflated = -1;
};

StatedSizes statedSizes(ArchiveReader& archive, const std::string& entryName) {
  zip_stat_t st;
  zip_stat_init(&st);
  StatedSizes sizes;
  if (zip_stat(archive.handle(), entryName.c_str(), 0, &st) != 0) return sizes;
  if (st.valid & ZIP_STAT_COMP_SIZE) sizes.compressed = static_cast<int64_t>(st.comp_size);
  // A size beyond int64_t stays -1, so the constructor's stated-size check is skipped and only the
  // per-read count limits the entry.
  if ((st.valid & ZIP_STAT_SIZE) && st.size <= static_cast<zip_uint64_t>(INT64_MAX)) {
    sizes.inflated = static_cast<int64_t>(st.size);
  }
  return sizes;
}

[[noreturn]] void throwWriteError(const std::string& what, const std::string& path, int error) {
  throw IOError(what + path + ": " + std::generic_category().message(error));
}

}  // namespace

PackageBudget packageBudget(const ArchiveReader& archive) {
  std::error_code ec;
  const uintmax_t size = fs::file_size(pathFromUtf8(archive.path()), ec);
  PackageBudget budget;
  // When the file's size cannot be read, fileBytes keeps -1 and no package-wide limit applies.
  if (!ec) budget.fileBytes = static_cast<int64_t>(size);
  return budget;
}

// ---- Part names -------------------------------------------------------------

std::string partPath(const std::string& folder, std::string_view partName,
                     const std::string& fileName) {
  std::vector<std::string_view> parts;
  // An empty result means the name resolves to the folder itself, such as "/" or "./", which is no
  // part.
  if (!normalizeComponents(partName, parts) || parts.empty()) {
    throw InvalidXlsxFileError("[ZIP] unsafe part name in " + fileName + ": " +
                               std::string(partName));
  }
  return utf8FromPath(joinComponents(folder, parts));
}

std::string shortPartName(std::string_view partName) {
  size_t slash = partName.find_last_of("/\\");
  std::string_view last = slash == std::string_view::npos ? partName : partName.substr(slash + 1);
  // The dot is searched only in the last component; "xl/_rels/.rels" has its dot at 0 and gives
  // the empty string.
  size_t dot = last.rfind('.');
  return std::string(dot == std::string_view::npos ? last : last.substr(0, dot));
}

// ---- The archive ------------------------------------------------------------

int32_t ArchiveEntryStream::read(char* dst, int32_t n) {
  if (f_ == nullptr) return -1;
  zip_int64_t got = zip_fread(f_, dst, static_cast<zip_uint64_t>(n));
  // Recording the end lets EntryExtraction::read answer 0 afterwards without reading from libzip
  // again.
  if (got == 0) atEnd_ = true;
  return got < 0 ? -1 : static_cast<int32_t>(got);
}

void ArchiveEntryStream::close() {
  if (f_ != nullptr) zip_fclose(f_);
  f_ = nullptr;
}

bool ArchiveReader::open(const std::string& path) {
  close();
  int error = 0;
  w_ = zip_open(path.c_str(), 0, &error);
  path_ = path;
  return w_ != nullptr;
}

void ArchiveReader::close() {
  // Opened read-only: closing writes nothing back, so it cannot fail usefully.
  if (w_ != nullptr) zip_close(w_);
  w_ = nullptr;
}

bool openArchive(ArchiveReader& archive, const std::string& path) { return archive.open(path); }

void closeArchive(ArchiveReader& archive) { archive.close(); }

std::unique_ptr<ArchiveEntryStream> openEntryStream(ArchiveReader& archive,
                                                    const std::string& entryName) {
  if (!archive.isOpen()) return nullptr;
  zip_file_t* f = zip_fopen(archive.handle(), entryName.c_str(), 0);
  if (f == nullptr) return nullptr;
  return std::make_unique<ArchiveEntryStream>(f);
}

bool inflateLimitExceeded(int64_t inflatedBytes, int64_t compressedBytes,
                          const InflateLimits& limits) {
  if (inflatedBytes > limits.maxEntryBytes) return true;
  // At or under the floor any ratio passes. Example with the defaults: 157286400 bytes inflated
  // from 102400 compressed exceeds 102400 * 1000 = 102400000, so it is refused.
  if (inflatedBytes <= limits.ratioFloorBytes) return false;
  // compressedBytes * maxRatio cannot overflow for any archive libzip opens.
  return inflatedBytes > compressedBytes * limits.maxRatio;
}

std::optional<std::string> partKey(std::string_view name) {
  std::vector<std::string_view> parts;
  if (!normalizeComponents(name, parts) || parts.empty()) return std::nullopt;
  std::string key;
  for (std::string_view part : parts) {
    if (!key.empty()) key += '/';
    key += part;
  }
  return key;
}

bool isPackageRoot(std::string_view name) {
  std::vector<std::string_view> parts;
  return normalizeComponents(name, parts) && parts.empty();
}

namespace {

class EntryBytes : public InputStream {
 public:
  EntryBytes(zip_file_t* entry, int64_t maxBytes, std::string name)
      : entry_(entry), left_(maxBytes), name_(std::move(name)) {}
  int32_t read(char* dst, int32_t n) override {
    const int32_t got = entry_.read(dst, n);
    // A failed read (negative) leaves the count alone; reading exactly maxBytes still passes, one
    // byte more throws.
    left_ -= std::max(got, 0);
    if (got < 0 || left_ < 0) throw IOError("cannot read: " + name_);
    return got;
  }

 private:
  ArchiveEntryStream entry_;
  int64_t left_;
  const std::string name_;
};

}  // namespace

std::unique_ptr<InputStream> openEntryBytes(ArchiveReader& archive, int64_t index,
                                            int64_t maxBytes, const std::string& name) {
  zip_file_t* raw = zip_fopen_index(archive.handle(), static_cast<zip_uint64_t>(index), 0);
  if (raw == nullptr) return nullptr;
  return std::make_unique<EntryBytes>(raw, maxBytes, name);
}

EntryExtraction::EntryExtraction(ArchiveReader& archive, const std::string& entryName,
                                 const std::string& destPath, const InflateLimits& limits,
                                 PackageBudget& budget)
    : archive_(archive),
      entryName_(entryName),
      destPath_(destPath),
      limits_(limits),
      budget_(budget),
      out_(openFile(destPath, "wb"), &std::fclose) {
  // out_ is a member already built, so a throw later in this constructor still closes the file
  // through its deleter.
  if (!out_) throwWriteError("Failed to create output file: ", destPath, errno);
  entry_ = openEntryStream(archive, entryName);
  if (!entry_) throw entryError("unreadable entry", archive, entryName);
  const StatedSizes stated = statedSizes(archive, entryName);
  compressed_ = stated.compressed;
  // An entry that says it inflates past the limits is refused before any of
  // it is written: inflating it would only fill TEMP up to the limit first.
  if (stated.inflated >= 0 && inflateLimitExceeded(stated.inflated, compressed_, limits)) {
    throw entryError("entry too large", archive, entryName);
  }
}

int32_t EntryExtraction::read(char* dst, int32_t n) {
  // After the end, repeated calls return 0, which ends finish's loop.
  if (entry_->atEnd()) return 0;
  const int32_t got = entry_->read(dst, n);
  if (got < 0) throw entryError("unreadable entry", archive_, entryName_);
  if (got == 0) return 0;
  inflated_ += got;
  // The check comes before the write and before the package count, so a piece that crosses a limit
  // is never written.
  if (inflateLimitExceeded(inflated_, compressed_, limits_)) {
    throw entryError("entry too large", archive_, entryName_);
  }
  budget_.inflated += got;
  // The package total must pass the same floor and also fileBytes times maxRatio; for a
  // 204800-byte file that is 204800000 bytes across all entries.
  if (budget_.fileBytes >= 0 && budget_.inflated > limits_.ratioFloorBytes &&
      budget_.inflated > budget_.fileBytes * limits_.maxRatio) {
    throw entryError("package too large", archive_, entryName_);
  }
  if (std::fwrite(dst, 1, static_cast<size_t>(got), out_.get()) != static_cast<size_t>(got)) {
    throwWriteError("Failed to write output file: ", destPath_, errno);
  }
  return got;
}

void EntryExtraction::finish() {
  char buffer[kCopyBufferBytes];
  while (read(buffer, kCopyBufferBytes) > 0) {
  }
  entry_->close();
  // release() hands the file to fclose here so that the deleter does not close it a second time,
  // and the fclose result reports a failure to write out buffered data.
  if (std::fclose(out_.release()) != 0) throwWriteError("Failed to write output file: ", destPath_, errno);
}

void extractFile(ArchiveReader& archive, const std::string& entryName,
                 const std::string& destPath, const InflateLimits& limits) {
  // A fresh budget counts only this entry against the file's size.
  PackageBudget package = packageBudget(archive);
  EntryExtraction(archive, entryName, destPath, limits, package).finish();
}

void extractArchive(ArchiveReader& archive, const std::string& destFolder,
                    const InflateLimits& limits, const EntryVisitor& visitor) {
  createDirectories(pathFromUtf8(destFolder));
  PackageBudget package = packageBudget(archive);
  const int count = zip_get_num_files(archive.handle());
  std::vector<std::string_view> parts;
  // Consecutive entries in one folder then create it only once.
  fs::path lastParent;  // the folder the previous entry went to, known to exist
  for (int i = 0; i < count; ++i) {
    const char* raw = zip_get_name(archive.handle(), static_cast<zip_uint64_t>(i), 0);
    if (raw == nullptr) throw entryError("unreadable entry", archive, "#" + std::to_string(i));
    const std::string name(raw);
    // A trailing separator marks a directory entry, which gets a folder and no file.
    const bool isDirectory = !name.empty() && (name.back() == '/' || name.back() == '\\');
    const bool absolute = !name.empty() && (name.front() == '/' || name.front() == '\\');
    // A leading separator is refused here, although normalizeComponents alone would drop it as
    // partPath does. A bare "." has no components and is no directory, so it is refused, while
    // "./" passes and is skipped below.
    if (absolute || !normalizeComponents(name, parts) || (parts.empty() && !isDirectory)) {
      throw entryError("unsafe entry name", archive, name);
    }
    if (parts.empty()) continue;  // "./" and the like: the folder itself
    const fs::path dest = joinComponents(destFolder, parts);
    if (isDirectory) {
      createDirectories(dest);
      continue;
    }
    // An entry with a single component lies directly in destFolder, which was created before the
    // loop.
    if (parts.size() > 1 && dest.parent_path() != lastParent) {
      createDirectories(dest.parent_path());
      lastParent = dest.parent_path();
    }
    // The visitor sees the entry before finish, which writes whatever it left unread.
    EntryExtraction entry(archive, name, utf8FromPath(dest), limits, package);
    if (visitor) visitor(i, entry);
    entry.finish();
  }
}

namespace {

// The checks and the opening that come first in extractXml.
void openPackageArchive(const std::string& fileName, ArchiveReader& archive) {
  std::error_code ec;
  // A directory fails this check too, so it is reported as a missing file rather than as a damaged
  // archive.
  if (!fs::is_regular_file(pathFromUtf8(fileName), ec)) {
    throw NotExistsXlsxFileError("No such xlsx file: " + fileName);
  }
  if (!openArchive(archive, fileName)) {
    // libzip's error codes do not tell a vanished file from a damaged one on
    // every system (under wine a missing folder is a read error): the file
    // system decides.
    if (!fs::is_regular_file(pathFromUtf8(fileName), ec)) {
      throw NotExistsXlsxFileError("No such xlsx file: " + fileName);
    }
    throw InvalidXlsxFileError("[ZIP] Can't open xlsx file: " + fileName);
  }
}

// Makes the folder a read extracts into; the extraction root is created with
// its parents when missing.
ExtractionFolder createExtractionFolder() {
  // The root is created only when one is set; an empty root is left to ExtractionFolder::create.
  if (!extractionRoot().empty()) createDirectories(pathFromUtf8(extractionRoot()));
  return ExtractionFolder::create();
}

// The rest of extractXml, on an archive already open.
void extractOpenArchive(ArchiveReader& archive, ExtractionFolder& folder,
                        const InflateLimits& limits, const EntryVisitor& visitor) {
  try {
    extractArchive(archive, folder.path(), limits, visitor);
  } catch (...) {
    closeArchive(archive);
    try {
      folder.remove();
    } catch (const Error&) {
      // The extraction error is the one to report.
    }
    throw;
  }
  closeArchive(archive);
}

}  // namespace

ExtractionFolder extractXml(const std::string& fileName, const InflateLimits& limits) {
  ArchiveReader archive;
  openPackageArchive(fileName, archive);
  ExtractionFolder folder = createExtractionFolder();
  extractOpenArchive(archive, folder, limits, {});
  return folder;
}

PackageSession::PackageSession(const std::string& fileName, const InflateLimits& limits)
    : PackageSession(fileName, Deferred{}, limits) {
  extract();
}

PackageSession::PackageSession(const std::string& fileName, Deferred, const InflateLimits& limits)
    : fileName_(fileName), limits_(limits) {
  archive_ = std::make_unique<ArchiveReader>();
  openPackageArchive(fileName, *archive_);
  folder_.emplace(createExtractionFolder());
}

void PackageSession::extract(const EntryVisitor& visitor) {
  extractOpenArchive(*archive_, *folder_, limits_, visitor);
}

PackageSession::~PackageSession() = default;  // the folder removes itself

std::string PackageSession::pathOf(std::string_view partName) const {
  return partPath(folder(), partName, fileName_);
}

// An explicit removal lets its OSError reach the caller, which the destructor's removal would not.
void PackageSession::finish() { folder_->remove(); }

// ---- The part directory -----------------------------------------------------

namespace {

void readOverride(XmlReader& r, PartDirectory& directory) {
  // Scans the element's events until it ends, taking only the PartName attribute and skipping all
  // others.
  for (nextXmlEvent(r); r.kind != xmlElementEnd && r.kind != xmlEof; nextXmlEvent(r)) {
    if (r.kind == xmlAttribute && attributeName(r) == "PartName") {
      // Parts in different folders with the same short name share a key;
      // "/xl/worksheets/sheet1.xml" and "/xl/chartsheets/sheet1.xml" both file under "sheet1", and
      // the later one wins.
      directory[shortPartName(attributeValue(r))] = attributeValue(r);
    }
  }
}

}  // namespace

PartDirectory parseContentTypes(const std::string& path) {
  std::unique_ptr<InputStream> input = openFileStream(path);
  if (!input) throw IOError("Unable to read file: " + path);
  return parseContentTypes(std::move(input), path);
}

PartDirectory parseContentTypes(PartInput input) {
  // An input without a stream falls back to opening its path.
  if (!input.stream) return parseContentTypes(input.path);
  return parseContentTypes(std::move(input.stream), input.path);
}

PartDirectory parseContentTypes(std::unique_ptr<InputStream> input, const std::string& path) {
  XmlReader r;
  openXmlReader(r, std::move(input), path);
  // The tag carries the root element's prefix, so under a root "ct:Types" only "ct:Override"
  // elements are read.
  const std::string overrideTag = namespacePrefix(r) + "Override";
  PartDirectory directory;
  while (r.kind != xmlEof) {
    if (isElement(r, xmlElementOpen, overrideTag)) readOverride(r, directory);
    nextXmlEvent(r);
  }
  closeXmlReader(r);
  auto workbook = directory.find("workbook");
  // A "workbook" entry with an empty part name is treated as missing and replaced by the default.
  if (workbook == directory.end() || workbook->second.empty()) {
    directory["workbook"] = "xl/workbook.xml";
  }
  return directory;
}

const std::string& directoryEntry(const PartDirectory& directory, const std::string& key) {
  auto it = directory.find(key);
  if (it == directory.end()) throw keyNotFound(key);
  return it->second;
}

}  // namespace tabulon

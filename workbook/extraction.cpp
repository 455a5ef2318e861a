/*
 * Unpacks a zip package into a folder while bounding what it inflates. EntryExtraction reads one
 * entry, checking each chunk against per-entry limits and against a PackageBudget shared by the
 * whole package, and writes the bytes to a file when given a path. A visitor may read through it
 * before finish drains the rest. extractArchive walks the entries in archive order, refusing
 * unsafe names, and lets an EntryPlan skip entries or only read them. PackageSession opens the
 * archive and extraction folder first, extracts now or later, and finish closes and removes both.
 */
#include "workbook/extraction.h"

#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>
#include <vector>

#include "textformats/errors.h"
#include "textformats/paths.h"
#include "workbook/partnames.h"
#include "workbook/xlsxerrors.h"

namespace tabulon {

namespace fs = std::filesystem;

namespace {

constexpr int32_t kCopyBufferBytes = 8192;

OSError osError(const std::error_code& ec, const fs::path& path) {
  return OSError(ec.message() + ": " + utf8FromPath(path));
}

// Creates dir with its parents; a path component that exists as a file is the
// IOError of the failure table.
void createDirectories(const fs::path& dir) {
  std::error_code ec;
  // create_directories gives false with no error when dir already exists, which counts as success
  // too.
  if (fs::create_directories(dir, ec) || !ec) return;
  // Walks up from dir looking for a component that exists but is not a directory.
  for (fs::path p = dir; !p.empty() && p != p.root_path(); p = p.parent_path()) {
    std::error_code sec;
    fs::file_status st = fs::status(p, sec);
    if (!sec && fs::exists(st) && !fs::is_directory(st)) {
      throw IOError("Failed to create '" + utf8FromPath(dir) + "'");
    }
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
  // A failed stat leaves both sizes unknown.
  if (zip_stat(archive.handle(), entryName.c_str(), 0, &st) != 0) return sizes;
  if (st.valid & ZIP_STAT_COMP_SIZE) sizes.compressed = static_cast<int64_t>(st.comp_size);
  // A size that does not fit int64_t is left unknown.
  if ((st.valid & ZIP_STAT_SIZE) && st.size <= static_cast<zip_uint64_t>(INT64_MAX)) {
    sizes.inflated = static_cast<int64_t>(st.size);
  }
  return sizes;
}

// Counts bytes inflated from entryName against the package's budget.
void spend(PackageBudget& budget, int64_t bytes, const InflateLimits& limits,
           const ArchiveReader& archive, const std::string& entryName) {
  budget.inflated += bytes;
  // The ratio is checked only when the package's file size is known and the total is past
  // ratioFloorBytes. For example, with a 1000000-byte file and maxRatio 100, it throws once more
  // than 100000000 bytes have been inflated, provided that is past the floor.
  if (budget.fileBytes >= 0 && budget.inflated > limits.ratioFloorBytes &&
      budget.inflated > budget.fileBytes * limits.maxRatio) {
    throw entryError("package too large", archive, entryName);
  }
}

[[noreturn]] void throwWriteError(const std::string& what, const std::string& path, int error) {
  throw IOError(what + path + ": " + std::generic_category().message(error));
}

}  // namespace

PackageBudget packageBudget(const ArchiveReader& archive) {
  std::error_code ec;
  const uintmax_t size = fs::file_size(pathFromUtf8(archive.path()), ec);
  PackageBudget budget;
  if (!ec) budget.fileBytes = static_cast<int64_t>(size);
  return budget;
}

EntryExtraction::EntryExtraction(ArchiveReader& archive, const std::string& entryName,
                                 const std::string& destPath, const InflateLimits& limits,
                                 PackageBudget& budget)
    : archive_(archive),
      entryName_(entryName),
      destPath_(destPath),
      limits_(limits),
      budget_(budget),
      out_(destPath.empty() ? nullptr : openFile(destPath, "wb"), &std::fclose) {
  if (!out_ && !destPath.empty()) throwWriteError("Failed to create output file: ", destPath, errno);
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
  // Once the entry is at its end, later calls return 0 without touching the counts.
  if (entry_->atEnd()) return 0;
  const int32_t got = entry_->read(dst, n);
  if (got < 0) throw entryError("unreadable entry", archive_, entryName_);
  if (got == 0) return 0;
  // Each chunk counts against the entry's own limit first, then the package's budget, and only
  // then is written out.
  inflated_ += got;
  if (inflateLimitExceeded(inflated_, compressed_, limits_)) {
    throw entryError("entry too large", archive_, entryName_);
  }
  spend(budget_, got, limits_, archive_, entryName_);
  if (out_ && std::fwrite(dst, 1, static_cast<size_t>(got), out_.get()) != static_cast<size_t>(got)) {
    throwWriteError("Failed to write output file: ", destPath_, errno);
  }
  return got;
}

void EntryExtraction::finish() {
  char buffer[kCopyBufferBytes];
  // Drains whatever the visitor left unread, so every byte is still checked and written.
  while (read(buffer, kCopyBufferBytes) > 0) {
  }
  entry_->close();
  // release hands the FILE to fclose here so the deleter does not close it again; a failing close
  // is reported like a failing write.
  if (out_ && std::fclose(out_.release()) != 0)
    throwWriteError("Failed to write output file: ", destPath_, errno);
}

void extractFile(ArchiveReader& archive, const std::string& entryName, const std::string& destPath,
                 const InflateLimits& limits) {
  // A single extracted file gets a budget of its own.
  PackageBudget package = packageBudget(archive);
  EntryExtraction(archive, entryName, destPath, limits, package).finish();
}

void extractArchive(ArchiveReader& archive, const std::string& destFolder,
                    const InflateLimits& limits, const EntryVisitor& visitor,
                    const EntryPlan& plan) {
  createDirectories(pathFromUtf8(destFolder));
  PackageBudget package = packageBudget(archive);
  const int count = zip_get_num_files(archive.handle());
  std::vector<std::string_view> parts;
  fs::path lastParent;  // the folder the previous entry went to, known to exist
  for (int i = 0; i < count; ++i) {
    const char* raw = zip_get_name(archive.handle(), static_cast<zip_uint64_t>(i), 0);
    if (raw == nullptr) throw entryError("unreadable entry", archive, "#" + std::to_string(i));
    const std::string name(raw);
    const bool isDirectory = !name.empty() && (name.back() == '/' || name.back() == '\\');
    const bool absolute = !name.empty() && (name.front() == '/' || name.front() == '\\');
    // Absolute names, names splitPartName rejects, and file names with no components are refused
    // before anything is written for them.
    if (absolute || !splitPartName(name, parts) || (parts.empty() && !isDirectory)) {
      throw entryError("unsafe entry name", archive, name);
    }
    if (parts.empty()) continue;  // "./" and the like: the folder itself
    const EntryUse use = plan ? plan(i) : EntryUse::extract;
    if (use == EntryUse::done) {
      // A done entry is not read, but its stated size, or 0 when unknown, still counts against the
      // package budget.
      spend(package, std::max<int64_t>(statedSizes(archive, name).inflated, 0), limits, archive, name);
      continue;
    }
    const fs::path dest = joinPartComponents(destFolder, parts);
    if (isDirectory) {
      // Folder entries are made only when extracting; other uses leave them alone.
      if (use == EntryUse::extract) createDirectories(dest);
      continue;
    }
    // lastParent saves a create_directories call for each further entry in the same folder; a
    // one-component name goes straight into destFolder, made above.
    if (use == EntryUse::extract && parts.size() > 1 && dest.parent_path() != lastParent) {
      createDirectories(dest.parent_path());
      lastParent = dest.parent_path();
    }
    // Entries not extracted get an empty path, so the visitor can read them but nothing is
    // written.
    EntryExtraction entry(archive, name, use == EntryUse::extract ? utf8FromPath(dest) : "",
                          limits, package);
    if (visitor) visitor(i, entry);
    // finish runs after the visitor, so entries it read only partly are still read to the end.
    entry.finish();
  }
}

namespace {

// The checks and the opening that come first in extractXml.
void openPackageArchive(const std::string& fileName, ArchiveReader& archive,
                        const ArchiveOptions& options = {}) {
  std::error_code ec;
  // A missing or non-regular file is reported as not existing before libzip is tried.
  if (!fs::is_regular_file(pathFromUtf8(fileName), ec)) {
    throw NotExistsXlsxFileError("No such xlsx file: " + fileName);
  }
  if (!archive.open(fileName, options)) {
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
  if (!extractionRoot().empty()) createDirectories(pathFromUtf8(extractionRoot()));
  return ExtractionFolder::create();
}

// The rest of extractXml, on an archive already open, which a failure
// closes and success leaves open.
void extractOpenArchive(ArchiveReader& archive, ExtractionFolder& folder,
                        const InflateLimits& limits, const EntryVisitor& visitor,
                        const EntryPlan& plan) {
  try {
    extractArchive(archive, folder.path(), limits, visitor, plan);
  } catch (...) {
    // Runs on any exception, so the caller is left neither an open archive nor a half-filled
    // folder.
    closeArchive(archive);
    try {
      folder.remove();
    } catch (const Error&) {
      // The extraction error is the one to report.
    }
    throw;
  }
}

}  // namespace

ExtractionFolder extractXml(const std::string& fileName, const InflateLimits& limits) {
  ArchiveReader archive;
  openPackageArchive(fileName, archive);
  ExtractionFolder folder = createExtractionFolder();
  extractOpenArchive(archive, folder, limits, {}, {});
  return folder;
}

PackageSession::PackageSession(const std::string& fileName, const InflateLimits& limits,
                               const ArchiveOptions& options)
    : PackageSession(fileName, Deferred{}, limits, options) {
  // Opens through the Deferred constructor, then extracts every entry at once.
  extract();
}

PackageSession::PackageSession(const std::string& fileName, Deferred, const InflateLimits& limits,
                               const ArchiveOptions& options)
    : fileName_(fileName), limits_(limits) {
  archive_ = std::make_unique<ArchiveReader>();
  openPackageArchive(fileName, *archive_, options);
  // The folder exists before extract is called, whether now or later by the caller.
  folder_.emplace(createExtractionFolder());
}

void PackageSession::extract(const EntryVisitor& visitor, const EntryPlan& plan) {
  extractOpenArchive(*archive_, *folder_, limits_, visitor, plan);
}

PackageSession::~PackageSession() = default;  // the folder removes itself

std::string PackageSession::pathOf(std::string_view partName) const {
  return partPath(folder(), partName, fileName_);
}

void PackageSession::finish() {
  closeArchive(*archive_);
  // Closes the archive before removing the folder it was extracted into.
  folder_->remove();
}

}  // namespace tabulon

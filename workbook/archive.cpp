#include "workbook/archive.h"

#include <zip.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <utility>

#include "textformats/errors.h"
#include "textformats/paths.h"
#include "workbook/inflate.h"

namespace tabulon {

ArchiveEntryStream::ArchiveEntryStream(zip_file* f) : f_(f) {}

ArchiveEntryStream::ArchiveEntryStream(std::unique_ptr<EntryInflater> inflater)
    : inflater_(std::move(inflater)) {}

ArchiveEntryStream::~ArchiveEntryStream() { close(); }

int32_t ArchiveEntryStream::read(char* dst, int32_t n) {
  if (f_ == nullptr && !inflater_) return -1;  // closed
  const zip_int64_t got = inflater_ ? inflater_->read(dst, n)
                                    : zip_fread(f_, dst, static_cast<zip_uint64_t>(n));
  if (got == 0) atEnd_ = true;
  return got < 0 ? -1 : static_cast<int32_t>(got);
}

void ArchiveEntryStream::close() {
  if (f_ != nullptr) zip_fclose(f_);
  f_ = nullptr;
  inflater_.reset();
}

namespace {

// Archives up to this size are read whole before libzip opens them: it then
// reads their entries from memory instead of seeking and reading the file
// for each, which costs a small workbook more than inflating it.
constexpr uintmax_t kReadWholeBytes = uintmax_t{4} << 20;

// The whole file at path when it is no larger than kReadWholeBytes; empty
// when it is larger or cannot be read so (libzip then opens it itself, with
// its own errors).
std::string smallFileBytes(const std::string& path) {
  std::error_code ec;
  const uintmax_t size = std::filesystem::file_size(pathFromUtf8(path), ec);
  if (ec || size == 0 || size > kReadWholeBytes) return {};
  std::FILE* f = openFile(path, "rb");
  if (f == nullptr) return {};
  std::string bytes(static_cast<size_t>(size) + 1, '\0');
  const size_t got = std::fread(bytes.data(), 1, bytes.size(), f);
  const bool whole = got == size && std::ferror(f) == 0;
  std::fclose(f);
  if (!whole) return {};
  bytes.resize(got);
  return bytes;
}

// libzip's archive over bytes, which must outlive it; nullptr when they are
// not an archive.
zip* openBytes(const std::string& bytes) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  zip* archive = source != nullptr ? zip_open_from_source(source, 0, &error) : nullptr;
  if (archive == nullptr && source != nullptr) zip_source_free(source);
  zip_error_fini(&error);
  return archive;
}

}  // namespace

bool ArchiveReader::open(const std::string& path, const ArchiveOptions& options) {
  close();
  bytes_ = smallFileBytes(path);
  if (!bytes_.empty()) w_ = openBytes(bytes_);
  if (w_ == nullptr) {
    bytes_.clear();
    bytes_.shrink_to_fit();
    int error = 0;
    w_ = zip_open(path.c_str(), 0, &error);
  }
  path_ = path;
  options_ = options;
  return w_ != nullptr;
}

void ArchiveReader::close() {
  // Opened read-only: closing writes nothing back, so it cannot fail usefully.
  if (w_ != nullptr) zip_close(w_);
  w_ = nullptr;
  bytes_.clear();
  bytes_.shrink_to_fit();
}

bool openArchive(ArchiveReader& archive, const std::string& path) { return archive.open(path); }

void closeArchive(ArchiveReader& archive) { archive.close(); }

namespace {

// The stated CRC-32 of the entry at index when ISA-L is to inflate it: a
// deflated entry, not encrypted, of an archive opened for ISA-L; nullopt
// when libzip reads it alone.
std::optional<uint32_t> isalCrc(ArchiveReader& archive, zip_uint64_t index) {
  if (archive.options().inflate != InflateEngine::isal || !isalInflateBuilt()) return std::nullopt;
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(archive.handle(), index, 0, &st) != 0) return std::nullopt;
  constexpr zip_uint64_t kNeeded =
      ZIP_STAT_COMP_METHOD | ZIP_STAT_ENCRYPTION_METHOD | ZIP_STAT_CRC | ZIP_STAT_COMP_SIZE;
  // An entry of no compressed bytes is empty to libzip, whatever its
  // headers state.
  if ((st.valid & kNeeded) != kNeeded || st.comp_method != ZIP_CM_DEFLATE ||
      st.encryption_method != ZIP_EM_NONE || st.comp_size == 0) {
    return std::nullopt;
  }
  return st.crc;
}

}  // namespace

std::unique_ptr<ArchiveEntryStream> openEntryStream(ArchiveReader& archive, int64_t index) {
  if (!archive.isOpen() || index < 0) return nullptr;
  const auto at = static_cast<zip_uint64_t>(index);
  if (const std::optional<uint32_t> crc = isalCrc(archive, at)) {
    if (std::unique_ptr<EntryInflater> inflater = openIsalInflater(archive.handle(), at, *crc)) {
      return std::make_unique<ArchiveEntryStream>(std::move(inflater));
    }
  }
  zip_file_t* f = zip_fopen_index(archive.handle(), at, 0);
  if (f == nullptr) return nullptr;
  return std::make_unique<ArchiveEntryStream>(f);
}

std::unique_ptr<ArchiveEntryStream> openEntryStream(ArchiveReader& archive,
                                                    const std::string& entryName) {
  if (!archive.isOpen()) return nullptr;
  const zip_int64_t index = zip_name_locate(archive.handle(), entryName.c_str(), 0);
  if (index < 0) return nullptr;
  return openEntryStream(archive, static_cast<int64_t>(index));
}

bool inflateLimitExceeded(int64_t inflatedBytes, int64_t compressedBytes,
                          const InflateLimits& limits) {
  if (inflatedBytes > limits.maxEntryBytes) return true;
  if (inflatedBytes <= limits.ratioFloorBytes) return false;
  // compressedBytes * maxRatio cannot overflow for any archive libzip opens.
  return inflatedBytes > compressedBytes * limits.maxRatio;
}

namespace {

// The bytes of one entry, as many as it may hold.
class EntryBytes : public InputStream {
 public:
  EntryBytes(std::unique_ptr<ArchiveEntryStream> entry, int64_t maxBytes, std::string name)
      : entry_(std::move(entry)), left_(maxBytes), name_(std::move(name)) {}
  int32_t read(char* dst, int32_t n) override {
    const int32_t got = entry_->read(dst, n);
    left_ -= std::max(got, 0);
    if (got < 0 || left_ < 0) throw IOError("cannot read: " + name_);
    return got;
  }

 private:
  std::unique_ptr<ArchiveEntryStream> entry_;
  int64_t left_;
  const std::string name_;
};

}  // namespace

std::unique_ptr<InputStream> openEntryBytes(ArchiveReader& archive, int64_t index, int64_t maxBytes,
                                            const std::string& name) {
  std::unique_ptr<ArchiveEntryStream> entry = openEntryStream(archive, index);
  if (!entry) return nullptr;
  return std::make_unique<EntryBytes>(std::move(entry), maxBytes, name);
}

}  // namespace tabulon

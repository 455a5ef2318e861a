#include "workbook/archive.h"

#include <zip.h>

#include <algorithm>
#include <optional>
#include <utility>

#include "textformats/errors.h"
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

bool ArchiveReader::open(const std::string& path, const ArchiveOptions& options) {
  close();
  int error = 0;
  w_ = zip_open(path.c_str(), 0, &error);
  path_ = path;
  options_ = options;
  return w_ != nullptr;
}

void ArchiveReader::close() {
  // Opened read-only: closing writes nothing back, so it cannot fail usefully.
  if (w_ != nullptr) zip_close(w_);
  w_ = nullptr;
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

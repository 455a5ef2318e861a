#include "workbook/archive.h"

#include <zip.h>

#include <algorithm>
#include <utility>

#include "textformats/errors.h"

namespace tabulon {

int32_t ArchiveEntryStream::read(char* dst, int32_t n) {
  if (f_ == nullptr) return -1;
  zip_int64_t got = zip_fread(f_, dst, static_cast<zip_uint64_t>(n));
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
  if (inflatedBytes <= limits.ratioFloorBytes) return false;
  // compressedBytes * maxRatio cannot overflow for any archive libzip opens.
  return inflatedBytes > compressedBytes * limits.maxRatio;
}

namespace {

// The bytes of one entry, as many as it may hold.
class EntryBytes : public InputStream {
 public:
  EntryBytes(zip_file_t* entry, int64_t maxBytes, std::string name)
      : entry_(entry), left_(maxBytes), name_(std::move(name)) {}
  int32_t read(char* dst, int32_t n) override {
    const int32_t got = entry_.read(dst, n);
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

std::unique_ptr<InputStream> openEntryBytes(ArchiveReader& archive, int64_t index, int64_t maxBytes,
                                            const std::string& name) {
  zip_file_t* raw = zip_fopen_index(archive.handle(), static_cast<zip_uint64_t>(index), 0);
  if (raw == nullptr) return nullptr;
  return std::make_unique<EntryBytes>(raw, maxBytes, name);
}

}  // namespace tabulon

// A workbook package opened as a ZIP archive, read-only, and its entries'
// inflated bytes, under the limits that keep a small package from
// inflating without end.
#ifndef TABULON_WORKBOOK_ARCHIVE_H_
#define TABULON_WORKBOOK_ARCHIVE_H_

#include <cstdint>
#include <memory>
#include <string>

#include "textformats/stream.h"

struct zip;
struct zip_file;

namespace tabulon {

class EntryInflater;

// What inflates the deflated entries of an archive. isal: ISA-L, the fast
// one, where the build has it (isalInflateBuilt()), else zlib; zlib:
// libzip's own read, the simple reference the other is held to. Stored
// entries and every other method are read by libzip either way.
enum class InflateEngine : uint8_t { isal, zlib };

// Whether this build inflates with ISA-L (InflateEngine::isal).
bool isalInflateBuilt();

struct ArchiveOptions {
  InflateEngine inflate = InflateEngine::isal;
};

// One entry of an open archive, being read. Owns the libzip entry handle, or
// the ISA-L inflater with its own, and closes it when destroyed; the archive
// must stay open meanwhile.
class ArchiveEntryStream {
 public:
  // f reads the entry's inflated bytes (libzip's own read).
  explicit ArchiveEntryStream(zip_file* f);
  // inflater reads them (ISA-L).
  explicit ArchiveEntryStream(std::unique_ptr<EntryInflater> inflater);
  ~ArchiveEntryStream();
  ArchiveEntryStream(const ArchiveEntryStream&) = delete;
  ArchiveEntryStream& operator=(const ArchiveEntryStream&) = delete;

  // Reads up to n bytes of the entry's inflated data into dst. Returns the
  // count read, 0 at the end (atEnd() is then true), negative on a read error
  // (a damaged entry, a checksum mismatch). Either engine fills dst except
  // at the end or before an error, and checks the entry's CRC-32 at the end.
  int32_t read(char* dst, int32_t n);
  bool atEnd() const { return atEnd_; }
  void close();  // idempotent
  // True when ISA-L inflates this entry, false when libzip reads it.
  bool inflatesWithIsal() const { return inflater_ != nullptr; }

 private:
  zip_file* f_ = nullptr;
  std::unique_ptr<EntryInflater> inflater_;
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
  // options hold for every entry opened from it.
  bool open(const std::string& path, const ArchiveOptions& options = {});
  void close();  // idempotent
  bool isOpen() const { return w_ != nullptr; }
  zip* handle() const { return w_; }
  const std::string& path() const { return path_; }  // as given to open
  const ArchiveOptions& options() const { return options_; }

 private:
  zip* w_ = nullptr;
  std::string bytes_;  // a small archive's, read whole
  std::string path_;
  ArchiveOptions options_;
};

bool openArchive(ArchiveReader& archive, const std::string& path);
void closeArchive(ArchiveReader& archive);

// Opens the entry named entryName; nullptr when libzip cannot open it (no
// such entry, an unsupported compression method, encryption).
std::unique_ptr<ArchiveEntryStream> openEntryStream(ArchiveReader& archive,
                                                    const std::string& entryName);
// The same for the entry with the given index.
std::unique_ptr<ArchiveEntryStream> openEntryStream(ArchiveReader& archive, int64_t index);

// The zip-bomb guard, counted on the bytes actually inflated from one entry:
// more than maxEntryBytes, or more than ratioFloorBytes and more than
// maxRatio times the entry's compressed size, stops the read. The same ratio
// holds for the whole package against its file's size (entries may share
// data, or declare sizes they do not have). Sizes are bytes.
struct InflateLimits {
  int64_t maxEntryBytes = INT32_MAX;  // the part readers' 32-bit limit
  int64_t ratioFloorBytes = 100LL * 1024 * 1024;
  int64_t maxRatio = 1000;
};
bool inflateLimitExceeded(int64_t inflatedBytes, int64_t compressedBytes,
                          const InflateLimits& limits);

// A stream of the inflated bytes of the entry with the given index, which
// must stay open while the stream lives; nullptr when libzip cannot open it.
// A read error, or more than maxBytes, is IOError "cannot read: " + name.
std::unique_ptr<InputStream> openEntryBytes(ArchiveReader& archive, int64_t index, int64_t maxBytes,
                                            const std::string& name);

}  // namespace tabulon

#endif  // TABULON_WORKBOOK_ARCHIVE_H_

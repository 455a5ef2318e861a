// Entries inflated with ISA-L, about three times as fast as zlib on
// worksheet XML. libzip's zlib read stays the reference, and what it accepts
// and refuses is kept:
//   - the stream ends at its final block; bytes after it are ignored;
//   - the CRC-32 of the inflated bytes is checked at the end; the stated
//     inflated size is not (libzip compares it with the count inflated), so
//     callers limit the count themselves (InflateLimits, openEntryBytes);
//   - where ISA-L stops on anything else (a damaged stream, compressed
//     bytes that run out before the final block, a failed read), the two
//     decoders may judge differently: libzip's read is opened afresh,
//     brought to the bytes handed out so far (which must be the same), and
//     reads the rest of the entry, or fails.
#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>
#include <zip.h>

#include <algorithm>

#include "workbook/archive.h"
#include "workbook/inflate.h"

namespace tabulon {

namespace {

// The compressed bytes read from libzip at a time.
constexpr uint32_t kInputBytes = 128 << 10;

struct ZipFileCloser {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};
using ZipFile = std::unique_ptr<zip_file_t, ZipFileCloser>;

class IsalInflater : public EntryInflater {
 public:
  // The state and the buffer are left as allocated: isal_inflate_init sets
  // what the inflate reads, and zeroing a few hundred KB for each of a small
  // package's entries cost more than inflating them.
  IsalInflater(zip_t* archive, zip_uint64_t index, ZipFile compressed, uint32_t statedCrc,
               uint32_t bufferBytes)
      : archive_(archive),
        index_(index),
        compressed_(std::move(compressed)),
        state_(std::make_unique_for_overwrite<inflate_state>()),
        buffer_(std::make_unique_for_overwrite<uint8_t[]>(bufferBytes)),
        bufferBytes_(bufferBytes),
        statedCrc_(statedCrc) {
    isal_inflate_init(state_.get());
    state_->crc_flag = ISAL_DEFLATE;
  }

  int32_t read(char* dst, int32_t n) override {
    if (failed_) return -1;
    auto* out = reinterpret_cast<uint8_t*>(dst);
    int32_t produced = 0;
    while (produced < n && !ended_ && !failed_ && !reference_) {
      produced += inflateSome(out + produced, n - produced);
    }
    if (reference_) {
      const zip_int64_t more =
          produced < n ? zip_fread(reference_.get(), dst + produced, static_cast<zip_uint64_t>(n - produced))
                       : 0;
      if (more < 0) return produced > 0 ? produced : -1;  // libzip fails again next time
      return produced + static_cast<int32_t>(more);
    }
    if (produced > 0) return produced;
    if (failed_) return -1;
    if (n > 0 && crc_ != statedCrc_) {
      failed_ = true;
      return -1;
    }
    return 0;
  }

 private:
  // One call of isal_inflate into dst, after reading more compressed bytes
  // when all are used; the count it inflated. Sets ended_ at the final
  // block, or hands over to libzip's read.
  int32_t inflateSome(uint8_t* dst, int32_t n) {
    if (state_->block_state == ISAL_BLOCK_FINISH) {
      ended_ = true;
      return 0;
    }
    if (state_->avail_in == 0 && !inputEnded_) {
      const zip_int64_t got = zip_fread(compressed_.get(), buffer_.get(), bufferBytes_);
      if (got < 0) return handOver();
      inputEnded_ = got == 0;
      state_->next_in = buffer_.get();
      state_->avail_in = static_cast<uint32_t>(got);
    }
    const uint32_t availIn = state_->avail_in;
    state_->next_out = dst;
    state_->avail_out = static_cast<uint32_t>(n);
    if (isal_inflate(state_.get()) < 0) return handOver();  // what it wrote is not handed out
    const int32_t inflated = n - static_cast<int32_t>(state_->avail_out);
    crc_ = crc32_gzip_refl(crc_, dst, static_cast<uint64_t>(inflated));
    handedOut_ += static_cast<uint64_t>(inflated);
    if (state_->block_state == ISAL_BLOCK_FINISH) {
      ended_ = true;
    } else if (inflated == 0 && state_->avail_in == availIn && (availIn > 0 || inputEnded_)) {
      return handOver();  // the stream stops short of its final block
    }
    return inflated;
  }

  // Opens libzip's read of the entry and reads the bytes handed out so far
  // from it; fails when it cannot, or when they are not the same. Returns 0.
  int32_t handOver() {
    compressed_.reset();
    state_.reset();
    ZipFile reference(zip_fopen_index(archive_, index_, 0));
    uint32_t crc = 0;
    for (uint64_t left = handedOut_; reference && left > 0;) {
      const zip_int64_t got =
          zip_fread(reference.get(), buffer_.get(), std::min<uint64_t>(left, bufferBytes_));
      if (got <= 0) {
        reference.reset();
        break;
      }
      crc = crc32_gzip_refl(crc, buffer_.get(), static_cast<uint64_t>(got));
      left -= static_cast<uint64_t>(got);
    }
    if (reference && crc == crc_) {
      reference_ = std::move(reference);
    } else {
      failed_ = true;
    }
    buffer_.reset();
    return 0;
  }

  zip_t* const archive_;
  const zip_uint64_t index_;
  ZipFile compressed_;
  std::unique_ptr<inflate_state> state_;
  std::unique_ptr<uint8_t[]> buffer_;  // compressed input; scratch in handOver
  uint32_t bufferBytes_;
  ZipFile reference_;                  // libzip's read, once handed over
  const uint32_t statedCrc_;
  uint32_t crc_ = 0;                   // of the bytes handed out
  uint64_t handedOut_ = 0;
  bool inputEnded_ = false;
  bool ended_ = false;
  bool failed_ = false;
};

}  // namespace

bool isalInflateBuilt() { return true; }

std::unique_ptr<EntryInflater> openIsalInflater(zip* archive, uint64_t index, uint32_t statedCrc) {
  ZipFile compressed(zip_fopen_index(archive, index, ZIP_FL_COMPRESSED));
  if (!compressed) return nullptr;
  // No larger a buffer than the compressed bytes need.
  zip_stat_t st;
  zip_stat_init(&st);
  uint32_t bufferBytes = kInputBytes;
  if (zip_stat_index(archive, index, 0, &st) == 0 && (st.valid & ZIP_STAT_COMP_SIZE) != 0) {
    bufferBytes = static_cast<uint32_t>(std::clamp<zip_uint64_t>(st.comp_size, 1, kInputBytes));
  }
  return std::make_unique<IsalInflater>(archive, index, std::move(compressed), statedCrc,
                                        bufferBytes);
}

}  // namespace tabulon

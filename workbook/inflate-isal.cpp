// Entries inflated with ISA-L, about three times as fast as zlib on
// worksheet XML. What libzip's read of a deflated entry accepts and refuses
// is kept exactly, since libzip stays the reference:
//   - the stream ends at its final block; bytes after it are ignored;
//   - compressed bytes that run out before the final block end the entry
//     there, and the checksum decides;
//   - the CRC-32 of the inflated bytes is checked at the end; the stated
//     inflated size is not (libzip compares it with the count inflated), so
//     callers limit the count themselves (InflateLimits, openEntryBytes);
//   - a damaged stream or a failed read is an error once the bytes inflated
//     before it are handed out.
#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>
#include <zip.h>

#include "workbook/archive.h"
#include "workbook/inflate.h"

namespace tabulon {

namespace {

// The compressed bytes read from libzip at a time.
constexpr uint32_t kInputBytes = 128 << 10;

class IsalInflater : public EntryInflater {
 public:
  explicit IsalInflater(uint32_t statedCrc)
      : state_(std::make_unique<inflate_state>()),
        input_(std::make_unique<uint8_t[]>(kInputBytes)),
        statedCrc_(statedCrc) {
    isal_inflate_init(state_.get());
    state_->crc_flag = ISAL_DEFLATE;
  }

  int32_t read(zip_file* compressed, char* dst, int32_t n) override {
    if (failed_) return -1;
    int32_t produced = 0;
    while (produced < n && !streamEnded_ && !failed_) {
      produced += inflateSome(compressed, reinterpret_cast<uint8_t*>(dst) + produced, n - produced);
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
  // when all are used; the count it inflated. Sets streamEnded_ or failed_.
  int32_t inflateSome(zip_file* compressed, uint8_t* dst, int32_t n) {
    if (state_->block_state == ISAL_BLOCK_FINISH) {
      streamEnded_ = true;
      return 0;
    }
    if (state_->avail_in == 0 && !inputEnded_) {
      const zip_int64_t got = zip_fread(compressed, input_.get(), kInputBytes);
      if (got < 0) {
        failed_ = true;
        return 0;
      }
      inputEnded_ = got == 0;
      state_->next_in = input_.get();
      state_->avail_in = static_cast<uint32_t>(got);
    }
    const uint32_t availIn = state_->avail_in;
    state_->next_out = dst;
    state_->avail_out = static_cast<uint32_t>(n);
    const int status = isal_inflate(state_.get());
    const int32_t inflated = n - static_cast<int32_t>(state_->avail_out);
    crc_ = crc32_gzip_refl(crc_, dst, static_cast<uint64_t>(inflated));
    if (status < 0) {
      failed_ = true;
    } else if (state_->block_state == ISAL_BLOCK_FINISH) {
      streamEnded_ = true;
    } else if (inflated == 0 && state_->avail_in == availIn && (availIn > 0 || inputEnded_)) {
      // Nothing more comes of what is left: the stream stops short of its
      // final block, which libzip takes as the end.
      streamEnded_ = true;
    }
    return inflated;
  }

  std::unique_ptr<inflate_state> state_;
  std::unique_ptr<uint8_t[]> input_;
  const uint32_t statedCrc_;
  uint32_t crc_ = 0;
  bool inputEnded_ = false;
  bool streamEnded_ = false;
  bool failed_ = false;
};

}  // namespace

bool isalInflateBuilt() { return true; }

std::unique_ptr<EntryInflater> makeIsalInflater(uint32_t statedCrc) {
  return std::make_unique<IsalInflater>(statedCrc);
}

}  // namespace tabulon

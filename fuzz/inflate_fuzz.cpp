// One deflated entry read through both inflate engines, ISA-L and libzip's
// zlib read: any difference in the bytes, or in whether the read fails, is
// a crash. The input is the entry itself, so that mutations reach the
// deflate bits and the stated checksum and size:
//   byte 0      flags: bit 0 set: the stated CRC-32 is that of what zlib
//               inflates from the stream (up to its end or its first error),
//               so that damaged streams get past the checksum; bit 1 set:
//               the stated size is that count likewise
//   byte 1      the chunk size of the reads, one of kChunks
//   bytes 2-5   the stated CRC-32 (little-endian) when bit 0 is clear
//   bytes 6-9   the stated size when bit 1 is clear
//   the rest    the entry's compressed bytes
// The archive around it is written byte by byte (tests/rawzip.h).
//
// One difference is known and let pass: ISA-L takes some malformed dynamic
// block headers that zlib refuses (an incomplete literal/length code, for
// one). When what ISA-L then inflates is exactly what zlib inflated before
// refusing, and its checksum holds, ISA-L's read succeeds where libzip's
// fails; every other difference traps.
#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/fuzzutil.h"
#include "tests/rawzip.h"
#include "workbook/archive.h"

using namespace tabulon;

namespace {

constexpr size_t kHeaderBytes = 10;
constexpr int32_t kChunks[] = {1, 3, 7, 64, 4093, 65536, 1 << 20};
// No read goes further than this, nor than 20000 chunks: a few KB of input
// may inflate to tens of MB.
constexpr int64_t kReadCap = int64_t{8} << 20;

uint32_t le32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

struct Inflated {
  uint32_t crc = 0;
  uint32_t size = 0;
  bool refused = false;  // zlib found the stream damaged
};

// What zlib inflates from a raw deflate stream up to its end, its first
// error or the cap.
Inflated zlibInflate(const std::string& compressed) {
  Inflated out;
  z_stream z{};
  if (inflateInit2(&z, -15) != Z_OK) std::abort();
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
  z.avail_in = static_cast<uInt>(compressed.size());
  std::vector<Bytef> buffer(64 << 10);
  int status = Z_OK;
  while (status == Z_OK && out.size < kReadCap) {
    z.next_out = buffer.data();
    z.avail_out = static_cast<uInt>(buffer.size());
    status = inflate(&z, Z_SYNC_FLUSH);
    const auto got = static_cast<uInt>(buffer.size() - z.avail_out);
    out.crc = static_cast<uint32_t>(crc32(out.crc, buffer.data(), got));
    out.size += got;
    if (got == 0 && status == Z_BUF_ERROR) break;
  }
  out.refused = status == Z_DATA_ERROR;
  inflateEnd(&z);
  return out;
}

struct Outcome {
  bool opened = false;
  bool failed = false;
  int64_t bytes = 0;
  uint32_t crc = 0;
};

Outcome readEntry(const std::string& path, InflateEngine engine, int32_t chunk) {
  Outcome o;
  ArchiveReader archive;
  if (!archive.open(path, {engine})) return o;
  std::unique_ptr<ArchiveEntryStream> entry = openEntryStream(archive, 0);
  if (!entry) return o;
  o.opened = true;
  std::vector<char> buffer(static_cast<size_t>(chunk));
  const int64_t cap = std::min<int64_t>(kReadCap, int64_t{chunk} * 20000);
  while (o.bytes < cap) {
    const int32_t got = entry->read(buffer.data(), chunk);
    if (got < 0) {
      o.failed = true;
      break;
    }
    if (got == 0) break;
    if (got > chunk) std::abort();
    o.crc = static_cast<uint32_t>(
        crc32(o.crc, reinterpret_cast<const Bytef*>(buffer.data()), static_cast<uInt>(got)));
    o.bytes += got;
  }
  return o;
}

void show(const char* engine, const Outcome& o) {
  std::fprintf(stderr, "%s: opened %d, failed %d, %lld bytes, crc %08x\n", engine, o.opened,
               o.failed, static_cast<long long>(o.bytes), o.crc);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kHeaderBytes) return 0;
  testutil::RawZipEntry entry;
  entry.compressed.assign(reinterpret_cast<const char*>(data) + kHeaderBytes, size - kHeaderBytes);
  const Inflated inflated = zlibInflate(entry.compressed);
  entry.crc = (data[0] & 1) != 0 ? inflated.crc : le32(data + 2);
  entry.size = (data[0] & 2) != 0 ? inflated.size : le32(data + 6);
  const int32_t chunk = kChunks[data[1] % std::size(kChunks)];
  const std::string zip = testutil::rawZip(entry);
  const std::string path = fuzzutil::writeScratchFile(
      "entry.zip", reinterpret_cast<const uint8_t*>(zip.data()), zip.size());

  const Outcome isal = readEntry(path, InflateEngine::isal, chunk);
  const Outcome zlib = readEntry(path, InflateEngine::zlib, chunk);
  const bool same = isal.opened == zlib.opened && isal.failed == zlib.failed &&
                    (isal.failed || (isal.bytes == zlib.bytes && isal.crc == zlib.crc));
  const bool knownLeniency = !isal.failed && zlib.failed && inflated.refused &&
                             isal.bytes == inflated.size && isal.crc == inflated.crc;
  if (!same && !knownLeniency) {
    show("isal", isal);
    show("zlib", zlib);
    __builtin_trap();
  }
  return 0;
}

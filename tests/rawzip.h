// A ZIP archive of one entry written byte by byte, stating whatever CRC-32,
// sizes and method its headers are to state over whatever compressed bytes:
// the damaged entries no archive library writes. Header-only, with zlib for
// the deflating (link ZLIB::ZLIB).
#ifndef TABULON_TESTS_RAWZIP_H_
#define TABULON_TESTS_RAWZIP_H_

#include <zlib.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

namespace testutil {

struct RawZipEntry {
  std::string name = "xl/worksheets/sheet1.xml";
  uint16_t method = 8;      // 0 stored, 8 deflated
  std::string compressed;   // the entry's data as stored in the archive
  uint32_t crc = 0;         // the CRC-32 the headers state
  uint32_t size = 0;        // the inflated size the headers state
  std::optional<uint32_t> compressedSize;  // stated; compressed.size() when absent
};

// The bytes of an archive holding entry alone.
inline std::string rawZip(const RawZipEntry& entry) {
  std::string out;
  auto u16 = [&out](uint32_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
  };
  auto u32 = [&u16](uint32_t v) {
    u16(v & 0xFFFF);
    u16(v >> 16);
  };
  const uint32_t compSize = entry.compressedSize.value_or(static_cast<uint32_t>(entry.compressed.size()));
  const auto nameLen = static_cast<uint32_t>(entry.name.size());
  // Local header: version, flags, method, time, date, CRC-32, sizes, name.
  u32(0x04034B50), u16(20), u16(0), u16(entry.method), u16(0), u16(0x5821);
  u32(entry.crc), u32(compSize), u32(entry.size), u16(nameLen), u16(0);
  out += entry.name;
  out += entry.compressed;
  const auto central = static_cast<uint32_t>(out.size());
  u32(0x02014B50), u16(20), u16(20), u16(0), u16(entry.method), u16(0), u16(0x5821);
  u32(entry.crc), u32(compSize), u32(entry.size), u16(nameLen), u16(0), u16(0), u16(0), u16(0);
  u32(0), u32(0);  // attributes, the local header's offset
  out += entry.name;
  const auto centralSize = static_cast<uint32_t>(out.size()) - central;
  u32(0x06054B50), u16(0), u16(0), u16(1), u16(1), u32(centralSize), u32(central), u16(0);
  return out;
}

// bytes as a raw deflate stream (no zlib or gzip wrapper), ended by flush:
// Z_FINISH gives a whole stream, Z_SYNC_FLUSH one that stops short of its
// final block.
inline std::string deflateRaw(const std::string& bytes, int flush = Z_FINISH, int level = 6) {
  z_stream z{};
  if (deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("deflateInit2");
  }
  std::string out(deflateBound(&z, bytes.size()) + 64, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  z.avail_in = static_cast<uInt>(bytes.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  const int status = deflate(&z, flush);
  out.resize(z.total_out);
  deflateEnd(&z);
  if (status != (flush == Z_FINISH ? Z_STREAM_END : Z_OK)) throw std::runtime_error("deflate");
  return out;
}

inline uint32_t crc32Of(const std::string& bytes) {
  return static_cast<uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

// An intact deflated entry of bytes.
inline RawZipEntry deflatedEntry(const std::string& bytes) {
  RawZipEntry entry;
  entry.compressed = deflateRaw(bytes);
  entry.crc = crc32Of(bytes);
  entry.size = static_cast<uint32_t>(bytes.size());
  return entry;
}

}  // namespace testutil

#endif  // TABULON_TESTS_RAWZIP_H_

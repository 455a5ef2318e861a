// Inflating a deflated entry from its compressed bytes, which libzip hands
// out (ZIP_FL_COMPRESSED), instead of through libzip's own zlib read.
#ifndef TABULON_WORKBOOK_INFLATE_H_
#define TABULON_WORKBOOK_INFLATE_H_

#include <cstdint>
#include <memory>

struct zip_file;

namespace tabulon {

// The inflation of one entry. It behaves as libzip's read of the entry does:
// read fills dst except at the end or before an error, and at the end the
// CRC-32 of everything inflated must be the stated one.
class EntryInflater {
 public:
  virtual ~EntryInflater() = default;
  // Inflates up to n more bytes into dst, reading the compressed bytes from
  // compressed. Returns the count, 0 at the end, negative on a read error (a
  // damaged stream, a checksum mismatch, a failed read of compressed); after
  // an error every call fails.
  virtual int32_t read(zip_file* compressed, char* dst, int32_t n) = 0;
};

// An ISA-L inflater for an entry stated to have the CRC-32 statedCrc;
// nullptr when the build has no ISA-L. Holds a fixed input buffer and the
// inflate state (a few hundred KB at most), whatever the entry's size.
std::unique_ptr<EntryInflater> makeIsalInflater(uint32_t statedCrc);

}  // namespace tabulon

#endif  // TABULON_WORKBOOK_INFLATE_H_

// Inflating a deflated entry from its compressed bytes, which libzip hands
// out (ZIP_FL_COMPRESSED), instead of through libzip's own zlib read.
#ifndef TABULON_WORKBOOK_INFLATE_H_
#define TABULON_WORKBOOK_INFLATE_H_

#include <cstdint>
#include <memory>

struct zip;

namespace tabulon {

// The inflation of one entry. It gives what libzip's read of the entry
// gives: read fills dst except at the end or before an error, and at the
// end the CRC-32 of everything inflated must be the stated one.
class EntryInflater {
 public:
  virtual ~EntryInflater() = default;
  // Inflates up to n more bytes into dst. Returns the count, 0 at the end,
  // negative on a read error (a damaged stream, a checksum mismatch, a
  // failed read of the archive); after an error every call fails.
  virtual int32_t read(char* dst, int32_t n) = 0;
};

// An ISA-L inflater for the deflated entry at index of archive, which must
// stay open while the inflater lives, stated to have the CRC-32 statedCrc;
// nullptr when the build has no ISA-L or libzip cannot open the entry.
// Holds a fixed input buffer and the inflate state (a few hundred KB at
// most), whatever the entry's size.
std::unique_ptr<EntryInflater> openIsalInflater(zip* archive, uint64_t index, uint32_t statedCrc);

}  // namespace tabulon

#endif  // TABULON_WORKBOOK_INFLATE_H_

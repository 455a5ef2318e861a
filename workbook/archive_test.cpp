// The two inflate engines side by side: every entry of every workbook the
// tests know, and entries damaged by hand, read through ISA-L and through
// libzip's zlib read in whole and in odd chunks, must give the same bytes,
// or an error from both.
#include "workbook/archive.h"

#include <zip.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>
#include <sstream>
#include <tuple>
#include <vector>

#include "rawzip.h"
#include "knownworkbooks.h"
#include "testutil.h"

namespace tabulon {
namespace {

namespace fs = std::filesystem;
using testutil::RawZipEntry;

// What one read of one entry gave: whether it opened, whether it failed,
// and the count and CRC-32 of the bytes read before the end, the error or
// the cap.
struct Outcome {
  bool opened = false;
  bool failed = false;
  int64_t bytes = 0;
  uint32_t crc = 0;
  std::string text;  // the bytes themselves, while no more than kTextBytes

  static constexpr int64_t kTextBytes = 1 << 20;
};

// After a failure only the failure is compared: the engines may hand out
// different amounts of the damaged entry before they notice.
bool sameOutcome(const Outcome& a, const Outcome& b) {
  if (a.opened != b.opened || a.failed != b.failed) return false;
  return a.failed || (a.bytes == b.bytes && a.crc == b.crc);
}

std::string show(const Outcome& o) {
  std::ostringstream out;
  if (!o.opened) return "not opened";
  out << (o.failed ? "failed after " : "") << o.bytes << " bytes, crc " << std::hex << o.crc;
  return out.str();
}

// Reads the entry at index in chunks of chunk bytes, no further than cap.
Outcome readEntry(ArchiveReader& archive, int64_t index, int32_t chunk, int64_t cap) {
  Outcome o;
  std::unique_ptr<ArchiveEntryStream> entry = openEntryStream(archive, index);
  if (!entry) return o;
  o.opened = true;
  std::vector<char> buffer(static_cast<size_t>(chunk));
  while (o.bytes < cap) {
    const int32_t got = entry->read(buffer.data(), chunk);
    if (got < 0) {
      o.failed = true;
      break;
    }
    if (got == 0) break;
    if (o.bytes < Outcome::kTextBytes) o.text.append(buffer.data(), static_cast<size_t>(got));
    o.crc = static_cast<uint32_t>(
        crc32(o.crc, reinterpret_cast<const Bytef*>(buffer.data()), static_cast<uInt>(got)));
    o.bytes += got;
  }
  return o;
}

struct EntryComparison {
  Outcome isal, zlib;
};

// The entry at index of the archive at path, read through both engines.
EntryComparison readBoth(const std::string& path, int64_t index, int32_t chunk, int64_t cap) {
  EntryComparison both;
  for (const InflateEngine engine : {InflateEngine::isal, InflateEngine::zlib}) {
    ArchiveReader archive;
    if (!archive.open(path, {engine})) {
      ADD_FAILURE() << "cannot open " << path;
      continue;
    }
    (engine == InflateEngine::isal ? both.isal : both.zlib) = readEntry(archive, index, chunk, cap);
  }
  return both;
}

// Chunk sizes a reader may ask for, each with how far it reads an entry:
// byte by byte is slow, and the whole of a bomb is no more telling than its
// first few hundred MB.
const std::pair<int32_t, int64_t> kChunks[] = {
    {64 << 10, int64_t{256} << 20}, {1, 100'000}, {7, 700'000}, {4093, int64_t{16} << 20},
    {1 << 20, int64_t{64} << 20}};

// The entries of the archive at path, less those stating the same data as
// one before (the overlapping bomb names one stream forty times).
std::vector<int64_t> distinctEntries(const std::string& path) {
  std::vector<int64_t> indexes;
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &error);
  if (archive == nullptr) return indexes;
  std::set<std::tuple<uint32_t, uint64_t, uint64_t>> seen;
  const zip_int64_t count = zip_get_num_entries(archive, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t st;
    if (zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &st) != 0 ||
        seen.insert({st.crc, st.comp_size, st.size}).second) {
      indexes.push_back(i);
    }
  }
  zip_discard(archive);
  return indexes;
}

TEST(InflateEngines, EveryEntryOfEveryKnownWorkbookReadsAlike) {
  testutil::ScopedTempDir dir;
  std::vector<fs::path> books = knownworkbooks::shippedWorkbooks();
  for (const fs::path& book : knownworkbooks::hostileWorkbooks(dir / "hostile")) books.push_back(book);
  ASSERT_GT(books.size(), 30u);

  int deflated = 0;
  for (const fs::path& book : books) {
    for (const int64_t index : distinctEntries(book.string())) {
      for (const auto& [chunk, cap] : kChunks) {
        SCOPED_TRACE(book.string() + " entry " + std::to_string(index) + " in chunks of " +
                     std::to_string(chunk));
        const EntryComparison got = readBoth(book.string(), index, chunk, cap);
        EXPECT_TRUE(sameOutcome(got.isal, got.zlib))
            << "isal: " << show(got.isal) << "\nzlib: " << show(got.zlib);
      }
      ArchiveReader archive;
      ASSERT_TRUE(archive.open(book.string(), {InflateEngine::isal}));
      const std::unique_ptr<ArchiveEntryStream> entry = openEntryStream(archive, index);
      deflated += entry && entry->inflatesWithIsal();
    }
  }
  // The engine is switched by the options alone: every deflated entry of a
  // workbook that opens goes to ISA-L where the build has it.
  if (isalInflateBuilt()) {
    EXPECT_GT(deflated, 100);
  }
}

// ---- Entries damaged by hand ------------------------------------------------

// Worksheet-like text of about 300 KB, with enough variety for dynamic
// Huffman blocks and matches far back.
std::string payload() {
  std::string xml = "<worksheet><sheetData>";
  uint32_t x = 12345;
  for (int r = 1; r <= 4000; ++r) {
    x = x * 1103515245 + 12345;
    xml += "<row r=\"" + std::to_string(r) + "\"><c r=\"A" + std::to_string(r) + "\" t=\"s\"><v>" +
           std::to_string(x % 5000) + "</v></c><c r=\"B" + std::to_string(r) + "\"><v>" +
           std::to_string(x >> 7) + "." + std::to_string(r % 97) + "</v></c></row>";
  }
  return xml + "</sheetData></worksheet>";
}

// A raw deflate stream whose first match reaches into a preset dictionary,
// which the entry does not have: a distance too far back.
std::string deflatedAgainstDictionary(const std::string& bytes) {
  z_stream z{};
  deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  deflateSetDictionary(&z, reinterpret_cast<const Bytef*>(bytes.data()),
                       static_cast<uInt>(std::min<size_t>(bytes.size(), 32768)));
  std::string out(deflateBound(&z, bytes.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  z.avail_in = static_cast<uInt>(bytes.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

struct DamageCase {
  const char* name;
  std::function<void(RawZipEntry&)> damage;
  bool fails;       // what both engines must say
  bool givesBytes;  // when not failing: exactly the payload
};

TEST(InflateEngines, DamagedEntriesFailAlike) {
  const std::string text = payload();
  const DamageCase cases[] = {
      {"intact", [](RawZipEntry&) {}, false, true},
      {"stored blocks", [&](RawZipEntry& e) { e.compressed = testutil::deflateRaw(text, Z_FINISH, 0); },
       false, true},
      {"bytes after the final block", [](RawZipEntry& e) { e.compressed += "trailing bytes"; }, false,
       true},
      // libzip takes a stream that stops short of its final block as ended;
      // the checksum decides.
      {"no final block", [&](RawZipEntry& e) { e.compressed = testutil::deflateRaw(text, Z_SYNC_FLUSH); },
       false, true},
      {"no final block, a byte short",
       [&](RawZipEntry& e) {
         e.compressed = testutil::deflateRaw(text, Z_SYNC_FLUSH);
         e.compressed.pop_back();
       },
       false, true},
      {"truncated to half", [](RawZipEntry& e) { e.compressed.resize(e.compressed.size() / 2); }, true,
       false},
      // Here the last byte holds only the end-of-block code: all the bytes
      // came out, and the checksum holds.
      {"last byte missing", [](RawZipEntry& e) { e.compressed.pop_back(); }, false, true},
      {"last 8 bytes missing", [](RawZipEntry& e) { e.compressed.resize(e.compressed.size() - 8); },
       true, false},
      {"stated compressed size short",
       [](RawZipEntry& e) { e.compressedSize = static_cast<uint32_t>(e.compressed.size() - 100); }, true,
       false},
      // The stream ends before the end of the file is reached.
      {"stated compressed size past the file",
       [](RawZipEntry& e) { e.compressedSize = static_cast<uint32_t>(e.compressed.size() + 5000); },
       false, true},
      {"truncated, stated compressed size past the file",
       [](RawZipEntry& e) {
         e.compressedSize = static_cast<uint32_t>(e.compressed.size());
         e.compressed.resize(e.compressed.size() / 2);
       },
       true, false},
      // libzip reads an entry of no compressed bytes as empty, whatever its
      // headers state.
      {"no compressed bytes", [](RawZipEntry& e) { e.compressed.clear(); }, false, false},
      {"bad CRC", [](RawZipEntry& e) { e.crc ^= 0x00010000; }, true, false},
      // libzip compares the stated size with the count inflated, not with
      // the stated one: the checksum decides (callers limit the count).
      {"stated size one short", [](RawZipEntry& e) { --e.size; }, false, true},
      {"stated size one over", [](RawZipEntry& e) { ++e.size; }, false, true},
      {"stated size zero", [](RawZipEntry& e) { e.size = 0; }, false, true},
      {"bits flipped mid-stream",
       [](RawZipEntry& e) {
         for (size_t i = e.compressed.size() / 2; i < e.compressed.size() / 2 + 16; ++i) {
           e.compressed[i] = static_cast<char>(e.compressed[i] ^ 0x5A);
         }
       },
       true, false},
      {"one bit flipped late", [](RawZipEntry& e) { e.compressed[e.compressed.size() - 40] ^= 0x10; },
       true, false},
      {"invalid block type", [](RawZipEntry& e) { e.compressed[0] |= 0x06; }, true, false},
      {"stored block length unmatched", [](RawZipEntry& e) { e.compressed = std::string("\x01\x05\x00\x00\x00hello", 10); },
       true, false},
      // A dynamic block header cut short whose code lengths zlib already
      // refuses, stated with the checksum of nothing: ISA-L waits for the
      // rest of the header, so libzip's read has to decide.
      {"invalid code lengths, cut short",
       [](RawZipEntry& e) {
         e.compressed = std::string("\xc5\x93\x39\x0e\x03\x0a\x00\x00\x00\x83", 10);
         e.crc = 0;
         e.size = 0;
       },
       true, false},
      {"distance too far back", [&](RawZipEntry& e) { e.compressed = deflatedAgainstDictionary(text); },
       true, false},
  };
  testutil::ScopedTempDir dir;
  for (const DamageCase& c : cases) {
    RawZipEntry entry = testutil::deflatedEntry(text);
    c.damage(entry);
    const fs::path path = dir / (std::string(c.name) + ".zip");
    testutil::writeFile(path, testutil::rawZip(entry));
    for (const auto& [chunk, cap] : kChunks) {
      SCOPED_TRACE(std::string(c.name) + " in chunks of " + std::to_string(chunk));
      const EntryComparison got = readBoth(path.string(), 0, chunk, INT64_MAX);
      EXPECT_TRUE(sameOutcome(got.isal, got.zlib))
          << "isal: " << show(got.isal) << "\nzlib: " << show(got.zlib);
      EXPECT_TRUE(got.isal.opened);
      EXPECT_EQ(c.fails, got.isal.failed) << show(got.isal);
      if (c.givesBytes) {
        EXPECT_TRUE(got.isal.text == text && got.zlib.text == text);
      }
    }
  }
}

// After the end, or after an error, every read says so again.
TEST(InflateEngines, ReadsAfterTheEndOrAnErrorRepeatIt) {
  const std::string text = payload();
  testutil::ScopedTempDir dir;
  RawZipEntry damaged = testutil::deflatedEntry(text);
  damaged.crc ^= 1;
  testutil::writeFile(dir / "good.zip", testutil::rawZip(testutil::deflatedEntry(text)));
  testutil::writeFile(dir / "bad.zip", testutil::rawZip(damaged));
  for (const InflateEngine engine : {InflateEngine::isal, InflateEngine::zlib}) {
    for (const auto& [file, result] : {std::pair{"good.zip", 0}, std::pair{"bad.zip", -1}}) {
      SCOPED_TRACE(std::string(file) + (engine == InflateEngine::isal ? " isal" : " zlib"));
      ArchiveReader archive;
      ASSERT_TRUE(archive.open((dir / file).string(), {engine}));
      std::unique_ptr<ArchiveEntryStream> entry = openEntryStream(archive, "xl/worksheets/sheet1.xml");
      ASSERT_TRUE(entry);
      EXPECT_EQ(engine == InflateEngine::isal && isalInflateBuilt(), entry->inflatesWithIsal());
      std::string buffer(text.size() + 10, '\0');
      EXPECT_EQ(static_cast<int32_t>(text.size()), entry->read(buffer.data(), static_cast<int32_t>(buffer.size())));
      EXPECT_EQ(result, entry->read(buffer.data(), 100));
      EXPECT_EQ(result, entry->read(buffer.data(), 100));
      EXPECT_EQ(result == 0, entry->atEnd());
    }
  }
}

// Stored entries are libzip's to read whatever the engine.
TEST(InflateEngines, StoredEntriesStayWithLibzip) {
  const std::string text = payload();
  testutil::ScopedTempDir dir;
  RawZipEntry stored;
  stored.method = 0;
  stored.compressed = text;
  stored.crc = testutil::crc32Of(text);
  stored.size = static_cast<uint32_t>(text.size());
  testutil::writeFile(dir / "stored.zip", testutil::rawZip(stored));
  ArchiveReader archive;
  ASSERT_TRUE(archive.open((dir / "stored.zip").string(), {InflateEngine::isal}));
  const std::unique_ptr<ArchiveEntryStream> entry = openEntryStream(archive, 0);
  ASSERT_TRUE(entry);
  EXPECT_FALSE(entry->inflatesWithIsal());
}

}  // namespace
}  // namespace tabulon

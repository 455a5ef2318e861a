// Inflating one large worksheet entry (38.5 MB of XML, 100,000 rows x
// 10 cells, deflated by libzip) through each inflate engine, side by side,
// in the chunk sizes the extraction (8 KiB) and the streamed read (64 KiB)
// ask for. bytes_per_second is inflated bytes.
//
//   archive_bench [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/xlsxfixture.h"
#include "workbook/archive.h"

namespace {

namespace fs = std::filesystem;
using tabulon::InflateEngine;

// Rows of the generated sheet; kEntry is the single entry written into the test workbook and
// inflated by every run.
constexpr int kRows = 100000;
const char* const kEntry = "xl/worksheets/sheet1.xml";

// Reserving about 380 bytes per row avoids repeated growth of a string of tens of megabytes.
// Columns cycle by c % 3: shared-string indexes, styled numbers ending in .75, and plain decimals.
// v depends only on r and c, so every run builds the same bytes; for r = 1, c = 0, v = 7 * 7919 %
// 100003 = 55433 and the cell holds 55433.1.
std::string worksheetXml() {
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<worksheet><sheetData>";
  xml.reserve(size_t{kRows} * 380);
  for (int r = 1; r <= kRows; ++r) {
    const std::string n = std::to_string(r);
    xml += "<row r=\"" + n + "\" spans=\"1:10\">";
    for (int c = 0; c < 10; ++c) {
      const std::string ref = std::string(1, static_cast<char>('A' + c)) + n;
      const long v = (static_cast<long>(r) * (c + 7) * 7919) % 100003;
      if (c % 3 == 2) {
        xml += "<c r=\"" + ref + "\" t=\"s\"><v>" + std::to_string(v % 5000) + "</v></c>";
      } else if (c % 3 == 1) {
        xml += "<c r=\"" + ref + "\" s=\"1\"><v>" + std::to_string(40000 + v % 9000) + ".75</v></c>";
      } else {
        xml += "<c r=\"" + ref + "\"><v>" + std::to_string(v) + "." + std::to_string(r % 97) + "</v></c>";
      }
    }
    xml += "</row>";
  }
  return xml + "</sheetData></worksheet>";
}

// The workbook, written once into the temporary folder and removed at exit.
struct BenchBook {
  fs::path path = fs::temp_directory_path() / "tabulon-archive-bench.xlsx";
  // The uncompressed size, which every full read of the entry must reach.
  int64_t inflated = 0;
  BenchBook() {
    const std::string xml = worksheetXml();
    inflated = static_cast<int64_t>(xml.size());
    testutil::XlsxFixture::write(path, {{kEntry, xml}});
  }
  ~BenchBook() {
    std::error_code ec;
    fs::remove(path, ec);
  }
};

// A function-local static, so the workbook is built on first use, before any timed loop, and
// removed by its destructor at exit.
const BenchBook& book() {
  static const BenchBook b;
  return b;
}

void inflateEntry(benchmark::State& state, InflateEngine engine) {
  const BenchBook& b = book();
  const auto chunk = static_cast<int32_t>(state.range(0));
  std::vector<char> buffer(static_cast<size_t>(chunk));
  tabulon::ArchiveReader archive;
  if (!archive.open(b.path.string(), {engine})) {
    state.SkipWithError("cannot open the workbook");
    return;
  }
  for (auto _ : state) {
    // The entry is reopened in each iteration so that each timing covers one whole inflate from
    // the start of the entry.
    std::unique_ptr<tabulon::ArchiveEntryStream> entry = tabulon::openEntryStream(archive, kEntry);
    int64_t total = 0;
    // Reads continue until read returns zero or less; the sum is then checked against the
    // uncompressed size.
    for (int32_t got; (got = entry->read(buffer.data(), chunk)) > 0;) total += got;
    if (total != b.inflated) state.SkipWithError("short read");
    benchmark::DoNotOptimize(total);
  }
  // Reported throughput counts uncompressed bytes: iterations times the entry's size.
  state.SetBytesProcessed(state.iterations() * b.inflated);
}

void BM_InflateIsal(benchmark::State& state) {
  if (!tabulon::isalInflateBuilt()) state.SkipWithError("built without ISA-L");
  inflateEntry(state, InflateEngine::isal);
}
void BM_InflateZlib(benchmark::State& state) { inflateEntry(state, InflateEngine::zlib); }

// The arguments 8 << 10 (8192) and 64 << 10 (65536) reach inflateEntry as state.range(0), the
// chunk size of each read.
BENCHMARK(BM_InflateIsal)->Arg(8 << 10)->Arg(64 << 10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InflateZlib)->Arg(8 << 10)->Arg(64 << 10)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

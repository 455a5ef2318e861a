// Throughput of the XML reader, and of the whole worksheet read on top of it,
// over worksheet-like documents held in memory.
#include <benchmark/benchmark.h>

#include <string>
#include <string_view>
#include <vector>

#include "textformats/xmlreader.h"
#include "workbook/worksheet.h"

namespace {

// About 50 MB of worksheet rows: <row> elements holding cells with r, s and
// t attributes and a <v> value, one cell per line as many writers emit them.
const std::string& worksheet() {
  static const std::string doc = [] {
    std::string d = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
                    "<worksheet xmlns=\"http://example.org/spreadsheetml/main\"><sheetData>\n";
    const char* const kTypes[] = {"n", "s", "str", "b"};
    for (int row = 1; d.size() < 50u * 1000 * 1000; ++row) {
      d += "<row r=\"" + std::to_string(row) + "\" spans=\"1:12\">\n";
      for (int col = 0; col < 12; ++col) {
        std::string ref = std::string(1, static_cast<char>('A' + col)) + std::to_string(row);
        d += "<c r=\"" + ref + "\" s=\"" + std::to_string(col % 7) + "\" t=\"" + kTypes[col % 4] + "\"><v>" +
             std::to_string(row * 37 + col * 1013) + "." + std::to_string(col) + "</v></c>\n";
      }
      d += "</row>\n";
    }
    d += "</sheetData></worksheet>\n";
    return d;
  }();
  return doc;
}

void BM_XmlReaderWorksheet(benchmark::State& state) {
  const std::string& doc = worksheet();
  int64_t events = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto stream = tabulon::openStringStream(doc);
    state.ResumeTiming();
    tabulon::XmlReader r;
    tabulon::openXmlReader(r, std::move(stream), "sheet1.xml", tabulon::reportWhitespace);
    size_t bytes = 0;
    do {
      tabulon::nextXmlEvent(r);
      bytes += r.a.size() + r.b.size();
      ++events;
    } while (r.kind != tabulon::xmlEof);
    benchmark::DoNotOptimize(bytes);
    tabulon::closeXmlReader(r);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(doc.size()));
  state.counters["events/s"] = benchmark::Counter(static_cast<double>(events), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_XmlReaderWorksheet)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// About 50 MB of a whole worksheet part as writers save it: a dimension, rows
// with r and spans, and per row ten cells in one line: plain numbers, shared
// strings (t="s"), dates and date-times by style 1, a percentage by style 2.
const std::string& sheetPart() {
  static const std::string doc = [] {
    std::string rows;
    int row = 1;
    for (; rows.size() < 50u * 1000 * 1000; ++row) {
      const std::string n = std::to_string(row);
      auto cell = [&](char col, const char* attrs, const std::string& v) {
        rows += "<c r=\"";
        rows += col;
        rows += n + "\"" + attrs + "><v>" + v + "</v></c>";
      };
      rows += "<row r=\"" + n + "\" spans=\"1:10\">";
      cell('A', "", n);
      cell('B', " s=\"3\"", std::to_string(row % 997) + "." + std::to_string(row % 100));
      cell('C', " t=\"s\"", std::to_string(row % 5000));
      cell('D', " s=\"1\"", std::to_string(40000 + row % 9000));
      cell('E', "", std::to_string((row * 7) % 1000));
      cell('F', " s=\"3\" t=\"s\"", std::to_string((row * 13) % 5000));
      cell('G', " s=\"1\"", std::to_string(40000 + row % 9000) + ".75");
      cell('H', " s=\"2\"", "0." + std::to_string(row % 100000));
      cell('I', " t=\"s\"", std::to_string((row * 31) % 5000));
      cell('J', " s=\"1\"", std::to_string(43000 + row % 2000));
      rows += "</row>\n";
    }
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
           "<worksheet xmlns=\"http://example.org/spreadsheetml/main\"><dimension ref=\"A1:J" +
           std::to_string(row - 1) + "\"/><sheetViews><sheetView workbookViewId=\"0\"/></sheetViews>"
           "<sheetData>" + rows + "</sheetData></worksheet>\n";
  }();
  return doc;
}

// Counts what the reader hands over, and nothing else.
class CountingSink : public tabulon::CellSink {
 public:
  void cell(tabulon::CellRef at, tabulon::SheetDataKind kind, std::string_view text) override {
    ++cells;
    sum += static_cast<size_t>(at.row) + static_cast<size_t>(at.col) + static_cast<size_t>(kind) +
           text.size();
  }
  int64_t cells = 0;
  size_t sum = 0;
};

// Argument 0: the scan of rows and cells (the default); 1: the events only.
void BM_ReadSheet(benchmark::State& state) {
  const std::string& doc = sheetPart();
  const tabulon::SheetReadOptions options{state.range(0) == 0 ? tabulon::SheetReadPath::scan
                                                              : tabulon::SheetReadPath::events};
  // General, a date, a percentage and a number with decimals.
  const std::vector<std::string> styles = {"general", "mm-dd-yy", "0%", "0.00"};
  int64_t cells = 0;
  for (auto _ : state) {
    state.PauseTiming();
    tabulon::PartInput input("xl/worksheets/sheet1.xml", tabulon::openStringStream(doc),
                             static_cast<int64_t>(doc.size()));
    state.ResumeTiming();
    CountingSink sink;
    tabulon::readSheet(std::move(input), styles, false, sink, options);
    benchmark::DoNotOptimize(sink.sum);
    cells += sink.cells;
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(doc.size()));
  state.counters["cells/s"] = benchmark::Counter(static_cast<double>(cells), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ReadSheet)->ArgName("events")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)
    ->MinTime(3.0);

}  // namespace

BENCHMARK_MAIN();

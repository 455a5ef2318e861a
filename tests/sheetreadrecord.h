// One read of a worksheet's XML written down as text (the sink's calls, the
// extent or the error), for tests and fuzzers that hold the scan and the
// events to each other.
#ifndef TABULON_TESTS_SHEETREADRECORD_H_
#define TABULON_TESTS_SHEETREADRECORD_H_

#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "textformats/errors.h"
#include "textformats/stream.h"
#include "workbook/worksheet.h"

namespace sheetreadrecord {

// Every call a sink gets, as text.
class RecordingSink : public tabulon::CellSink {
 public:
  void declared(tabulon::CellRef first, int32_t rows, int32_t cols) override {
    calls << "declared " << first.row << ',' << first.col << ' ' << rows << 'x' << cols << '\n';
  }
  void cell(tabulon::CellRef at, tabulon::SheetDataKind kind, std::string_view text) override {
    calls << at.row << ',' << at.col << ' ' << static_cast<int>(kind) << " [" << text << "]\n";
  }
  std::ostringstream calls;
};

// The calls, the extent and the error of reading xml the given way.
inline std::string readRecorded(const std::string& xml, const std::vector<std::string>& styles,
                                tabulon::SheetReadPath path) {
  RecordingSink sink;
  std::ostringstream out;
  try {
    const tabulon::SheetExtent e =
        tabulon::readSheet(tabulon::PartInput("sheet1.xml", tabulon::openStringStream(xml)), styles,
                           false, sink, tabulon::SheetReadOptions{path});
    out << "extent " << e.first.row << ',' << e.first.col << ' ' << e.rows << 'x' << e.cols << ' '
        << e.anyCell << ' ' << e.lastCell.row << ',' << e.lastCell.col << '\n';
  } catch (const tabulon::Error& error) {
    out << "error " << error.kind() << ": " << error.what() << '\n';
  }
  return sink.calls.str() + out.str();
}

}  // namespace sheetreadrecord

#endif  // TABULON_TESTS_SHEETREADRECORD_H_

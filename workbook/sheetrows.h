// A worksheet's rows, laid out one after the other as its cells are read, so
// that a sheet of any length is passed on in the memory of its widest row.
#ifndef TABULON_WORKBOOK_SHEETROWS_H_
#define TABULON_WORKBOOK_SHEETROWS_H_

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "workbook/sheet.h"
#include "workbook/worksheet.h"

namespace tabulon {

// What a sheet's text is made of, known before its first row.
struct SheetShape {
  int32_t rows = 0;
  int32_t cols = 0;
  CellRef first;           // the extent's top-left cell (0, 0 for an empty sheet)
  int64_t partBytes = -1;  // the worksheet part's size; 0 without a part, -1 unknown
};

// Receives the rows of one sheet, as the table a whole read would build
// holds them (later cells at a place replace earlier ones, cell texts as
// toCellText gives them): begin, then for each of the rows its non-empty
// cells in column order and rowEnd, then end. The places a row does not name
// are empty. A sheet may be begun again after discard: what came before is
// void.
class SheetRowSink {
 public:
  virtual ~SheetRowSink() = default;
  virtual void begin(const SheetShape& shape) = 0;
  // The cell in column col (from 0) of the current row; col grows within a
  // row. The view is valid during the call.
  virtual void cell(int32_t col, std::string_view text) = 0;
  virtual void rowEnd() = 0;
  virtual void end() = 0;
  virtual void discard() = 0;
};

// Lays out the cells of one worksheet read by readSheet as rows for a sink,
// in one forward pass and in constant memory: it needs the extent before the
// first cell (the part's declared dimension, or one given by useExtent) and
// cells in the order of their places, never going back within the extent or
// leaving it. When they do, the rows are abandoned (the sink is told to
// discard them) and the sheet must be laid out another way.
// An error of the sink ends the sink's part: nothing more goes to the sink,
// while the reading goes on; the sink keeps its own error. A cell text that
// toCellText refuses is kept as well (textError): a whole read reports it
// only after the part has been read.
class RowAssembler : public CellSink {
 public:
  RowAssembler(SheetRowSink& sink, const SharedStrings& shared, int64_t partBytes);

  // Lays the rows out in rows x cols from first, whatever the part declares.
  void useExtent(CellRef first, int32_t rows, int32_t cols);

  void declared(CellRef first, int32_t rows, int32_t cols) override;
  void cell(CellRef at, SheetDataKind kind, std::string_view text) override;

  // After the part was read whole, with the extent readSheet returned: the
  // remaining rows, then end. Returns false when the rows were abandoned.
  bool finish(const SheetExtent& extent);

  bool abandoned() const { return abandoned_; }
  std::exception_ptr textError() const { return textError_; }

 private:
  void begin(CellRef first, int32_t rows, int32_t cols);
  void abandon();
  void endRowsBefore(int32_t row);
  template <typename Call>
  void toSink(Call&& call);

  SheetRowSink& sink_;
  const SharedStrings& shared_;
  const int64_t partBytes_;
  bool given_ = false;  // the extent came from useExtent
  bool begun_ = false;
  bool abandoned_ = false;
  CellRef first_;
  int32_t rows_ = 0, cols_ = 0;
  int32_t row_ = 0;       // the current row, from 0
  int32_t lastCol_ = -1;  // the column of the current row's last cell
  std::exception_ptr textError_;
  bool sinkFailed_ = false;
};

}  // namespace tabulon

#endif  // TABULON_WORKBOOK_SHEETROWS_H_

/*
 * Turns the cells readSheet reports into ordered rows for a SheetRowSink, in one pass. begin fixes
 * the extent, taken from useExtent or else from the declared dimension. Each cell is placed
 * relative to the extent's top-left corner, and the rows passed over are closed. finish closes the
 * remaining rows once the extent that readSheet returned matches. A cell that goes back or leaves
 * the extent abandons the layout and tells the sink to discard. A sink exception only stops
 * further sink calls, and the first refused cell text is held for the caller.
 */
#include "workbook/sheetrows.h"

#include "textformats/errors.h"

namespace tabulon {

RowAssembler::RowAssembler(SheetRowSink& sink, const SharedStrings& shared, int64_t partBytes)
    : sink_(sink), shared_(shared), partBytes_(partBytes) {}

// Once the sink has thrown, nothing more is sent to it, but the caller's reading goes on.
template <typename Call>
void RowAssembler::toSink(Call&& call) {
  if (sinkFailed_) return;
  try {
    call();
  } catch (...) {
    sinkFailed_ = true;
  }
}

// given_ makes the later declared call a no-op, so a declared dimension cannot restart this
// layout.
void RowAssembler::useExtent(CellRef first, int32_t rows, int32_t cols) {
  given_ = true;
  begin(first, rows, cols);
}

void RowAssembler::declared(CellRef first, int32_t rows, int32_t cols) {
  if (!given_) begin(first, rows, cols);
}

void RowAssembler::begin(CellRef first, int32_t rows, int32_t cols) {
  first_ = first;
  rows_ = rows;
  cols_ = cols;
  row_ = 0;
  lastCol_ = -1;
  begun_ = true;
  SheetShape shape;
  shape.rows = rows;
  shape.cols = cols;
  shape.first = first;
  shape.partBytes = partBytes_;
  toSink([&] { sink_.begin(shape); });
}

void RowAssembler::abandon() {
  abandoned_ = true;
  textError_ = nullptr;  // the sheet is laid out again, which finds it again
  if (begun_) toSink([&] { sink_.discard(); });
}

void RowAssembler::cell(CellRef at, SheetDataKind kind, std::string_view text) {
  if (abandoned_) return;
  if (!begun_) return abandon();  // no extent to lay the rows out in yet
  // The places are computed in 64 bits, so subtracting corners near the int32 limits cannot
  // overflow.
  const int64_t r = int64_t{at.row} - first_.row;
  const int64_t c = int64_t{at.col} - first_.col;
  // A row below row_ has already been closed for the sink. For example, with first_ B2 and 3 x 2
  // cells, D3 gives c = 2 >= cols_ and abandons.
  if (r < row_ || r >= rows_ || c < 0 || c >= cols_) return abandon();
  if (r > row_) {
    // While a text error is held, no rowEnd goes out, but row_ still advances so that later cells
    // are still checked for order.
    if (!textError_) endRowsBefore(static_cast<int32_t>(r));
    row_ = static_cast<int32_t>(r);
    lastCol_ = -1;
  }
  // A place named again, or a column going back, might replace a cell
  // already passed on.
  if (c <= lastCol_) return abandon();
  lastCol_ = static_cast<int32_t>(c);
  // The order check above still runs after a text error, so a later misplaced cell abandons the
  // layout and clears the error.
  if (textError_) return;
  std::string_view shown;
  try {
    shown = toCellText(kind, text, shared_);
  } catch (const Error&) {
    textError_ = std::current_exception();
    return;
  }
  // Empty texts are not sent, because a place a row does not name is empty for the sink.
  if (!shown.empty()) toSink([&] { sink_.cell(static_cast<int32_t>(c), shown); });
}

// Emits one rowEnd per row from row_ up to row - 1, including rows without cells. For example,
// row_ 0 and a cell in row 3 give three rowEnds.
void RowAssembler::endRowsBefore(int32_t row) {
  for (; row_ < row; ++row_) toSink([&] { sink_.rowEnd(); });
  lastCol_ = -1;
}

bool RowAssembler::finish(const SheetExtent& extent) {
  if (abandoned_) return false;
  // Without a begun extent, only an empty sheet can be laid out; it still gets begin and end.
  if (!begun_) {
    if (extent.rows != 0) {
      abandon();
      return false;
    }
    begin(CellRef(), 0, 0);
  } else if (extent.rows != 0 &&
             (extent.rows != rows_ || extent.cols != cols_ || extent.first.row != first_.row ||
              extent.first.col != first_.col)) {
    abandon();
    return false;
  }
  // The rows are not abandoned, but end is withheld; the caller reads textError and reports it.
  if (textError_) return true;
  endRowsBefore(rows_);
  toSink([&] { sink_.end(); });
  return true;
}

}  // namespace tabulon

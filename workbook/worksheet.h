// Worksheet parts: the extent of a sheet and its cells, each typed by its
// type attribute or by the number format of its style, with serial dates and
// times already turned into text.
#ifndef TABULON_WORKBOOK_WORKSHEET_H_
#define TABULON_WORKBOOK_WORKSHEET_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "workbook/partreader.h"
#include "workbook/sheet.h"

namespace tabulon {

// A cell's place, both counted from 1.
struct CellRef {
  int32_t row = 0;
  int32_t col = 0;
};

// Receives the cells of a worksheet part as they are read, in document order.
class CellSink {
 public:
  virtual ~CellSink() = default;
  // The range the part's dimension declares, before its first cell: rows x
  // cols cells from first. Called at most once, and only for a dimension
  // naming a range of at most 2^31 - 1 cells; the cells may still lie
  // outside it.
  virtual void declared(CellRef first, int32_t rows, int32_t cols) {
    (void)first, (void)rows, (void)cols;
  }
  // One cell at its place, with its kind and the field toCellText reads
  // (the cached result of a Formula cell). The view is valid during the call.
  virtual void cell(CellRef at, SheetDataKind kind, std::string_view text) = 0;
  // True for a sink that turns serial dates into text itself, on a thread
  // other than the reading one: a Date cell whose serial has been read then
  // comes to dateCell, never to cell.
  virtual bool showsDates() const { return false; }
  // A Date cell as wall-clock seconds (serialWallSeconds); its text is what
  // formatWallSeconds makes of them.
  virtual void dateCell(CellRef at, int64_t wallSeconds) { (void)at, (void)wallSeconds; }
};

// What a whole worksheet part spans: the bounding box of the declared
// dimension and the cells read (without a dimension, of the cells; a
// single-reference dimension such as A1 counts only when a cell is read).
// rows and cols are 0 for an empty sheet.
struct SheetExtent {
  CellRef first;  // the top-left cell
  int32_t rows = 0;
  int32_t cols = 0;
  bool anyCell = false;
  CellRef lastCell;  // the cell read last, when anyCell
};

// How readSheet reads the rows and cells of a part. Both ways give the same
// calls, extent and errors; events is the plain one the scan is checked against.
enum class SheetReadPath : uint8_t {
  scan,    // rows and cells of the common shape read straight from the XML reader's window
  events,  // every token through the XML reader's events
};

// The local zone's offsets from UTC already looked up, by wall-clock day: a
// day the zone keeps one offset through has it all day, and only the days
// near a change are asked second by second. Asking the platform costs more
// than reading a date, and the sheets of one workbook share their days. The
// zone is loaded (loadLocalZone) at the first date. One thread at a time.
class LocalOffsets {
 public:
  int32_t offsetAt(int64_t wallSeconds);

 private:
  static constexpr size_t kFirstSlots = 256;
  static constexpr size_t kMaxSlots = 16384;
  struct Slot {
    int64_t day = 0;
    int32_t offset = 0;
    bool steady = false;
    bool used = false;
  };
  Slot& slotOf(int64_t day) { return slots_[static_cast<size_t>(day) & (slots_.size() - 1)]; }
  std::vector<Slot> slots_;
  size_t misses_ = 0;
};

struct SheetReadOptions {
  SheetReadPath path = SheetReadPath::scan;
  // Shared by the sheets of one read; nullptr: the sheet has its own.
  LocalOffsets* offsets = nullptr;
};

// Reads the worksheet part from input, handing its cells to sink, and returns
// its extent. styles is the style list of the workbook (parseStyles); an
// empty list makes every styled number General. A dimension whose range
// holds more than 2^31 - 1 cells is left out.
// Throws IOError "Unable to read file: " + path when the part cannot be
// opened; UnKnownSheetDataKindError "unsupport sheet data kind" for an unknown
// t; ValueError "invalid integer: " for a bad style index, row number or date
// serial, "invalid float: " for a bad time value, "invalid cell reference: "
// for a malformed r; IndexError for a style index outside a non-empty style
// list; RangeError for a negative time or a dimension whose end lies before
// its start; OverflowError when the extent's rows * cols does not fit 32
// bits; and whatever sink throws.
SheetExtent readSheet(PartInput input, const std::vector<std::string>& styles, bool date1904,
                      CellSink& sink, const SheetReadOptions& options = {});

// The result of reading one worksheet whole: its extent and the cells
// present, placed relative to startRef.
struct SheetCells {
  int32_t rows = 0;
  int32_t cols = 0;
  std::string startRef;  // top-left cell of the extent, "B2"; "" for an empty sheet
  bool date1904 = false;
  CellList cells;
};

// Reads the worksheet part at path whole, with readSheet's rules and errors.
// With trimTrailing, rows is cut to the whole rows up to the cell read last
// (an empty sheet stays 0 x 0).
SheetCells parseSheet(const std::string& path, const std::vector<std::string>& styles,
                      bool date1904, bool trimTrailing);
// The same from input; its sizeHint only sizes the first reservation.
SheetCells parseSheet(PartInput input, const std::vector<std::string>& styles, bool date1904,
                      bool trimTrailing);

// The kind of a cell's t attribute: "b" Boolean, "d" Date, "e" Error,
// "inlineStr" InlineStr, "n" Num, "s" SharedString, "str" Formula (exact
// case). Throws UnKnownSheetDataKindError "unsupport sheet data kind" otherwise.
SheetDataKind parseDataKind(std::string_view t);

// The column number of a run of letters A-Z, bijective base 26: A 1, Z 26,
// AA 27, XFD 16384; "" 0. Throws OverflowError past 32 bits.
int32_t columnNumber(std::string_view letters);

// The letters of a column number from 1 ("A"); "" for 0.
std::string columnLetters(int32_t col);

// Reads a reference such as B3 (upper-case letters, then a row from 1).
// Throws ValueError "invalid cell reference: " + text otherwise,
// OverflowError for a column past 32 bits.
CellRef parseCellRef(std::string_view text);

// The text of a serial date, "yyyy-MM-ddTHH:mm:ss+hh:mm": the day count from
// 1899-12-30 (1904-01-01 with date1904) by calendar arithmetic, the fraction
// of a day rounded to the nearest second, then the local zone's offset at
// that wall time (for a wall time that a clock change repeats or skips, the
// offset in force just before the change). Throws ValueError "invalid
// integer: " + the text before the first "." when the serial is not a number.
std::string serialDateText(std::string_view serial, bool date1904);

// The two steps of serialDateText: the wall-clock seconds since 1970-01-01
// of a serial, with its ValueError; then their text with the local zone's
// offset, which cannot fail.
int64_t serialWallSeconds(std::string_view serial, bool date1904);
void formatWallSeconds(int64_t wallSeconds, LocalOffsets& offsets, std::string& out);

// The time of day of a serial time, "HH:mm:ss", rounded to the nearest second;
// whole days are dropped. Throws ValueError "invalid float: " + text, and
// RangeError "value out of range: " + text for a negative or infinite value.
std::string serialTimeText(std::string_view value);

}  // namespace tabulon

#endif  // TABULON_WORKBOOK_WORKSHEET_H_

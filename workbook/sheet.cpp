/*
 * Builds a dense SheetTable from the cells read out of a sheet. CellList keeps cells as (row, col,
 * kind, text end) entries with all their texts in one buffer. placementOrder puts the cells into
 * row-major order, keeping one per position. initSheetTable turns each cell into display text with
 * toCellText and writes the texts row by row into CellTexts, filling gaps with empty texts.
 * Shared-string cells are resolved through a SharedStrings lookup. Total text is capped at
 * INT32_MAX bytes, so the 32-bit end offsets in both buffers cannot overflow.
 */
#include "workbook/sheet.h"

#include <algorithm>
#include <limits>

#include "textformats/errors.h"
#include "textformats/memory.h"
#include "textformats/numbers.h"

namespace tabulon {

namespace {

constexpr size_t kMaxTextBytes = std::numeric_limits<int32_t>::max();

[[noreturn]] void tooMuchText() {
  throw RangeError("sheet too large: more than " + std::to_string(kMaxTextBytes) +
                   " bytes of cell text");
}

// The field toCellText reads for a dense cell.
std::string_view shownField(const SheetData& cell) {
  // An error cell yields an empty field, so none of its value reaches the text.
  return cell.kind == SheetDataKind::Error ? std::string_view() : std::string_view(cell.value);
}

// Indices of the cells of `cells` that lie inside rows x cols, ordered by
// position, keeping only the last cell (in document order) of each position.
// Empty when the list is already in that form and can be walked as it is.
std::vector<int32_t> placementOrder(const CellList& cells, int32_t rows, int32_t cols,
                                    bool& direct) {
  auto inside = [&](const CellList::Entry& e) {
    return e.row >= 0 && e.row < rows && e.col >= 0 && e.col < cols;
  };
  auto position = [&](const CellList::Entry& e) { return int64_t{e.row} * cols + e.col; };
  direct = true;
  // Starts at -1 so that a first cell at position 0 passes the check.
  int64_t previous = -1;
  for (int32_t i = 0; i < cells.size(); ++i) {
    // Positions that are all inside the extent and strictly increasing are already sorted and free
    // of duplicates, so the walk can skip sorting. Positions use int64 because row*cols can exceed
    // int32.
    if (!inside(cells[i]) || position(cells[i]) <= previous) {
      direct = false;
      break;
    }
    previous = position(cells[i]);
  }
  std::vector<int32_t> order;
  if (direct) return order;
  for (int32_t i = 0; i < cells.size(); ++i) {
    if (inside(cells[i])) order.push_back(i);
  }
  // A stable sort keeps cells at one position in document order. For example, positions 5,3,5 at
  // indices 0,1,2 sort to [1,0,2], and the pass below keeps [1,2].
  std::stable_sort(order.begin(), order.end(), [&](int32_t x, int32_t y) {
    return position(cells[x]) < position(cells[y]);
  });
  // Of several cells at one position the one read last wins.
  size_t kept = 0;
  for (size_t k = 0; k < order.size(); ++k) {
    // An entry is dropped when the next one has the same position, so each run keeps only its
    // last, most recently read cell.
    if (k + 1 < order.size() && position(cells[order[k]]) == position(cells[order[k + 1]])) {
      continue;
    }
    order[kept++] = order[k];
  }
  order.resize(kept);
  return order;
}

}  // namespace

std::string_view toCellText(SheetDataKind kind, std::string_view field,
                            const std::vector<std::string>& shared) {
  return toCellText(kind, field, SharedStringVector(shared));
}

std::string_view toCellText(SheetDataKind kind, std::string_view field,
                            const SharedStrings& shared) {
  switch (kind) {
    case SheetDataKind::Initial:
    case SheetDataKind::Error:
      return {};
    case SheetDataKind::Boolean:
      return parseBool(field) ? "true" : "false";
    case SheetDataKind::SharedString: {
      const int32_t index = parseInt32(field);
      // A negative index never reaches find. A store's find may wait until the item is published
      // or the parse has ended.
      const std::string* text = index < 0 ? nullptr : shared.find(static_cast<size_t>(index));
      // The reported size is the count published so far, which for a store may still grow.
      if (text == nullptr) throw indexOutOfRange(index, static_cast<long long>(shared.size()));
      return *text;
    }
    case SheetDataKind::Date:
    case SheetDataKind::Time:
    case SheetDataKind::InlineStr:
    case SheetDataKind::Num:
    case SheetDataKind::Formula:
      // Returns a view of the caller's field, so the field's storage must outlive the result.
      return field;
  }
  return {};
}

std::string_view toCellText(const SheetData& cell, const std::vector<std::string>& shared) {
  return toCellText(cell.kind, shownField(cell), shared);
}

void CellList::reserve(size_t cells, size_t textBytes) {
  entries_.reserve(cells);
  texts_.reserve(textBytes);
  // Called after reserve so that it sees the buffers' reserved addresses and capacities.
  preferLargePages(entries_.data(), entries_.capacity() * sizeof(Entry));
  preferLargePages(texts_.data(), texts_.capacity());
}

void CellTexts::reserve(size_t cells, size_t textBytes) {
  ends_.reserve(cells);
  bytes_.reserve(textBytes);
  preferLargePages(ends_.data(), ends_.capacity() * sizeof(uint32_t));
  preferLargePages(bytes_.data(), bytes_.capacity());
}

void CellList::add(int32_t row, int32_t col, SheetDataKind kind, std::string_view text) {
  // Entry indices are int32 in text, truncate and size.
  if (entries_.size() >= static_cast<size_t>(INT32_MAX)) {
    throw RangeError("sheet too large: more than " + std::to_string(INT32_MAX) + " cells");
  }
  if (texts_.size() + text.size() > kMaxTextBytes) tooMuchText();
  texts_.append(text);
  // textEnd is the running end offset: adding "ab", "", "c" gives 2, 2, 3.
  entries_.push_back({row, col, static_cast<uint32_t>(texts_.size()), kind});
}

std::string_view CellList::text(int32_t i) const {
  // Begins where the previous entry ends: with ends 2, 2, 3, text(1) is the empty span [2,2).
  uint32_t begin = i == 0 ? 0 : entries_[static_cast<size_t>(i) - 1].textEnd;
  return std::string_view(texts_).substr(begin, entries_[static_cast<size_t>(i)].textEnd - begin);
}

void CellList::shift(int32_t dRow, int32_t dCol) {
  // There is no range check here; cells shifted outside the extent are dropped later by
  // placementOrder.
  for (Entry& e : entries_) {
    e.row += dRow;
    e.col += dCol;
  }
}

void CellList::truncate(int32_t n) {
  // A negative n or one at or past size leaves the list unchanged.
  if (n < 0 || n >= size()) return;
  texts_.resize(n == 0 ? 0 : entries_[static_cast<size_t>(n) - 1].textEnd);
  entries_.resize(static_cast<size_t>(n));
}

void CellTexts::push_back(std::string_view text) {
  if (bytes_.size() + text.size() > kMaxTextBytes) tooMuchText();
  bytes_.append(text);
  ends_.push_back(static_cast<uint32_t>(bytes_.size()));
}

SheetTable initSheetTable(int32_t rows, int32_t cols, const CellList& cells,
                          const std::vector<std::string>& shared, bool header, bool skipHeaders) {
  return initSheetTable(rows, cols, cells, SharedStringVector(shared), header, skipHeaders);
}

SheetTable initSheetTable(int32_t rows, int32_t cols, const CellList& cells,
                          const SharedStrings& shared, bool header, bool skipHeaders) {
  if (rows < 0 || cols < 0) {
    throw RangeError("invalid sheet extent: " + std::to_string(rows) + " rows x " +
                     std::to_string(cols) + " columns");
  }
  checkedMul(rows, cols);

  SheetTable table;
  // Row 0 is dropped only when rows > 0, so rows - firstRow never goes negative.
  const int32_t firstRow = skipHeaders && rows > 0 ? 1 : 0;
  table.shape = {rows - firstRow, cols};
  table.header = skipHeaders ? false : header;
  table.colType.assign(static_cast<size_t>(cols), SheetDataKind::Initial);
  // The column kinds come from the first data row: the row after the header.
  const int32_t typeRow = header || skipHeaders ? 1 : 0;

  bool direct = false;
  const std::vector<int32_t> order = placementOrder(cells, rows, cols, direct);
  const int32_t count = direct ? cells.size() : static_cast<int32_t>(order.size());
  const size_t total = static_cast<size_t>(rows - firstRow) * static_cast<size_t>(cols);
  // Sizing the text buffer once spares the copies and page faults of growing it.
  size_t textBytes = 0;
  // The first pass visits the same cells as the filling pass, so every toCellText runs twice,
  // including each shared-string lookup.
  for (int32_t k = 0; k < count; ++k) {
    const int32_t i = direct ? k : order[static_cast<size_t>(k)];
    if (int64_t{cells[i].row} >= firstRow) {
      textBytes += toCellText(cells[i].kind, cells.text(i), shared).size();
    }
  }
  // If the sum exceeds the cap, push_back throws once the text actually grows past it.
  table.data.reserve(total, std::min(textBytes, kMaxTextBytes));
  const int64_t start = int64_t{firstRow} * cols;
  int64_t next = start;  // the next position of data to fill
  for (int32_t k = 0; k < count; ++k) {
    const int32_t i = direct ? k : order[static_cast<size_t>(k)];
    const CellList::Entry& e = cells[i];
    const int64_t position = int64_t{e.row} * cols + e.col;
    // Skips row-0 cells when headers are skipped.
    if (position < start) continue;
    // Example: rows 2, cols 3, skipHeaders, with cells at (0,1) and (1,2). Here start is 3 and
    // (0,1) is skipped. (1,2) is at position 5, so two empties are added before it, and next
    // becomes 6.
    table.data.appendEmpty(static_cast<size_t>(position - next));
    table.data.push_back(toCellText(e.kind, cells.text(i), shared));
    next = position + 1;
    // The last placed cell in typeRow sets its column's kind; a column with no cell in that row
    // stays Initial.
    if (e.row == typeRow) table.colType[static_cast<size_t>(e.col)] = e.kind;
  }
  // Trailing empties bring the table to total texts; in the example, 3 + 3 - 6 = 0.
  table.data.appendEmpty(static_cast<size_t>(start + static_cast<int64_t>(total) - next));
  return table;
}

SheetTable initSheetTable(int32_t rows, int32_t cols, const std::vector<SheetData>& cells,
                          const std::vector<std::string>& shared, bool header, bool skipHeaders) {
  CellList list;
  // When rows or cols is 0, used is 0, so i / cols never divides by zero. Cells past rows*cols are
  // ignored.
  const int64_t positions = rows > 0 && cols > 0 ? int64_t{rows} * cols : 0;
  const int64_t used = std::min<int64_t>(positions, static_cast<int64_t>(cells.size()));
  for (int64_t i = 0; i < used; ++i) {
    const SheetData& cell = cells[static_cast<size_t>(i)];
    // Initial cells are left out, and their positions become empty texts through appendEmpty.
    if (cell.kind == SheetDataKind::Initial) continue;
    list.add(static_cast<int32_t>(i / cols), static_cast<int32_t>(i % cols), cell.kind,
             shownField(cell));
  }
  return initSheetTable(rows, cols, list, shared, header, skipHeaders);
}

}  // namespace tabulon

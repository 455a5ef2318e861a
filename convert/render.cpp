#include "convert/render.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include <unistr.h>
#include <uniwidth.h>

#include "textformats/errors.h"
#include "textformats/numbers.h"

namespace tabulon {

namespace {

bool isContinuationByte(unsigned char c) { return (c & 0xC0) == 0x80; }

const uint8_t* bytesOf(std::string_view text) {
  return reinterpret_cast<const uint8_t*>(text.data());
}

// How many of text's first width bytes a field takes when text is longer
// and its byte at width continues a character: width, or less when a valid
// UTF-8 character starts before byte width and ends after it. Only the (at
// most three) bytes before width are looked at.
size_t byteCut(std::string_view text, size_t width) {
  for (size_t start = width; start > 0 && width - start < 3;) {
    --start;
    if (isContinuationByte(static_cast<unsigned char>(text[start]))) continue;
    int length = u8_mblen(bytesOf(text) + start, text.size() - start);
    return length > 0 && start + static_cast<size_t>(length) > width ? start : width;
  }
  return width;
}

// How many bytes of text a field of width bytes takes: the whole text when
// it fits, else its whole characters that fit (the rest of the field is
// blanks). appendField and appendRowLine both cut with it.
inline size_t bytesTaken(std::string_view text, size_t width) {
  if (text.size() <= width) return text.size();
  return isContinuationByte(static_cast<unsigned char>(text[width])) ? byteCut(text, width) : width;
}

// The display columns of the character uc. Control characters (NUL
// included), which have no width of their own, count 1, like the
// replacement character an invalid sequence stands for, so that every
// character but the zero-width ones takes room.
size_t displayColumns(ucs4_t uc) {
  if (uc < 0x20 || (uc >= 0x7F && uc < 0xA0)) return 1;
  int columns = uc_width(uc, "UTF-8");
  return columns < 0 ? 1 : static_cast<size_t>(columns);
}

void appendColumnsField(std::string& out, std::string_view text, size_t width) {
  size_t used = 0;  // columns
  size_t pos = 0;   // bytes
  while (pos < text.size()) {
    const auto c = static_cast<unsigned char>(text[pos]);
    if (c >= 0x20 && c < 0x7F) {  // printable ASCII: one column, one byte
      if (used == width) break;
      ++used;
      ++pos;
      continue;
    }
    ucs4_t uc;
    // An invalid sequence gives U+FFFD and the length of its longest
    // invalid start (at least 1).
    int length = u8_mbtouc(&uc, bytesOf(text) + pos, text.size() - pos);
    size_t columns = displayColumns(uc);
    if (columns > width - used) break;
    used += columns;
    pos += static_cast<size_t>(length);
  }
  out.append(text.data(), pos);
  out.append(width - used, ' ');
}

void checkWidth(int32_t width) {
  if (width < 0) throw RangeError("value out of range: " + std::to_string(width));
}

void appendRule(std::string& out, int32_t cols, int32_t width) {
  for (int32_t j = 0; j < cols; ++j) {
    out += '+';
    out.append(static_cast<size_t>(width), '-');
  }
  out += "+\n";
}

// The exact byte size of the rendered text when widths count bytes (a lower
// bound when they count display columns, where a field may take more bytes
// than columns), so that it is built in one allocation. Sizes are int32 like
// every other size here: a text that would exceed that (an absurd width in
// the configuration file, say) is an OverflowError instead of an attempt to
// allocate gigabytes, or to write them.
int32_t renderedSize(int32_t rows, int32_t cols, int32_t width, bool header) {
  int32_t lineBytes = checkedAdd(checkedMul(cols, checkedAdd(width, 1)), 2);  // rule or row line
  int32_t lines = checkedAdd(rows, header && rows >= 1 ? 3 : 2);
  return checkedMul(lines, lineBytes);
}

// The bytes of one rule or row line (after renderedSize accepted the table).
size_t lineBytes(int32_t cols, size_t width) {
  return static_cast<size_t>(std::max(cols, 0)) * (width + 1) + 2;
}

// The width of each field of table: width, checked, or 0 for a table without
// columns (where a negative width is no error).
size_t fieldWidth(const SheetTable& table, int32_t width) {
  if (table.shape.second < 1) return 0;
  checkWidth(width);
  return static_cast<size_t>(width);
}

}  // namespace

int64_t sheetTextBytes(int32_t rows, int32_t cols, int32_t width, bool header) {
  const int64_t lines = int64_t{rows} + (header && rows >= 1 ? 3 : 2);
  return lines * (int64_t{std::max(cols, 0)} * (int64_t{width} + 1) + 2);
}

namespace {

// Appends the text of table, line by line, to out, and calls flush(out)
// whenever out holds pieceBytes bytes or more at the end of a line except
// the last; flush may empty out.
template <typename Flush>
void renderLines(const SheetTable& table, size_t w, WidthUnit unit, std::string& out,
                 size_t pieceBytes, Flush&& flush) {
  const int32_t rows = table.shape.first;
  const int32_t cols = table.shape.second;
  std::string rule;
  appendRule(rule, cols, static_cast<int32_t>(w));
  out += rule;
  std::vector<std::string_view> cells(static_cast<size_t>(std::max(cols, 0)));
  for (int32_t i = 0; i < rows; ++i) {
    if (out.size() >= pieceBytes) flush(out);
    const size_t rowStart = static_cast<size_t>(i) * cells.size();
    for (size_t j = 0; j < cells.size(); ++j) cells[j] = table.data[rowStart + j];
    appendRowLine(out, cells.data(), cols, w, unit);
    if (i == 0 && table.header) {
      if (out.size() >= pieceBytes) flush(out);
      out += rule;
    }
  }
  if (out.size() >= pieceBytes) flush(out);
  out += rule;
}

}  // namespace

void appendField(std::string& out, std::string_view text, size_t width, WidthUnit unit) {
  if (unit == WidthUnit::bytes) {
    size_t n = bytesTaken(text, width);
    out.append(text.data(), n);
    out.append(width - n, ' ');
  } else {
    appendColumnsField(out, text, width);
  }
}

void appendRowLine(std::string& out, const std::string_view* cells, int32_t cols, size_t width,
                   WidthUnit unit) {
  if (unit == WidthUnit::bytes) {
    // The line's length is known: blanks first, then the texts and bars
    // over them, without a size check per field.
    const size_t start = out.size();
    out.append(lineBytes(cols, width), ' ');
    char* p = out.data() + start;
    *p++ = '|';
    for (int32_t j = 0; j < cols; ++j) {
      std::string_view text = cells[j];
      if (size_t n = bytesTaken(text, width)) std::memcpy(p, text.data(), n);
      p += width;
      *p++ = '|';
    }
    *p = '\n';
    return;
  }
  out += '|';
  for (int32_t j = 0; j < cols; ++j) {
    appendColumnsField(out, cells[j], width);
    out += '|';
  }
  out += '\n';
}

std::string ruleLine(int32_t cols, int32_t width) {
  if (cols >= 1) checkWidth(width);
  std::string out;
  out.reserve(static_cast<size_t>(renderedSize(0, std::max(cols, 0), std::max(width, 0), false) / 2));
  appendRule(out, cols, width);
  return out;
}

std::string renderSheet(const SheetTable& table, int32_t width, WidthUnit unit) {
  const size_t w = fieldWidth(table, width);
  std::string out;
  out.reserve(static_cast<size_t>(
      renderedSize(table.shape.first, table.shape.second, static_cast<int32_t>(w), table.header)));
  renderLines(table, w, unit, out, SIZE_MAX, [](std::string&) {});
  return out;
}

void renderSheetTo(const SheetTable& table, int32_t width, WidthUnit unit, const TextSink& sink,
                   size_t pieceBytes) {
  const size_t w = fieldWidth(table, width);
  const size_t total = static_cast<size_t>(
      renderedSize(table.shape.first, table.shape.second, static_cast<int32_t>(w), table.header));
  std::string piece;
  piece.reserve(pieceBytes < total ? pieceBytes + lineBytes(table.shape.second, w) : total);
  renderLines(table, w, unit, piece, pieceBytes, [&sink](std::string& full) {
    sink(full);
    full.clear();
  });
  sink(piece);
}

void renderSheetTo(const SheetTable& table, int32_t width, const TextSink& sink,
                   size_t pieceBytes) {
  renderSheetTo(table, width, WidthUnit::bytes, sink, pieceBytes);
}

}  // namespace tabulon

// The framed fixed-width text of one sheet: every cell is a field of exactly
// `width` bytes (or display columns) between "|" bars, rows are framed by
// "+---+" rules.
//
//   +---+---+
//   |Nam|Age|
//   +---+---+      (only after the first row, and only when header is true)
//   |Al |7  |
//   +---+---+
//
// Widths count bytes by default: a field holds the whole UTF-8 characters of
// its text that fit and blanks after them, never part of a character. With
// WidthUnit::columns they count display columns instead (see appendField),
// so that the frame lines up on screen for any script. Lines end in a single
// "\n"; nothing is escaped, trimmed or aligned.
#ifndef TABULON_CONVERT_RENDER_H_
#define TABULON_CONVERT_RENDER_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "workbook/sheet.h"

namespace tabulon {

// What a cell width counts.
enum class WidthUnit {
  bytes,    // bytes of UTF-8
  columns,  // display columns, as a terminal shows the text
};

// Appends one cell field of text to out: the longest start of text that fits
// width units, then blanks up to exactly width units.
// - bytes: the field is width bytes. A UTF-8 character that would straddle
//   the end is left out whole (blanks take its place), so a cut never splits
//   a valid character; bytes that are not valid UTF-8 are copied as they are,
//   one position each.
// - columns: the field is width display columns, as a terminal shows it: East
//   Asian wide and fullwidth characters take 2, combining marks and other
//   zero-width characters 0 (those right after the last character that fits
//   still belong to it), everything else 1, control characters and each
//   invalid UTF-8 sequence (shown as one replacement character) included. A
//   character wider than the columns left is not cut but left out, with
//   everything after it.
// Widths come from libunistring's Unicode tables.
void appendField(std::string& out, std::string_view text, size_t width,
                 WidthUnit unit = WidthUnit::bytes);

// Appends one row line: "|", then for each of the cols cells its field
// (appendField) and "|", then "\n". cols <= 0 gives "|\n".
void appendRowLine(std::string& out, const std::string_view* cells, int32_t cols, size_t width,
                   WidthUnit unit = WidthUnit::bytes);

// One rule line for cols columns of width bytes each: cols times ("+" and
// width "-"), then "+" and "\n". cols <= 0 gives "+\n".
// Throws RangeError "value out of range: " + width when width < 0 and cols >= 1.
std::string ruleLine(int32_t cols, int32_t width);

// The whole text of table at width units per cell (bytes unless unit says
// otherwise): a rule, one line per row
// (with one more rule after the first row when table.header is true), and a
// closing rule; rows + 2 lines, or rows + 3 with a header and rows >= 1.
// Relies on table.data holding rows * cols texts, row-major.
// Throws RangeError "value out of range: " + width when width < 0 and the
// table has at least one column, before any text is built.
std::string renderSheet(const SheetTable& table, int32_t width,
                        WidthUnit unit = WidthUnit::bytes);

// Receives rendered text piece by piece, in order. The view is valid only
// during the call.
using TextSink = std::function<void(std::string_view piece)>;

// The byte size of the text of a table of rows x cols cells at width bytes
// per cell (width >= 0): rows + 2 lines, one more with a header and rows >= 1,
// each of cols * (width + 1) + 2 bytes. In display columns it is a lower
// bound: a field may take more bytes than columns, at most its text's bytes
// more.
int64_t sheetTextBytes(int32_t rows, int32_t cols, int32_t width, bool header);

// The size renderSheetTo aims its pieces at: 1 MiB.
inline constexpr size_t kRenderPieceBytes = size_t{1} << 20;

// The text renderSheet(table, width, unit) returns, handed to sink in pieces
// instead of built whole, so that a sheet of any size holds only about
// pieceBytes bytes of text at a time. A piece is made of whole lines and is
// cut at the first line end at or past pieceBytes bytes (so one long line is
// a piece of its own, and pieceBytes 0 gives one piece per line or rule);
// no piece is empty. Throws what renderSheet throws, before sink is first
// called, and whatever sink throws, which ends the rendering.
void renderSheetTo(const SheetTable& table, int32_t width, WidthUnit unit, const TextSink& sink,
                   size_t pieceBytes = kRenderPieceBytes);
// The same in bytes.
void renderSheetTo(const SheetTable& table, int32_t width, const TextSink& sink,
                   size_t pieceBytes = kRenderPieceBytes);

}  // namespace tabulon

#endif  // TABULON_CONVERT_RENDER_H_

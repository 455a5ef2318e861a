/*
 * Checks the fixed-width text of render.h against hand-built tables and texts. makeTable builds a
 * SheetTable from a shape, a header flag and row-major cells, and field returns one appendField
 * result on its own. Table-driven cases compare renderSheet's whole text, single fields in both
 * width units and row lines with exact expected strings. renderSheetTo's pieces must join back
 * into renderSheet's text, and errors are matched by kind and message through EXPECT_ERROR.
 */
#include "convert/render.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "testutil.h"

namespace tabulon {
namespace {

// Cells go into data in the given order with no check of their count; renderSheet relies on rows *
// cols of them, so each case supplies exactly that many.
SheetTable makeTable(int32_t rows, int32_t cols, const std::vector<std::string>& cells, bool header) {
  SheetTable t;
  t.shape = {rows, cols};
  t.header = header;
  for (const std::string& c : cells) t.data.push_back(c);
  return t;
}

// One row of the Layouts table: the table to build, the width and the exact text renderSheet must
// return.
struct RenderCase {
  const char* label;
  int32_t rows, cols;
  std::vector<std::string> cells;
  bool header;
  int32_t width;
  std::string expected;
};

TEST(RenderSheet, Layouts) {
  const std::string rule3x2 = "+---+---+\n";
  // In the first case, width 3 cuts "Name" to "Nam" and pads "Al" to "Al "; a 2-column rule is 2 *
  // (3 + 1) + 2 = 10 bytes. In the byte case, a 2-byte character fills the first field exactly,
  // and a 3-byte one gives way to two blanks.
  const RenderCase cases[] = {
      {"header row gets its own rule", 2, 2, {"Name", "Age", "Al", "7"}, true, 3,
       rule3x2 + "|Nam|Age|\n" + rule3x2 + "|Al |7  |\n" + rule3x2},
      {"no header, no inner rule", 2, 2, {"Name", "Age", "Al", "7"}, false, 3,
       rule3x2 + "|Nam|Age|\n|Al |7  |\n" + rule3x2},
      {"0 rows: two rules even with a header", 0, 2, {}, true, 3, rule3x2 + rule3x2},
      {"0 columns", 2, 0, {}, true, 3, "+\n|\n+\n|\n+\n"},
      {"0 columns, negative width is no error", 1, 0, {}, false, -4, "+\n|\n+\n"},
      {"width 0 ignores the cells", 1, 3, {"a", "", "ccc"}, false, 0, "++++\n||||\n++++\n"},
      {"empty cell is all blanks, exact fit not padded", 1, 2, {"", "abcd"}, false, 4,
       "+----+----+\n|    |abcd|\n+----+----+\n"},
      {"bytes, not characters: a straddling character gives way to blanks", 1, 2,
       {"\xc3\xa9t\xc3\xa9", "\xe2\x82\xac"}, false, 2,
       "+--+--+\n|\xc3\xa9|  |\n+--+--+\n"},
      {"frame characters and line feeds are copied as they are", 1, 2, {"a|b\nc", " +x "}, false, 5,
       "+-----+-----+\n|a|b\nc| +x  |\n+-----+-----+\n"},
      {"header with a single row", 1, 1, {"x"}, true, 1, "+-+\n|x|\n+-+\n+-+\n"},
  };
  // The label shows in any failure, since the loop would otherwise hide which case failed.
  for (const RenderCase& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(c.expected, renderSheet(makeTable(c.rows, c.cols, c.cells, c.header), c.width));
  }
}

// A fresh string, so that the field can be compared alone.
std::string field(std::string_view text, size_t width, WidthUnit unit) {
  std::string out;
  appendField(out, text, width, unit);
  return out;
}

// Every cut position of 2-, 3- and 4-byte characters: the field holds the
// whole characters that fit and blanks for the rest, never part of one.
TEST(AppendField, BytesNeverSplitACharacter) {
  for (std::string_view c : {"\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x98\x80"}) {
    // "a", c, c, "b": the characters end at these byte offsets.
    const std::string text = "a" + std::string(c) + std::string(c) + "b";
    // With a 2-byte c the text is 6 bytes and ends is {1, 3, 5, 6}.
    const size_t ends[] = {1, 1 + c.size(), 1 + 2 * c.size(), text.size()};
    // Going one past the text's size covers the case where all of it fits and one blank pads.
    for (size_t width = 0; width <= text.size() + 1; ++width) {
      SCOPED_TRACE(testing::Message() << c.size() << "-byte character, width " << width);
      // whole is the largest end at or below width: with a 2-byte c and width 4 it is 3, so the
      // field is "a", c and one blank.
      size_t whole = 0;
      for (size_t end : ends) {
        if (end <= width) whole = end;
      }
      EXPECT_EQ(text.substr(0, whole) + std::string(width - whole, ' '),
                field(text, width, WidthUnit::bytes));
    }
  }
}

// Bytes that were not valid UTF-8 to begin with are copied as they are, one
// byte per position: only a valid character is kept whole.
TEST(AppendField, BytesCopyInvalidSequencesAsTheyAre) {
  // In the fifth case the 3-byte character does not fit width 2, so both positions are blanks and
  // the stray byte after it is never reached.
  const struct {
    const char* label;
    std::string text;
    size_t width;
    std::string expected;
  } cases[] = {
      {"stray continuation bytes", "\x82\x82\x82", 2, "\x82\x82"},
      {"a lead byte without its continuations", "ab\xe2\x82", 3, "ab\xe2"},
      {"a surrogate is no character", "\xed\xa0\x80", 2, "\xed\xa0"},
      {"an overlong form is no character", "\xe0\x80\x80x", 2, "\xe0\x80"},
      {"a valid character before a stray byte is still whole", "\xe2\x82\xac\x82", 2, "  "},
      {"a stray byte after a whole character", "\xc3\xa9\x82\x82", 3, "\xc3\xa9\x82"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(c.expected, field(c.text, c.width, WidthUnit::bytes));
  }
}

// In "nothing after a character that did not fit", "a" takes 1 column and the wide character needs
// 2 with only 1 left, so one blank closes the field and "b" is not taken although it would fit.
TEST(AppendField, ColumnsCountWhatATerminalShows) {
  const struct {
    const char* label;
    std::string text;
    size_t width;
    std::string expected;
  } cases[] = {
      {"ASCII as in bytes", "abcdef", 4, "abcd"},
      {"ASCII padded", "ab", 4, "ab  "},
      {"a two-byte letter is one column", "M\xc3\xbcnchen", 5, "M\xc3\xbcnch"},
      {"wide characters take two", "\xe6\x9d\xb1\xe4\xba\xac", 4, "\xe6\x9d\xb1\xe4\xba\xac"},
      {"a wide character that does not fit is left out, not cut",
       "\xe6\x9d\xb1\xe4\xba\xac", 3, "\xe6\x9d\xb1 "},
      {"nothing after a character that did not fit", "a\xe6\x9d\xb1" "b", 2, "a "},
      {"fullwidth forms take two", "\xef\xbc\xa1x", 3, "\xef\xbc\xa1x"},
      {"an emoji takes two", "\xf0\x9f\x98\x80z", 2, "\xf0\x9f\x98\x80"},
      {"a combining mark stays with its letter at the edge", "ne\xcc\x81x", 2, "ne\xcc\x81"},
      {"a zero-width space takes none", "a\xe2\x80\x8b" "bc", 3, "a\xe2\x80\x8b" "bc"},
      {"control characters take one, NUL too", std::string("a\t\0bc", 5), 4,
       std::string("a\t\0b", 4)},
      {"each invalid sequence is one column, copied", "\xff\xe2\x82" "ab", 3, "\xff\xe2\x82" "a"},
      {"width 0 takes only zero-width characters", "\xe6\x9d\xb1", 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(c.expected, field(c.text, c.width, WidthUnit::columns));
  }
}

// In display columns every row line of a sheet is as wide on screen as its
// rules, whatever script the cells are in; in bytes each line has the
// rules' byte length, cut at whole characters.
TEST(RenderSheet, WidthUnits) {
  // With header true there is a rule after the first row. The first cell is 8 bytes and 7 columns,
  // so width 10 pads it with 3 blanks in columns and 2 in bytes.
  const SheetTable cities = makeTable(
      2, 3,
      {"M\xc3\xbcnchen", "Gr\xc3\xbc\xc3\x9f" "e aus K\xc3\xb6ln", "x", "\xe6\x9d\xb1\xe4\xba\xac",
       "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\xe3\x81\xae\xe3\x83\x86\xe3\x82\xad\xe3\x82\xb9"
       "\xe3\x83\x88\xe3\x81\xa7\xe3\x81\x99",
       "y"},
      true);
  const std::string rule = "+----------+----------+----------+\n";
  // In columns, the two 3-byte wide characters take 4 columns and 6 blanks, and five 3-byte wide
  // characters of the long cell fill the 10 columns exactly.
  EXPECT_EQ(rule +
                "|M\xc3\xbcnchen   |Gr\xc3\xbc\xc3\x9f" "e aus |x         |\n" + rule +
                "|\xe6\x9d\xb1\xe4\xba\xac      |\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\xe3\x81\xae"
                "\xe3\x83\x86|y         |\n" + rule,
            renderSheet(cities, 10, WidthUnit::columns));
  // In bytes, the same two characters are 6 bytes and 4 blanks, and the long cell keeps three
  // whole characters (9 bytes) and one blank.
  EXPECT_EQ(rule +
                "|M\xc3\xbcnchen  |Gr\xc3\xbc\xc3\x9f" "e au|x         |\n" + rule +
                "|\xe6\x9d\xb1\xe4\xba\xac    |\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e |y         |\n" +
                rule,
            renderSheet(cities, 10));
  std::string pieces;
  // pieceBytes 0 gives one piece per line, so this also checks that the columns unit reaches
  // renderSheetTo.
  renderSheetTo(cities, 10, WidthUnit::columns, [&](std::string_view p) { pieces += p; }, 0);
  EXPECT_EQ(renderSheet(cities, 10, WidthUnit::columns), pieces);
}

TEST(AppendRowLine, FieldsBetweenBars) {
  const std::string_view cells[] = {"ab", "\xe6\x9d\xb1\xe4\xba\xac"};
  // The leading ">" shows that appendRowLine appends rather than replaces.
  std::string out = ">";
  // At 3 columns one wide character takes 2, the next does not fit and a blank ends the field; at
  // 3 bytes the first 3-byte character fills it exactly.
  appendRowLine(out, cells, 2, 3, WidthUnit::columns);
  appendRowLine(out, cells, 2, 3, WidthUnit::bytes);
  appendRowLine(out, cells, 0, 3, WidthUnit::bytes);
  EXPECT_EQ(">|ab |\xe6\x9d\xb1 |\n|ab |\xe6\x9d\xb1|\n|\n", out);
}

// Pieces of whole lines that add up to exactly renderSheet's text, whatever
// their size; with size 0 every line is a piece of its own.
TEST(RenderSheetTo, PiecesAddUpToTheWholeText) {
  const std::string people[] = {"Name", "Age", "Al", "7", "Bea", "12", "Cy", "", "Di", "40"};
  // A header over a single row, no rows, and no columns are the edge cases for piece cutting.
  const SheetTable tables[] = {
      makeTable(5, 2, std::vector<std::string>(std::begin(people), std::end(people)), true),
      makeTable(1, 1, {"x"}, true),
      makeTable(0, 3, {}, false),
      makeTable(2, 0, {}, true),
  };
  for (const SheetTable& table : tables) {
    const std::string whole = renderSheet(table, 3);
    // Every piece ends at a line end, so the line count is the number of pieces for size 0.
    const auto lines = static_cast<size_t>(std::count(whole.begin(), whole.end(), '\n'));
    // For the 5x2 table with a header there are 8 lines of 10 bytes. At 13 each piece is two lines
    // (20 bytes); at 40 it is four lines, cut at the first line end at or past 40.
    for (size_t pieceBytes : {size_t{0}, size_t{1}, size_t{13}, size_t{40}, kRenderPieceBytes}) {
      SCOPED_TRACE(testing::Message() << table.shape.first << "x" << table.shape.second
                                      << ", pieces of " << pieceBytes);
      std::vector<std::string> pieces;
      renderSheetTo(table, 3, [&](std::string_view p) { pieces.emplace_back(p); }, pieceBytes);
      std::string joined;
      for (const std::string& p : pieces) {
        EXPECT_TRUE(!p.empty() && p.back() == '\n') << p;
        joined += p;
      }
      EXPECT_EQ(whole, joined);
      // Only the extreme sizes have a piece count that is known in advance.
      if (pieceBytes == 0) {
        EXPECT_EQ(lines, pieces.size());
      } else if (pieceBytes >= whole.size()) {
        EXPECT_EQ(1u, pieces.size());
      }
    }
  }
}

TEST(RenderSheetTo, ErrorsComeBeforeAnyPiece) {
  int calls = 0;
  const TextSink count = [&](std::string_view) { ++calls; };
  EXPECT_ERROR(renderSheetTo(makeTable(1, 1, {"x"}, false), -2, count), "RangeError",
               "value out of range: -2");
  // One row at this width gives 3 lines of 2 * (2000000000 + 1) + 2 bytes each, a size that must
  // be refused before any piece is sent.
  EXPECT_ERROR(renderSheetTo(makeTable(1, 2, {"a", "b"}, false), 2'000'000'000, count),
               "OverflowError", "over- or underflow");
  // The sink is never called, because both errors are raised before rendering starts.
  EXPECT_EQ(0, calls);
}

TEST(RuleLine, Shapes) {
  EXPECT_EQ("+---+---+\n", ruleLine(2, 3));
  EXPECT_EQ("+\n", ruleLine(0, 3));
  // One column of zero dashes is still framed by two pluses.
  EXPECT_EQ("++\n", ruleLine(1, 0));
  // With no columns the width is never used, so a negative one is no error.
  EXPECT_EQ("+\n", ruleLine(0, -1));
}

TEST(RenderSheet, NegativeWidthIsARangeError) {
  EXPECT_ERROR(ruleLine(1, -1), "RangeError", "value out of range: -1");
  EXPECT_ERROR(renderSheet(makeTable(1, 1, {"x"}, false), -2), "RangeError",
               "value out of range: -2");
  // No rows are needed for the error: a single column is enough to check the width.
  EXPECT_ERROR(renderSheet(makeTable(0, 1, {}, false), -1), "RangeError", "value out of range: -1");
}

// A width that would make a text beyond 2 GiB fails cleanly instead of
// trying to allocate it.
TEST(RenderSheet, HugeTextIsAnOverflowError) {
  EXPECT_ERROR(renderSheet(makeTable(1, 2, {"a", "b"}, false), 2'000'000'000), "OverflowError",
               "over- or underflow");
}

}  // namespace
}  // namespace tabulon

/*
 * Tests the worksheet reader, from cell-reference and data-kind parsing through parseSheet's
 * extent and value texts to serial date and time conversion in several local time zones. Most
 * tests build a worksheet part as a string and write it into a temporary directory. They call
 * parseSheet on it, then feed the parsed rows, cols and cells to initSheetTable with kShared, and
 * compare the table texts. parseSheet must run first because the table is built from its result.
 * ScopedTimeZone sets TZ around the checks whose date texts carry a local offset.
 */
#include "workbook/worksheet.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "testutil.h"

namespace tabulon {
namespace {

using Kind = SheetDataKind;
using Texts = std::vector<std::string>;

// Prepended by worksheet() to every generated part; kNs is the default namespace it declares, and
// PrefixedPart binds the same URI to a prefix.
const std::string kDecl = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
const std::string kNs = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";

// Style 0 General, 1 mm-dd-yy, 2 h:mm, 3 0%, 4 custom 0.000.
const std::vector<std::string> kStyles = {"general", "mm-dd-yy", "h:mm", "0%", "0.000"};
// Shared strings handed to initSheetTable, so a t="s" cell whose v is 0 reads "Name" and one whose
// v is 1 reads "Age".
const std::vector<std::string> kShared = {"Name", "Age"};

// Sets the local time zone for the life of the object.
class ScopedTimeZone {
 public:
  // Keeps the previous TZ only when one was set, then calls tzset so that local-time conversions
  // pick up the new zone at once.
  explicit ScopedTimeZone(const char* tz) {
    // The comma operator makes both assignments depend on the getenv result.
    if (const char* old = std::getenv("TZ")) saved_ = old, hadTz_ = true;
    setenv("TZ", tz, 1);
    tzset();
  }
  // Restores the saved zone, or removes TZ if there was none before, and calls tzset again so that
  // later tests do not inherit this zone.
  ~ScopedTimeZone() {
    if (hadTz_) setenv("TZ", saved_.c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }

 private:
  // The previous value of TZ; it is meaningful only when hadTz_ is true.
  std::string saved_;
  // Tells a TZ that was set apart from one that was absent, so that the destructor knows whether
  // to restore or unset it.
  bool hadTz_ = false;
};

// An empty dimension leaves the dimension element out entirely, which is how the cases without a
// declared extent are built.
std::string worksheet(const std::string& dimension, const std::string& rows) {
  std::string xml = kDecl + "<worksheet xmlns=\"" + kNs + "\">\n";
  if (!dimension.empty()) xml += "<dimension ref=\"" + dimension + "\"/>";
  return xml + "<sheetData>" + rows + "</sheetData></worksheet>";
}

// Holds both stages of a read, so that tests can check the parsed extent and the finished table.
struct Sheet {
  SheetCells cells;
  SheetTable table;
};

// Each call gets a fresh directory and the fixed name sheet1.xml, so calls do not see each other's
// files. Any error from parseSheet or initSheetTable reaches the caller, which the EXPECT_ERROR
// checks rely on.
Sheet read(const std::string& xml, const std::vector<std::string>& styles = kStyles,
           bool date1904 = false, bool trimTrailing = false) {
  testutil::ScopedTempDir dir;
  testutil::writeFile(dir / "sheet1.xml", xml);
  Sheet s;
  s.cells = parseSheet((dir / "sheet1.xml").string(), styles, date1904, trimTrailing);
  s.table = initSheetTable(s.cells.rows, s.cells.cols, s.cells.cells, kShared, false, false);
  return s;
}

// Copies the table entries in storage order, which the extent cases show is row by row. For
// example, A1:C2 with cells at A1 and C2 gives six texts, with "6" last.
Texts texts(const SheetTable& t) {
  Texts out;
  for (size_t i = 0; i < t.data.size(); ++i) out.emplace_back(t.data[i]);
  return out;
}

// The text of the single cell A1 of a sheet whose only row holds cellXml.
std::string cellText(const std::string& cellXml, bool date1904 = false,
                     const std::vector<std::string>& styles = kStyles) {
  // Declares A1 as the extent and places the cell in row 1, so a readable cell yields exactly one
  // table entry.
  Sheet s = read(worksheet("A1", "<row r=\"1\">" + cellXml + "</row>"), styles, date1904);
  EXPECT_EQ(1u, s.table.data.size()) << cellXml;
  // Returns a marker rather than indexing an empty table, so a failed size check is reported
  // instead of crashing.
  return s.table.data.empty() ? "<none>" : std::string(s.table.data[0]);
}

// Takes the first vector by value, so callers can pass a temporary such as 26 empty texts and
// append to it.
Texts concat(Texts a, const Texts& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Falls back to Kind::Initial when no cell was parsed, so the comparison fails visibly instead of
// reading past the end.
Kind cellKind(const std::string& cellXml, const std::vector<std::string>& styles = kStyles) {
  Sheet s = read(worksheet("A1", "<row r=\"1\">" + cellXml + "</row>"), styles);
  return s.cells.cells.empty() ? Kind::Initial : s.cells.cells[0].kind;
}

// Columns count in bijective base 26, with A as 1 and no zero digit. For example, AB is 1*26+2 =
// 28, and ZZ is 26*26+26 = 702. Both directions are checked, including the empty string for 0 and
// FXSHRXW for 2147483647.
TEST(CellRefs, Columns) {
  struct Case {
    const char* letters;
    int32_t col;
  } cases[] = {{"", 0},     {"A", 1},      {"Z", 26},   {"AA", 27},     {"AB", 28},
               {"AZ", 52},  {"BA", 53},    {"ZZ", 702}, {"AAA", 703},   {"XFD", 16384},
               {"FXSHRXW", 2147483647}};
  for (const Case& c : cases) {
    EXPECT_EQ(c.col, columnNumber(c.letters)) << c.letters;
    EXPECT_EQ(c.letters, columnLetters(c.col)) << c.col;
  }
  // One letter past the largest int32 column overflows instead of wrapping.
  EXPECT_ERROR(columnNumber("FXSHRXX"), "OverflowError", "over- or underflow");
}

// References are capital letters followed by a row of at least 1. Lowercase letters, absolute
// markers, a row of 0, trailing letters and a row too large for the type are each refused, and the
// text is quoted in the message.
TEST(CellRefs, References) {
  CellRef b3 = parseCellRef("B3");
  EXPECT_EQ(3, b3.row);
  EXPECT_EQ(2, b3.col);
  CellRef last = parseCellRef("XFD1048576");
  EXPECT_EQ(1048576, last.row);
  EXPECT_EQ(16384, last.col);
  for (const char* bad : {"", "A", "1", "a1", "A0", "A1B", "$A$1", "A-1", "A99999999999"}) {
    EXPECT_ERROR(parseCellRef(bad), "ValueError", std::string("invalid cell reference: ") + bad);
  }
}

// The t attribute is matched case-sensitively, and an empty or unknown value fails both when
// parsed directly and when met inside a sheet.
TEST(Worksheet, DataKinds) {
  struct Case {
    const char* t;
    Kind kind;
  } cases[] = {{"b", Kind::Boolean},        {"d", Kind::Date}, {"e", Kind::Error},
               {"inlineStr", Kind::InlineStr}, {"n", Kind::Num},  {"s", Kind::SharedString},
               {"str", Kind::Formula}};
  for (const Case& c : cases) EXPECT_EQ(c.kind, parseDataKind(c.t)) << c.t;
  for (const char* bad : {"x", "", "S", "inlinestr"}) {
    EXPECT_ERROR(parseDataKind(bad), "UnKnownSheetDataKindError", "unsupport sheet data kind");
  }
  EXPECT_ERROR(read(worksheet("A1", "<row r=\"1\"><c r=\"A1\" t=\"x\"><v>1</v></c></row>")),
               "UnKnownSheetDataKindError", "unsupport sheet data kind");
}

// The extent starts from the dimension and grows to cover any cell outside it. Without a usable
// dimension it is the bounding box of the cells. For example, B2:B2 holding A1 and C3 becomes 3 x
// 3 from A1. A lone reference with no cell gives 0 x 0, but a range with no cells keeps its size.
TEST(Worksheet, Extent) {
  struct Case {
    const char* what;
    std::string dimension, rows;
    int32_t nRows, nCols;
    std::string start;
    Texts data;
  } cases[] = {
      {"declared extent", "A1:C2",
       "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row><row r=\"2\"><c r=\"C2\"><v>6</v></c></row>", 2,
       3, "A1", {"1", "", "", "", "", "6"}},
      {"columns past Z", "A1:AB1", "<row r=\"1\"><c r=\"AA1\"><v>27</v></c></row>", 1, 28, "A1",
       concat(Texts(26, ""), {"27", ""})},
      {"extent not at A1", "B2:C3",
       "<row r=\"2\"><c r=\"B2\"><v>1</v></c></row><row r=\"3\"><c r=\"C3\"><v>4</v></c></row>",
       2, 2, "B2", {"1", "", "", "4"}},
      {"single reference, no cell", "A1", "", 0, 0, "", {}},
      {"single reference with its cell", "A1", "<row r=\"1\"><c r=\"A1\"><v>7</v></c></row>", 1,
       1, "A1", {"7"}},
      {"single reference elsewhere", "C3", "<row r=\"3\"><c r=\"C3\"><v>7</v></c></row>", 1, 1,
       "C3", {"7"}},
      {"cells outside the extent grow it", "B2:B2",
       "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row><row r=\"3\"><c r=\"C3\"><v>9</v></c></row>",
       3, 3, "A1", {"1", "", "", "", "", "", "", "", "9"}},
      {"no dimension: bounding box", "",
       "<row r=\"2\"><c r=\"B2\"><v>1</v></c><c r=\"D2\"><v>2</v></c></row>", 1, 3, "B2",
       {"1", "", "2"}},
      {"no dimension, no cells", "", "", 0, 0, "", {}},
      {"declared extent without cells", "A1:B2", "", 2, 2, "A1", {"", "", "", ""}},
      {"unreadable dimension is left out", "a1:zz", "<row r=\"1\"><c r=\"B1\"><v>1</v></c></row>",
       1, 1, "B1", {"1"}},
      {"rows and cells without r", "",
       "<row><c><v>1</v></c><c><v>2</v></c></row><row><c><v>3</v></c><c r=\"C2\"><v>4</v></c>"
       "<c><v>5</v></c></row><row r=\"4\"><c><v>6</v></c></row><row><c><v>7</v></c></row>",
       5, 4, "A1",
       {"1", "2", "", "", "3", "", "4", "5", "", "", "", "", "6", "", "", "", "7", "", "", ""}},
      {"rows with other attributes", "A1:A2",
       "<row r=\"1\" spans=\"1:1\"><c r=\"A1\"><v>1</v></c></row><row spans=\"1:1\" ht=\"15\">"
       "<c><v>2</v></c></row>",
       2, 1, "A1", {"1", "2"}},
      {"cells out of order, last one wins", "A1:B1",
       "<row r=\"1\"><c r=\"B1\"><v>2</v></c><c r=\"A1\"><v>1</v></c><c r=\"B1\"><v>3</v></c>"
       "</row>",
       1, 2, "A1", {"1", "3"}},
  };
  // Every case uses the default styles, so only number cells appear and each text is the v as
  // written.
  for (const Case& c : cases) {
    Sheet s = read(worksheet(c.dimension, c.rows));
    EXPECT_EQ(c.nRows, s.cells.rows) << c.what;
    EXPECT_EQ(c.nCols, s.cells.cols) << c.what;
    EXPECT_EQ(c.start, s.cells.startRef) << c.what;
    EXPECT_EQ(c.data, texts(s.table)) << c.what;
  }
}

// The cells that arrive right after the dimension are read (nothing between).
TEST(Worksheet, SheetDataRightAfterDimension) {
  // Has no declaration, no namespace and no r attributes, so cells are placed only by their order
  // after the dimension.
  std::string xml = "<worksheet><dimension ref=\"A1:B1\"/><sheetData><row><c><v>1</v></c><c>"
                    "<v>2</v></c></row></sheetData></worksheet>";
  EXPECT_EQ((Texts{"1", "2"}), texts(read(xml).table));
}

TEST(Worksheet, PrefixedPart) {
  std::string xml = kDecl + "<x:worksheet xmlns:x=\"" + kNs +
                    "\"><x:dimension ref=\"A1:C1\"/><x:sheetData><x:row r=\"1\">"
                    "<x:c r=\"A1\" t=\"s\"><x:v>1</x:v></x:c><x:c r=\"B1\" t=\"inlineStr\"><x:is>"
                    "<x:t>hi</x:t></x:is></x:c><x:c r=\"C1\" s=\"2\"><x:v>0.5</x:v></x:c>"
                    "</x:row></x:sheetData></x:worksheet>";
  // Prefixed elements read like plain ones. A1 is shared string 1 ("Age"), and C1 with the h:mm
  // style turns 0.5 into noon.
  EXPECT_EQ((Texts{"Age", "hi", "12:00:00"}), texts(read(xml).table));
}

// Number texts are kept as written, even under percentage or custom numeric styles. Booleans
// become true/false, errors become empty, and formulas give their cached v. Inline strings join
// the t of each run and skip rPh. t="d" keeps its text, and t="s" wins over a date style.
TEST(Worksheet, Values) {
  struct Case {
    const char* what;
    std::string cell;
    std::string text;
  } cases[] = {
      {"number as written", "<c r=\"A1\"><v>3.1415926535897931</v></c>", "3.1415926535897931"},
      {"exponent as written", "<c r=\"A1\" s=\"0\"><v>1E-3</v></c>", "1E-3"},
      {"percentage style is a number", "<c r=\"A1\" s=\"3\"><v>0.25</v></c>", "0.25"},
      {"custom 0.000 style is a number", "<c r=\"A1\" s=\"4\"><v>2.5</v></c>", "2.5"},
      {"boolean", "<c r=\"A1\" t=\"b\"><v>1</v></c>", "true"},
      {"boolean false", "<c r=\"A1\" t=\"b\"><v>0</v></c>", "false"},
      {"shared string", "<c r=\"A1\" t=\"s\"><v>0</v></c>", "Name"},
      {"error", "<c r=\"A1\" t=\"e\"><v>#DIV/0!</v></c>", ""},
      {"numeric formula", "<c r=\"A1\"><f>1+1</f><v>2</v></c>", "2"},
      {"string formula", "<c r=\"A1\" t=\"str\"><f>A1&amp;B1</f><v>xy</v></c>", "xy"},
      {"string formula, shared", "<c r=\"A1\" t=\"str\"><f t=\"shared\" si=\"0\"/><v>zz</v></c>",
       "zz"},
      {"string formula, array",
       "<c r=\"A1\" t=\"str\"><f t=\"array\" ref=\"A1\">B1</f><v>arr</v></c>", "arr"},
      {"string formula, no f", "<c r=\"A1\" t=\"str\"><v>cached</v></c>", "cached"},
      {"whole text with references", "<c r=\"A1\" t=\"str\"><f>x</f><v>Tom &amp; Jerry</v></c>",
       "Tom & Jerry"},
      {"v with attributes", "<c r=\"A1\" t=\"str\"><v xml:space=\"preserve\"> a\nb </v></c>",
       " a\nb "},
      {"inline string", "<c r=\"A1\" t=\"inlineStr\"><is><t>Hello</t></is></c>", "Hello"},
      {"inline string, t with attributes",
       "<c r=\"A1\" t=\"inlineStr\"><is><t xml:space=\"preserve\"> Hi </t></is></c>", " Hi "},
      {"inline string, runs",
       "<c r=\"A1\" t=\"inlineStr\"><is><r><rPr><b/></rPr><t>Bold</t></r><r><t>normal</t></r>"
       "<rPh sb=\"0\" eb=\"1\"><t>x</t></rPh></is></c>",
       "Boldnormal"},
      {"inline string without is", "<c r=\"A1\" t=\"inlineStr\"/>", ""},
      {"t=d as written", "<c r=\"A1\" t=\"d\"><v>2023-07-16T10:30:00</v></c>",
       "2023-07-16T10:30:00"},
      {"t=d with a date style", "<c r=\"A1\" s=\"1\" t=\"d\"><v>2023-07-16</v></c>", "2023-07-16"},
      {"time style", "<c r=\"A1\" s=\"2\"><v>0.75</v></c>", "18:00:00"},
      {"empty cell", "<c r=\"A1\" s=\"1\"/>", ""},
      {"empty s is style 0", "<c r=\"A1\" s=\"\"><v>5</v></c>", "5"},
      {"t before s", "<c r=\"A1\" t=\"s\" s=\"1\"><v>1</v></c>", "Age"},
      {"explicit t=n keeps the date style", "<c r=\"A1\" s=\"1\" t=\"n\"><v>45123</v></c>",
       "2023-07-16T00:00:00+00:00"},
      {"t=n before the date style", "<c t=\"n\" r=\"A1\" s=\"1\"><v>45123</v></c>",
       "2023-07-16T00:00:00+00:00"},
  };
  // Fixes the offset that date-styled serials print to +00:00.
  ScopedTimeZone utc("UTC");
  for (const Case& c : cases) EXPECT_EQ(c.text, cellText(c.cell)) << c.what;
}

// Only a date style turns a number into Kind::Date, even with an explicit t="n". The percentage
// style stays Num, and t="s" or t="str" wins over any style.
TEST(Worksheet, Kinds) {
  EXPECT_EQ(Kind::Num, cellKind("<c r=\"A1\"><v>1</v></c>"));
  EXPECT_EQ(Kind::Num, cellKind("<c r=\"A1\" s=\"3\"><v>1</v></c>"));
  EXPECT_EQ(Kind::Date, cellKind("<c r=\"A1\" s=\"1\" t=\"n\"><v>1</v></c>"));
  EXPECT_EQ(Kind::SharedString, cellKind("<c r=\"A1\" t=\"s\" s=\"1\"><v>1</v></c>"));
  EXPECT_EQ(Kind::Error, cellKind("<c r=\"A1\" t=\"e\"><v>#N/A</v></c>"));
  EXPECT_EQ(Kind::Formula, cellKind("<c r=\"A1\" t=\"str\"><f t=\"shared\" si=\"0\"/><v>1</v></c>"));
}

// The bounds message names 0 .. 4 because kStyles has five entries. With an empty style list, s is
// not looked up at all, so s="7" still reads as General.
TEST(Worksheet, Styles) {
  // Without a styles part every cell has the General format.
  EXPECT_EQ("45123", cellText("<c r=\"A1\" s=\"7\"><v>45123</v></c>", false, {}));
  EXPECT_ERROR(cellText("<c r=\"A1\" s=\"5\"><v>1</v></c>"), "IndexError",
               "index out of bounds: 5 notin 0 .. 4");
  EXPECT_ERROR(cellText("<c r=\"A1\" s=\"-1\"><v>1</v></c>"), "IndexError",
               "index out of bounds: -1 notin 0 .. 4");
  EXPECT_ERROR(cellText("<c r=\"A1\" s=\"x\"><v>1</v></c>"), "ValueError", "invalid integer: x");
  // A bad style index fails even when t decides the kind.
  EXPECT_ERROR(cellText("<c r=\"A1\" s=\"9\" t=\"s\"><v>1</v></c>"), "IndexError",
               "index out of bounds: 9 notin 0 .. 4");
}

// A date style asks for an integer text and a time style for a float. A time below zero or
// infinite is out of range. A lowercase reference, a non-numeric row and a dimension whose end
// precedes its start each stop the whole read.
TEST(Worksheet, BadValues) {
  ScopedTimeZone utc("UTC");
  EXPECT_ERROR(cellText("<c r=\"A1\" s=\"1\"><v>2023-07-16</v></c>"), "ValueError",
               "invalid integer: 2023-07-16");
  EXPECT_ERROR(cellText("<c r=\"A1\" s=\"1\"><v></v></c>"), "ValueError", "invalid integer: ");
  EXPECT_ERROR(cellText("<c r=\"A1\" s=\"2\"><v>noon</v></c>"), "ValueError",
               "invalid float: noon");
  EXPECT_ERROR(cellText("<c r=\"A1\" s=\"2\"><v>-0.5</v></c>"), "RangeError",
               "value out of range: -0.5");
  EXPECT_ERROR(cellText("<c r=\"A1\" s=\"2\"><v>inf</v></c>"), "RangeError",
               "value out of range: inf");
  EXPECT_ERROR(cellText("<c r=\"a1\"><v>1</v></c>"), "ValueError", "invalid cell reference: a1");
  EXPECT_ERROR(read(worksheet("", "<row r=\"x\"><c><v>1</v></c></row>")), "ValueError",
               "invalid integer: x");
  EXPECT_ERROR(read(worksheet("C3:A1", "")), "RangeError", "invalid sheet extent: C3:A1");
}

// Serial 0 is 1899-12-30 and 1 is 1899-12-31, while 60 is 1900-02-28 and 61 is 1900-03-01. The
// 1904 system starts at 1904-01-01 and puts 45123 at 2027-07-17, 1462 days after the 1900 reading.
// Fractions of a day become the time, and 45123.999999999 rounds up to the next midnight. Years
// past 9999 and before 0 keep their full digits and sign.
TEST(SerialDates, Utc) {
  ScopedTimeZone utc("UTC");
  struct Case {
    const char* serial;
    bool date1904;
    const char* text;
  } cases[] = {
      {"45123", false, "2023-07-16T00:00:00+00:00"},
      {"45123", true, "2027-07-17T00:00:00+00:00"},
      {"45123.75", false, "2023-07-16T18:00:00+00:00"},
      {"45123.33333333333", false, "2023-07-16T08:00:00+00:00"},
      {"45123.999999999", false, "2023-07-17T00:00:00+00:00"},
      {"0.33333333333333331", false, "1899-12-30T08:00:00+00:00"},
      {"4.5123E4", false, "2023-07-16T00:00:00+00:00"},
      {"61", false, "1900-03-01T00:00:00+00:00"},
      {"60", false, "1900-02-28T00:00:00+00:00"},
      {"1", false, "1899-12-31T00:00:00+00:00"},
      {"0", true, "1904-01-01T00:00:00+00:00"},
      {"25569", false, "1970-01-01T00:00:00+00:00"},
      {"2958465", false, "9999-12-31T00:00:00+00:00"},
      {"2958466", false, "10000-01-01T00:00:00+00:00"},
      {"-693594", false, "0000-12-31T00:00:00+00:00"},
      {"-700000.25", false, "-017-06-18T06:00:00+00:00"},
      {" 45123 ", false, "2023-07-16T00:00:00+00:00"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.text, serialDateText(c.serial, c.date1904)) << c.serial;
  }
  // Through a cell with the date style; the date1904 flag travels from cellText through read into
  // parseSheet.
  EXPECT_EQ("2023-07-16T00:00:00+00:00", cellText("<c r=\"A1\" s=\"1\"><v>45123</v></c>"));
  EXPECT_EQ("2027-07-17T00:00:00+00:00", cellText("<c r=\"A1\" s=\"1\"><v>45123</v></c>", true));
}

// Daylight-saving time never moves the wall clock: the offset is the one in
// force at that wall time.
TEST(SerialDates, ZoneWithDaylightSaving) {
  // A zone name and the equivalent POSIX rule must give the same texts. March 15 falls in winter
  // time (+01:00), and July 16 in summer time (+02:00).
  for (const char* zone : {"Europe/Berlin", "CET-1CEST,M3.5.0,M10.5.0/3"}) {
    ScopedTimeZone berlin(zone);
    EXPECT_EQ("2023-03-15T00:00:00+01:00", serialDateText("45000", false)) << zone;
    EXPECT_EQ("2023-07-16T00:00:00+02:00", serialDateText("45123", false)) << zone;
    EXPECT_EQ("2023-07-16T18:00:00+02:00", serialDateText("45123.75", false)) << zone;
    // A 1904-system serial takes the offset in force at its own converted date.
    EXPECT_EQ("2027-07-17T00:00:00+02:00", serialDateText("45123", true)) << zone;
    // 2023-03-26, the last hour of winter time and the first of summer time.
    EXPECT_EQ("2023-03-26T01:59:59+01:00", serialDateText("45011.08332175926", false)) << zone;
    EXPECT_EQ("2023-03-26T03:00:00+02:00", serialDateText("45011.125", false)) << zone;
    EXPECT_EQ("2023-07-16T00:00:00+02:00", cellText("<c r=\"A1\" s=\"1\"><v>45123</v></c>"))
        << zone;
    // Times of day do not depend on the zone.
    EXPECT_EQ("12:00:00", cellText("<c r=\"A1\" s=\"2\"><v>0.5</v></c>")) << zone;
  }
}

// Wall times around clock changes that repeat or skip an hour (or a day):
// one with the offset in force just before the change, whatever was read
// before it. The texts come from the tz database through Python's zoneinfo
// with fold=0; tools/clock_change_cases.py prints this table.
struct ClockChange {
  // A TZ value, set for its block of cases by ScopedTimeZone.
  const char* zone;
  // Only a label for failure messages.
  const char* change;
  struct Case {
    const char* serial;
    // The expected text for that serial, with the offset in its last six characters.
    const char* text;
  } cases[7];
};
// In a skipped interval the wall time is kept and given the earlier offset, so Berlin's 02:30 on
// 2023-03-26 reads +01:00. A repeated interval also takes the earlier offset, so 02:30 on
// 2023-10-29 reads +02:00. Apia skips a whole day: 2011-12-30 keeps -10:00 and 2011-12-31 starts
// at +14:00.
const ClockChange kClockChanges[] = {
    {"Europe/Berlin", "skips 2023-03-26 02:00 to 03:00",
     {{"45011.041666666664", "2023-03-26T01:00:00+01:00"},
      {"45011.08332175926", "2023-03-26T01:59:59+01:00"},
      {"45011.083333333336", "2023-03-26T02:00:00+01:00"},
      {"45011.104166666664", "2023-03-26T02:30:00+01:00"},
      {"45011.12498842592", "2023-03-26T02:59:59+01:00"},
      {"45011.125", "2023-03-26T03:00:00+02:00"},
      {"45011.166666666664", "2023-03-26T04:00:00+02:00"}}},
    {"Europe/Berlin", "repeats 2023-10-29 02:00 to 03:00",
     {{"45228.041666666664", "2023-10-29T01:00:00+02:00"},
      {"45228.08332175926", "2023-10-29T01:59:59+02:00"},
      {"45228.083333333336", "2023-10-29T02:00:00+02:00"},
      {"45228.104166666664", "2023-10-29T02:30:00+02:00"},
      {"45228.12498842592", "2023-10-29T02:59:59+02:00"},
      {"45228.125", "2023-10-29T03:00:00+01:00"},
      {"45228.166666666664", "2023-10-29T04:00:00+01:00"}}},
    {"America/St_Johns", "skips 2023-03-12 02:00 to 03:00",
     {{"44997.041666666664", "2023-03-12T01:00:00-03:30"},
      {"44997.08332175926", "2023-03-12T01:59:59-03:30"},
      {"44997.083333333336", "2023-03-12T02:00:00-03:30"},
      {"44997.104166666664", "2023-03-12T02:30:00-03:30"},
      {"44997.12498842592", "2023-03-12T02:59:59-03:30"},
      {"44997.125", "2023-03-12T03:00:00-02:30"},
      {"44997.166666666664", "2023-03-12T04:00:00-02:30"}}},
    {"America/St_Johns", "repeats 2023-11-05 01:00 to 02:00",
     {{"45235", "2023-11-05T00:00:00-02:30"},
      {"45235.041655092595", "2023-11-05T00:59:59-02:30"},
      {"45235.041666666664", "2023-11-05T01:00:00-02:30"},
      {"45235.0625", "2023-11-05T01:30:00-02:30"},
      {"45235.08332175926", "2023-11-05T01:59:59-02:30"},
      {"45235.083333333336", "2023-11-05T02:00:00-03:30"},
      {"45235.125", "2023-11-05T03:00:00-03:30"}}},
    {"America/St_Johns", "repeats 2010-11-06 23:01 to 2010-11-07 00:01",
     {{"40488.91736111111", "2010-11-06T22:01:00-02:30"},
      {"40488.959016203706", "2010-11-06T23:00:59-02:30"},
      {"40488.959027777775", "2010-11-06T23:01:00-02:30"},
      {"40488.97986111111", "2010-11-06T23:31:00-02:30"},
      {"40489.00068287037", "2010-11-07T00:00:59-02:30"},
      {"40489.00069444445", "2010-11-07T00:01:00-03:30"},
      {"40489.04236111111", "2010-11-07T01:01:00-03:30"}}},
    {"Australia/Lord_Howe", "repeats 2023-04-02 01:30 to 02:00",
     {{"45018.020833333336", "2023-04-02T00:30:00+11:00"},
      {"45018.06248842592", "2023-04-02T01:29:59+11:00"},
      {"45018.0625", "2023-04-02T01:30:00+11:00"},
      {"45018.072916666664", "2023-04-02T01:45:00+11:00"},
      {"45018.08332175926", "2023-04-02T01:59:59+11:00"},
      {"45018.083333333336", "2023-04-02T02:00:00+10:30"},
      {"45018.125", "2023-04-02T03:00:00+10:30"}}},
    {"Australia/Lord_Howe", "skips 2023-10-01 02:00 to 02:30",
     {{"45200.041666666664", "2023-10-01T01:00:00+10:30"},
      {"45200.08332175926", "2023-10-01T01:59:59+10:30"},
      {"45200.083333333336", "2023-10-01T02:00:00+10:30"},
      {"45200.09375", "2023-10-01T02:15:00+10:30"},
      {"45200.104155092595", "2023-10-01T02:29:59+10:30"},
      {"45200.104166666664", "2023-10-01T02:30:00+11:00"},
      {"45200.145833333336", "2023-10-01T03:30:00+11:00"}}},
    {"America/Santiago", "repeats 2023-04-01 23:00 to 2023-04-02 00:00",
     {{"45017.916666666664", "2023-04-01T22:00:00-03:00"},
      {"45017.95832175926", "2023-04-01T22:59:59-03:00"},
      {"45017.958333333336", "2023-04-01T23:00:00-03:00"},
      {"45017.979166666664", "2023-04-01T23:30:00-03:00"},
      {"45017.99998842592", "2023-04-01T23:59:59-03:00"},
      {"45018", "2023-04-02T00:00:00-04:00"},
      {"45018.041666666664", "2023-04-02T01:00:00-04:00"}}},
    {"America/Santiago", "skips 2023-09-03 00:00 to 01:00",
     {{"45171.958333333336", "2023-09-02T23:00:00-04:00"},
      {"45171.99998842592", "2023-09-02T23:59:59-04:00"},
      {"45172", "2023-09-03T00:00:00-04:00"},
      {"45172.020833333336", "2023-09-03T00:30:00-04:00"},
      {"45172.041655092595", "2023-09-03T00:59:59-04:00"},
      {"45172.041666666664", "2023-09-03T01:00:00-03:00"},
      {"45172.083333333336", "2023-09-03T02:00:00-03:00"}}},
    {"Pacific/Apia", "skips 2011-12-30 00:00 to 2011-12-31 00:00",
     {{"40906.958333333336", "2011-12-29T23:00:00-10:00"},
      {"40906.99998842592", "2011-12-29T23:59:59-10:00"},
      {"40907", "2011-12-30T00:00:00-10:00"},
      {"40907.5", "2011-12-30T12:00:00-10:00"},
      {"40907.99998842592", "2011-12-30T23:59:59-10:00"},
      {"40908", "2011-12-31T00:00:00+14:00"},
      {"40908.041666666664", "2011-12-31T01:00:00+14:00"}}},
};

// The offset at the end of a date text, "+02:00".
std::string offsetOf(const std::string& text) { return text.substr(text.size() - 6); }

// Each zone is checked first through serialDateText alone. It is then checked in one sheet, to
// show that no offset carries over from one cell to the next.
TEST(SerialDates, ClockChanges) {
  for (const ClockChange& change : kClockChanges) {
    ScopedTimeZone zone(change.zone);
    const std::string where = std::string(change.zone) + " " + change.change + ": ";
    for (const ClockChange::Case& c : change.cases) {
      EXPECT_EQ(c.text, serialDateText(c.serial, false)) << where << c.serial;
    }
    // One sheet in which each wall time follows each one with the other offset.
    std::string rows;
    Texts expected;
    for (const ClockChange::Case& c : change.cases) {
      for (const ClockChange::Case& other : change.cases) {
        // A pair with equal offsets could not show a carried-over offset, so it is skipped.
        if (offsetOf(other.text) == offsetOf(c.text)) continue;
        // Writes the other-offset time first, so that the case under test is read immediately
        // after it. Each pair adds two rows.
        for (const ClockChange::Case* cell : {&other, &c}) {
          // Rows are numbered 1, 2, 3 and so on in column A with the date style, so the table
          // holds one text per row, in the order written.
          const std::string ref = "A" + std::to_string(expected.size() + 1);
          rows += "<row r=\"" + std::to_string(expected.size() + 1) + "\"><c r=\"" + ref +
                  "\" s=\"1\"><v>" + cell->serial + "</v></c></row>";
          expected.push_back(cell->text);
        }
      }
    }
    // The dimension spans exactly the rows written, so the table size matches expected.
    const Texts got = texts(read(worksheet("A1:A" + std::to_string(expected.size()), rows)).table);
    // Stops the test on a size mismatch, so that expected is never indexed past its end when got
    // is longer.
    ASSERT_EQ(expected.size(), got.size()) << where;
    for (size_t i = 0; i < got.size(); ++i) {
      // Printing the previous text names which earlier offset the failing cell followed.
      EXPECT_EQ(expected[i], got[i]) << where << "after " << (i > 0 ? got[i - 1] : "nothing");
    }
  }
}

// Only the fraction of the day counts, and it is rounded to the nearest second. 1.25 gives
// 06:00:00, and 1E-3 of a day is 86.4 s, giving 00:01:26. 0.999999999 rounds to a full day and
// wraps to 00:00:00.
TEST(SerialTimes, Texts) {
  struct Case {
    const char* value;
    const char* text;
  } cases[] = {{"0", "00:00:00"},          {"0.5", "12:00:00"},
               {"0.75", "18:00:00"},       {"1.25", "06:00:00"},
               {"0.33333333333333331", "08:00:00"}, {"0.999999999", "00:00:00"},
               {"0.0000115740740", "00:00:01"},     {"1E-3", "00:01:26"},
               {"100000.5", "12:00:00"}};
  for (const Case& c : cases) EXPECT_EQ(c.text, serialTimeText(c.value)) << c.value;
}

// A sheet that declares a huge extent and holds three cells keeps only the
// three cells while it is read; the table is refused with a clear error.
TEST(Worksheet, HugeDeclaredExtent) {
  // Three cells at the corners of a declared A1:XFD100000 extent.
  const std::string rows =
      "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row><row r=\"500\"><c r=\"Z500\"><v>2</v></c>"
      "</row><row r=\"100000\"><c r=\"XFD100000\"><v>3</v></c></row>";
  testutil::ScopedTempDir dir;
  testutil::writeFile(dir / "sheet.xml", worksheet("A1:XFD100000", rows));
  // Calls parseSheet directly, because only the parsed extent and cell count are checked here.
  SheetCells cells = parseSheet((dir / "sheet.xml").string(), kStyles, false, false);
  EXPECT_EQ(100000, cells.rows);
  EXPECT_EQ(16384, cells.cols);
  // Only the three cells read are stored, although the extent spans 100000 x 16384.
  EXPECT_EQ(3, cells.cells.size());

  // A dimension of more cells than 32 bits count is left out: the cells give
  // the extent. Cells that far apart themselves still do not fit.
  testutil::writeFile(dir / "whole.xml", worksheet("A1:XFD1048576", rows));
  // A1:XFD1048576 spans 16384 * 1048576 = 2^34 cells. The dimension is dropped, and the cells A1,
  // Z500 and XFD100000 set the extent.
  cells = parseSheet((dir / "whole.xml").string(), kStyles, false, false);
  EXPECT_EQ(100000, cells.rows);
  EXPECT_EQ(16384, cells.cols);
  testutil::writeFile(dir / "far.xml",
                      worksheet("", "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row><row "
                                    "r=\"1048576\"><c r=\"XFD1048576\"><v>3</v></c></row>"));
  // The cells alone span the same 2^34 cells, so the bounding box overflows.
  EXPECT_ERROR(parseSheet((dir / "far.xml").string(), kStyles, false, false), "OverflowError",
               "over- or underflow");
}

TEST(Worksheet, TrimTrailing) {
  const std::string rows =
      "<row r=\"1\"><c r=\"A1\"><v>1</v></c><c r=\"B1\"><v>2</v></c></row>"
      "<row r=\"2\"><c r=\"A2\"><v>3</v></c></row><row r=\"3\"/>";
  // The dimension declares nine rows, but only rows 1 and 2 hold cells and row 3 is empty.
  // Trimming is switched on.
  Sheet s = read(worksheet("A1:B9", rows), kStyles, false, true);
  EXPECT_EQ(1, s.cells.rows);  // the last cell read, A2, is in a partial row
  // Only the complete first row reaches the table.
  EXPECT_EQ((Texts{"1", "2"}), texts(s.table));
  // An empty sheet has no columns to divide by: it stays 0 x 0.
  Sheet empty = read(worksheet("", ""), kStyles, false, true);
  EXPECT_EQ(0, empty.cells.rows);
  EXPECT_EQ(0, empty.cells.cols);
}

// Each input stops in the middle of a construct, and one is empty. Reading must end quietly at the
// end of the input.
TEST(Worksheet, EndsAtEndOfInput) {
  const char* truncated[] = {
      "<worksheet><dimension ref=\"A1:B2\"",
      "<worksheet><dimension ref=\"A1:B2\"/><sheetData><row r=\"1\"><c r=\"A1\"><v>1",
      "<worksheet><sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><r><t>x",
      "<worksheet><sheetData><row r=\"1\"><c r=\"A1\" t=\"str\"><f>A",
      "<worksheet><sheetData><row r=\"1\"><c r=\"A1\"",
      "",
  };
  for (const char* xml : truncated) {
    EXPECT_NO_THROW(read(xml)) << xml;
  }
  // The declared A1:B2 extent is kept, and the unclosed v still yields "1" for A1.
  EXPECT_EQ((Texts{"1", "", "", ""}), texts(read(truncated[1]).table));
}

// A missing file and a directory both fail with IOError quoting the path.
TEST(Worksheet, UnreadablePart) {
  testutil::ScopedTempDir dir;
  const std::string path = (dir / "sheet9.xml").string();
  EXPECT_ERROR(parseSheet(path, kStyles, false, false), "IOError", "Unable to read file: " + path);
  EXPECT_ERROR(parseSheet(dir.str(), kStyles, false, false), "IOError",
               "Unable to read file: " + dir.str());
}

}  // namespace
}  // namespace tabulon

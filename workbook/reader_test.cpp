/*
 * Tests the three entry points of the workbook reader against packages built in memory with
 * XlsxFixture and against workbook files saved by other writers. Each test writes its packages
 * inside a scoped temporary directory and points the extraction root there too. After every read,
 * failing reads included, folderExists can then check that no extraction folder was left behind.
 * cellsOf flattens a SheetTable into one comma-and-bar string, and RecordingSink builds the same
 * string from the rows readWorkbook streams. The streaming read is checked by comparing it with
 * parseExcel on the same file. Dates print with a local offset, so SetUp pins TZ to UTC.
 */
#include "workbook/reader.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>

#include "testutil.h"
#include "workbook/extractionfolder.h"
#include "xlsxfixture.h"

namespace tabulon {
namespace {

namespace fs = std::filesystem;
using testutil::minimalWorkbook;
using testutil::partBytes;
using testutil::sheetXml;
using testutil::WorkbookSpec;
using testutil::XlsxFixture;
using testutil::XlsxPart;


// Walks the cells row-major, putting "," between the cells of a row and "|" after each row's last
// cell: shape (2,3) with cells a..f gives "a,b,c|d,e,f|". An empty table gives "". With a column
// count of zero, no bar is ever written.
std::string cellsOf(const SheetTable& t) {
  std::string out;
  for (size_t i = 0; i < t.data.size(); ++i) {
    out += std::string(t.data[i]);
    out += (t.shape.second > 0 && (i + 1) % static_cast<size_t>(t.shape.second) == 0) ? "|" : ",";
  }
  return out;
}

class ReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Every read in the test extracts under dir_/temp, so folderExists sees exactly the folders
    // those reads left.
    setExtractionRoot((dir_ / "temp").string());
    // Date cells are printed with the offset of local time, so the "+00:00" in the expectations
    // depends on TZ. tzset makes the C library take up the new value before any read.
    setenv("TZ", "UTC", 1);
    tzset();
  }

  // Each call writes a new file (book1.xlsx, book2.xlsx, ...). Files from earlier steps of a test
  // stay readable, and messages that name a file differ from step to step.
  std::string write(const std::vector<XlsxPart>& parts) {
    fs::path path = dir_ / "books" / ("book" + std::to_string(++books_) + ".xlsx");
    XlsxFixture::write(path, parts);
    return path.string();
  }
  // Whether a read left anything in the extraction root.
  bool folderExists() const {
    // The error_code overloads make an absent root count as empty instead of throwing.
    std::error_code ec;
    return fs::exists(dir_ / "temp", ec) && !fs::is_empty(dir_ / "temp", ec);
  }

  testutil::ScopedTempDir dir_;
  // Numbers the files that write creates.
  int books_ = 0;
};

// The tab order, "Zeta" before "Alpha", is not alphabetical, so the tests can tell workbook order
// from sorted order. Zeta's first row names shared strings 0..2. Its second row holds a number, a
// serial under style 1 (read as a date) and a boolean. Alpha holds one inline string.
WorkbookSpec twoSheets() {
  WorkbookSpec spec;
  spec.sheets = {
      {"Zeta", sheetXml("A1:C2",
                        "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\"><v>1</v></c>"
                        "<c r=\"C1\" t=\"s\"><v>2</v></c></row>"
                        "<row r=\"2\"><c r=\"A2\"><v>3.5</v></c><c r=\"B2\" s=\"1\"><v>45123</v></c>"
                        "<c r=\"C2\" t=\"b\"><v>1</v></c></row>")},
      {"Alpha", sheetXml("A1", "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>only</t></is></c></row>")},
  };
  spec.sharedStrings = {"Name", "When", "Ok"};
  return spec;
}

TEST_F(ReaderTest, ReadsEverySheetAndRemovesTheFolder) {
  const std::string file = write(minimalWorkbook(twoSheets()));
  // The braces fill ReadOptions in field order: header, skipHeaders, quoteSharedStrings,
  // trimTrailing.
  auto tables = parseExcel(file, "", {true, false, false, false});
  EXPECT_FALSE(folderExists());
  ASSERT_EQ(2u, tables.size());
  const SheetTable& zeta = tables.at("Zeta");
  EXPECT_EQ(std::make_pair(2, 3), zeta.shape);
  EXPECT_EQ("Name,When,Ok|3.5,2023-07-16T00:00:00+00:00,true|", cellsOf(zeta));
  EXPECT_TRUE(zeta.header);
  // The column kinds are those of the second row: the shared-string header row does not make the
  // columns text.
  EXPECT_EQ((std::vector<SheetDataKind>{SheetDataKind::Num, SheetDataKind::Date,
                                        SheetDataKind::Boolean}),
            zeta.colType);
  EXPECT_EQ("only|", cellsOf(tables.at("Alpha")));
}

TEST_F(ReaderTest, SheetNamesInWorkbookOrder) {
  WorkbookSpec spec = twoSheets();
  // "Mid" is added last with an empty sheetData, so the listing must keep its place after the two
  // named sheets.
  spec.sheets.push_back({"Mid", sheetXml("A1", "")});
  const std::string file = write(minimalWorkbook(spec));
  EXPECT_EQ((std::vector<std::string>{"Zeta", "Alpha", "Mid"}), listSheetNames(file));
  EXPECT_FALSE(folderExists());
}

TEST_F(ReaderTest, OneNamedSheetOrNotFound) {
  const std::string file = write(minimalWorkbook(twoSheets()));
  // quoteSharedStrings is on, yet the inline string "only" comes back bare.
  auto tables = parseExcel(file, "Alpha", {false, false, true, false});
  ASSERT_EQ(1u, tables.size());
  EXPECT_EQ("only|", cellsOf(tables.at("Alpha")));  // only shared strings are quoted
  // Sheet names are matched exactly, so a difference in case alone fails.
  EXPECT_ERROR(parseExcel(file, "alpha", {true, false, false, false}), "NotFoundSheetError",
               "no such sheet name: alpha");
  EXPECT_FALSE(folderExists());
}

TEST_F(ReaderTest, OptionsReachTheirReaders) {
  const std::string file = write(minimalWorkbook(twoSheets()));
  // skipHeaders drops the first row, so the shape goes from 2 to 1 rows. The table's header flag
  // is then false even though header was asked for.
  SheetTable t = parseExcel(file, "Zeta", {true, true, true, false}).at("Zeta");
  EXPECT_EQ(std::make_pair(1, 3), t.shape);
  EXPECT_FALSE(t.header);
  EXPECT_EQ("3.5,2023-07-16T00:00:00+00:00,true|", cellsOf(t));
  // With quoting and without header, each shared string comes back wrapped in double quotes, while
  // the number, date and boolean do not.
  t = parseExcel(file, "Zeta", {false, false, true, false}).at("Zeta");
  EXPECT_EQ("\"Name\",\"When\",\"Ok\"|3.5,2023-07-16T00:00:00+00:00,true|", cellsOf(t));
}

TEST_F(ReaderTest, EmptySheetListGivesEmptyResults) {
  // A default WorkbookSpec lists no sheets.
  const std::string file = write(minimalWorkbook(WorkbookSpec{}));
  EXPECT_TRUE(parseExcel(file, "", {true, false, false, false}).empty());
  EXPECT_TRUE(listSheetNames(file).empty());
  EXPECT_FALSE(folderExists());
}

// Records what readWorkbook hands over: the names, and each sheet's rows in
// the form cellsOf gives a table ("sheet i" once a sheet ends).
class RecordingSink : public WorkbookSink {
 public:
  // Holds "listed <name>" for each name, then "sheet <i>" each time a sheet ends.
  std::vector<std::string> events;
  std::vector<std::string> cells;

  // Rebuilds one Sheet per name and resets the strings, so every index that readWorkbook may pass
  // to sheet() has a recorder.
  void listed(const std::vector<std::string>& names) override {
    for (const std::string& n : names) events.push_back("listed " + n);
    sheets_.clear();
    for (size_t i = 0; i < names.size(); ++i) sheets_.emplace_back(*this, i);
    cells.assign(names.size(), "");
  }
  SheetRowSink& sheet(int32_t index) override { return sheets_[static_cast<size_t>(index)]; }

 private:
  struct Sheet : SheetRowSink {
    Sheet(RecordingSink& owner, size_t index) : owner(owner), index(index) {}
    // Clears the sheet's string, so a sheet that is discarded and begun again records only its
    // last pass.
    void begin(const SheetShape& shape) override {
      cols = shape.cols;
      next = 0;
      owner.cells[index].clear();
    }
    void cell(int32_t col, std::string_view text) override {
      // Pads with commas up to the cell's column: with next at 0, a first cell in column 2 writes
      // ",,x". next then stays at col, so the next column adds one comma.
      for (; next < col; ++next) owner.cells[index] += ",";
      owner.cells[index] += std::string(text);
    }
    void rowEnd() override {
      // Pads the row to cols-1 commas before the bar, as cellsOf does: with 3 columns and only
      // column 0 set, the row reads "x,,|".
      for (; next < cols - 1; ++next) owner.cells[index] += ",";
      if (cols > 0) owner.cells[index] += "|";
      next = 0;
    }
    void end() override { owner.events.push_back("sheet " + std::to_string(index)); }
    // Nothing to undo here: begin clears whatever a discarded pass wrote.
    void discard() override {}
    RecordingSink& owner;
    size_t index;
    int32_t cols = 0;
    int32_t next = 0;  // the column of the next comma
  };
  std::vector<Sheet> sheets_;
};

// Returns the event log, and copies each sheet's string into cells when a pointer is given.
std::vector<std::string> readAll(const std::string& file, std::vector<std::string>* cells = nullptr) {
  RecordingSink sink;
  readWorkbook(file, sink);
  if (cells != nullptr) *cells = sink.cells;
  return sink.events;
}

TEST_F(ReaderTest, ReadWorkbookListsThenHandsOverEachTableInOrder) {
  const std::string file = write(minimalWorkbook(twoSheets()));
  std::vector<std::string> tables;
  // Every name is listed before any sheet ends, and the sheets end in index order.
  EXPECT_EQ((std::vector<std::string>{"listed Zeta", "listed Alpha", "sheet 0", "sheet 1"}),
            readAll(file, &tables));
  EXPECT_FALSE(folderExists());
  auto expected = parseExcel(file, "", {true, false, false, false});
  ASSERT_EQ(2u, tables.size());
  EXPECT_EQ(cellsOf(expected.at("Zeta")), tables[0]);
  EXPECT_EQ(cellsOf(expected.at("Alpha")), tables[1]);
}

TEST_F(ReaderTest, ReadWorkbookReportsErrorsInTheOrderOfASequentialRead) {
  const std::string folder = (dir_ / "temp" / "xlsx_varno_tmpXXXXXX").string();
  // The shared strings (read beside the first worksheet) fail before the worksheet does.
  WorkbookSpec spec;
  // The cell type "x" is one the reader does not know, so this worksheet fails with
  // UnKnownSheetDataKindError.
  spec.sheets = {{"S", sheetXml("A1", "<row r=\"1\"><c r=\"A1\" t=\"x\"><v>1</v></c></row>")}};
  spec.sharedStrings = {"a"};
  std::vector<XlsxPart> parts = minimalWorkbook(spec);
  // The shared strings part is removed from the archive but is still read. Its IOError therefore
  // comes before the worksheet's own error.
  parts.erase(std::remove_if(parts.begin(), parts.end(),
                             [](const XlsxPart& p) { return p.name == "xl/sharedStrings.xml"; }),
              parts.end());
  std::string file = write(parts);
  EXPECT_FOLDER_ERROR(readAll(file), "IOError", "Unable to read file: " + folder + "/xl/sharedStrings.xml");
  EXPECT_FALSE(folderExists());
  // Without that, the worksheet's own error; a sheet read before it was handed over.
  spec.sheets.insert(spec.sheets.begin(), twoSheets().sheets[1]);
  file = write(minimalWorkbook(spec));
  RecordingSink sink;
  EXPECT_ERROR(readWorkbook(file, sink), "UnKnownSheetDataKindError", "unsupport sheet data kind");
  EXPECT_EQ((std::vector<std::string>{"listed Alpha", "listed S", "sheet 0"}), sink.events);
  EXPECT_FALSE(folderExists());
  // Two failing sheets (parsed side by side): the earlier one's error, be it
  // from its worksheet part or from building its table.
  const auto badKind = spec.sheets.back();
  // This sheet names shared string 7 while there is only one string, hence the bounds 0 .. 0.
  const auto badIndex =
      std::make_pair(std::string("T"), sheetXml("A1", "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>7</v></c></row>"));
  spec.sheets = {badKind, badIndex};
  // Swapping the two sheets swaps the error, so it is the position in workbook order that decides,
  // not the kind of error.
  EXPECT_ERROR(readAll(write(minimalWorkbook(spec))), "UnKnownSheetDataKindError", "unsupport sheet data kind");
  spec.sheets = {badIndex, badKind};
  EXPECT_ERROR(readAll(write(minimalWorkbook(spec))), "IndexError", "index out of bounds: 7 notin 0 .. 0");
  EXPECT_FALSE(folderExists());
  // No sheets: neither styles nor shared strings are read (both are missing here).
  spec.sheets.clear();
  parts = minimalWorkbook(spec);
  parts.erase(std::remove_if(parts.begin(), parts.end(),
                             [](const XlsxPart& p) {
                               return p.name == "xl/sharedStrings.xml" || p.name == "xl/styles.xml";
                             }),
              parts.end());
  file = write(parts);
  // No events: there are no names to list and no sheet to end.
  EXPECT_TRUE(readAll(file).empty());
  EXPECT_FALSE(folderExists());
}

TEST_F(ReaderTest, Date1904ReachesTheWorksheetReader) {
  WorkbookSpec spec;
  spec.date1904 = true;
  // The same serial that reads as 2023-07-16 in twoSheets reads as 2027-07-17 here, because the
  // workbook declares date1904.
  spec.sheets = {{"S", sheetXml("A1:A1", "<row r=\"1\"><c r=\"A1\" s=\"1\"><v>45123</v></c></row>")}};
  auto tables = parseExcel(write(minimalWorkbook(spec)), "", {false, false, false, false});
  EXPECT_EQ("2027-07-17T00:00:00+00:00|", cellsOf(tables.at("S")));
}

TEST_F(ReaderTest, DatesTakeTheLocalOffsetOfTheirWallTime) {
  setenv("TZ", "Europe/Berlin", 1);
  tzset();
  WorkbookSpec spec;
  spec.sheets = {{"S", sheetXml("A1:B1", "<row r=\"1\"><c r=\"A1\" s=\"1\"><v>45000</v></c>"
                                         "<c r=\"B1\" s=\"1\"><v>45123.75</v></c></row>")}};
  auto tables = parseExcel(write(minimalWorkbook(spec)), "", {false, false, false, false});
  // The March date takes +01:00 and the July one +02:00. The fraction .75 of a day gives 18:00
  // wall time.
  EXPECT_EQ("2023-03-15T00:00:00+01:00,2023-07-16T18:00:00+02:00|", cellsOf(tables.at("S")));
}

// Parts as a spreadsheet program leaves them after the first of three sheets
// was deleted and the last two swapped: worksheet parts renumbered in tab
// order, sheetIds kept. Looking parts up by sheetId would swap contents or
// fail with "key not found: sheet5".
TEST_F(ReaderTest, WorksheetPartsAreFoundThroughRelationships) {
  WorkbookSpec spec;
  spec.sheets = {{"Third", sheetXml("A1", "<row r=\"1\"><c r=\"A1\"><v>3</v></c></row>")},
                 {"Second", sheetXml("A1", "<row r=\"1\"><c r=\"A1\"><v>2</v></c></row>")}};
  std::vector<XlsxPart> parts = minimalWorkbook(spec);
  std::string& workbook = partBytes(parts, "xl/workbook.xml");
  // 11 is the length of sheetId="1". After both replacements, Third carries sheetId 5 and Second
  // carries 1. A lookup by sheetId would give Second the part of Third and find no part for Third.
  workbook.replace(workbook.find("sheetId=\"1\""), 11, "sheetId=\"5\"");
  workbook.replace(workbook.find("sheetId=\"2\""), 11, "sheetId=\"1\"");
  const std::string file = write(parts);
  auto tables = parseExcel(file, "", {true, false, false, false});
  EXPECT_EQ("3|", cellsOf(tables.at("Third")));
  EXPECT_EQ("2|", cellsOf(tables.at("Second")));
  EXPECT_EQ((std::vector<std::string>{"Third", "Second"}), listSheetNames(file));
}

TEST_F(ReaderTest, FallsBackToSheetIdWhenTheRelationshipNamesNoPart) {
  WorkbookSpec spec;
  spec.sheets = {{"One", sheetXml("A1", "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>")},
                 {"Two", sheetXml("A1", "<row r=\"1\"><c r=\"A1\"><v>2</v></c></row>")}};
  std::vector<XlsxPart> parts = minimalWorkbook(spec);
  std::string& rels = partBytes(parts, "xl/_rels/workbook.xml.rels");
  // 21 is the length of "worksheets/sheet1.xml". One's relationship now names a part that is not
  // in the package, so One is found through its sheetId as sheet1.
  rels.replace(rels.find("worksheets/sheet1.xml"), 21, "worksheets/gone.xml");
  auto tables = parseExcel(write(parts), "", {true, false, false, false});
  EXPECT_EQ("1|", cellsOf(tables.at("One")));
  EXPECT_EQ("2|", cellsOf(tables.at("Two")));

  // Without any relationships part, and without a part for sheetId 4.
  parts.erase(std::remove_if(parts.begin(), parts.end(),
                             [](const XlsxPart& p) { return p.name == "xl/_rels/workbook.xml.rels"; }),
              parts.end());
  std::string& workbook = partBytes(parts, "xl/workbook.xml");
  workbook.replace(workbook.find("sheetId=\"2\""), 11, "sheetId=\"4\"");
  const std::string file = write(parts);
  // Reading only "One" succeeds: only the sheet that lacks a part fails, and only when it is read.
  EXPECT_EQ("1|", cellsOf(parseExcel(file, "One", {true, false, false, false}).at("One")));
  // The whole read fails instead of leaving Two empty, because Two still has a relationship id.
  EXPECT_ERROR(parseExcel(file, "", {true, false, false, false}), "KeyError", "key not found: sheet4");
  EXPECT_FALSE(folderExists());
}

// Sheets whose rows cannot be laid out as they come are read again, from
// memory when small and inflated again from the archive when large: every
// layout gives the table of the whole read, and the errors it gives.
TEST_F(ReaderTest, SheetsThatNeedAnotherPassGiveTheWholeReadsTable) {
  // Each case is "dimension|sheetData content", split at the first bar. An empty dimension is
  // passed to sheetXml as an empty string. Some cases end in an error, and readWorkbook must give
  // the same error as parseExcel.
  const char* const kCases[][2] = {
      {"in order, declared", "A1:C3|<row r=\"1\"><c r=\"A1\"><v>1</v></c><c r=\"C1\"><v>3</v></c></row><row r=\"3\"><c r=\"B3\"><v>8</v></c></row>"},
      {"no dimension", "|<row r=\"2\"><c r=\"B2\"><v>1</v></c></row><row r=\"4\"><c r=\"D4\"><v>2</v></c></row>"},
      {"single-cell dimension", "B2|<row r=\"3\"><c r=\"C3\"><v>1</v></c></row>"},
      {"a cell outside the dimension", "A1:B2|<row r=\"1\"><c r=\"A1\"><v>1</v></c></row><row r=\"5\"><c r=\"E5\"><v>2</v></c></row>"},
      {"rows going back", "A1:B3|<row r=\"3\"><c r=\"A3\"><v>3</v></c></row><row r=\"1\"><c r=\"B1\"><v>1</v></c></row>"},
      {"a place named twice", "A1:B1|<row r=\"1\"><c r=\"B1\"><v>1</v></c><c r=\"A1\"><v>2</v></c><c r=\"B1\"><v>3</v></c></row>"},
      {"a refused text replaced", "A1:B1|<row r=\"1\"><c r=\"A1\" t=\"b\"><v>x</v></c><c r=\"B1\"><v>2</v></c><c r=\"A1\" t=\"b\"><v>1</v></c></row>"},
      {"a refused text", "A1:B2|<row r=\"1\"><c r=\"A1\"><v>1</v></c></row><row r=\"2\"><c r=\"B2\" t=\"s\"><v>9</v></c></row>"},
      {"a parse error after a refused text", "A1:B2|<row r=\"1\"><c r=\"A1\" t=\"s\"><v>9</v></c></row><row r=\"2\"><c r=\"B2\" t=\"q\"><v>1</v></c></row>"},
      {"a dimension beyond 32 bits", "A1:XFD1048576|<row r=\"2\"><c r=\"B2\"><v>1</v></c></row>"},
      {"no sheetData", "A1:B2|"},
      {"empty", "|"},
  };
  // Each case runs without padding and with 5 << 20 (5,242,880) spaces. The padding makes the part
  // large, so both ways of reading a sheet again are exercised.
  for (const auto& c : kCases) for (const size_t padding : {size_t{0}, size_t{5} << 20}) {
    SCOPED_TRACE(c[0]);
    SCOPED_TRACE(padding);
    const std::string text = c[1];
    const size_t bar = text.find('|');
    std::string xml = sheetXml(text.substr(0, bar), text.substr(bar + 1));
    // The spaces go right after the '>' that closes the worksheet start tag, ahead of any
    // dimension.
    xml.insert(xml.find('>', xml.find("<worksheet")) + 1, std::string(padding, ' '));
    WorkbookSpec spec;
    // Alpha follows the sheet under test, so that sheet is never the last one read.
    spec.sheets = {{"S", xml}, twoSheets().sheets[1]};
    spec.sharedStrings = {"s0"};
    const std::string file = write(minimalWorkbook(spec));
    // Each outcome is either the table string or "Kind: message", so an error is compared like a
    // table.
    std::string expected, got;
    try {
      expected = cellsOf(parseExcel(file, "", {true, false, false, false}).at("S"));
    } catch (const Error& e) {
      expected = std::string(e.kind()) + ": " + e.what();
    }
    try {
      std::vector<std::string> cells;
      readAll(file, &cells);
      got = cells[0];
    } catch (const Error& e) {
      got = std::string(e.kind()) + ": " + e.what();
    }
    EXPECT_EQ(expected, got);
    EXPECT_FALSE(folderExists());
  }
}

// Some writers keep a sheet without a part (r:id="", no "sheet" + sheetId
// part): it reads as empty, and the workbook's other sheets still convert.
TEST_F(ReaderTest, SheetWithoutAPartIsEmpty) {
  WorkbookSpec spec;
  spec.sheets = {{"One", sheetXml("A1", "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>")}};
  std::vector<XlsxPart> parts = minimalWorkbook(spec);
  std::string& workbook = partBytes(parts, "xl/workbook.xml");
  // The extra sheet has an empty r:id and sheetId 2, and the package has no sheet2 part.
  workbook.insert(workbook.find("</sheets>"), "<sheet name=\"Module\" sheetId=\"2\" r:id=\"\"/>");
  const std::string file = write(parts);
  auto tables = parseExcel(file, "", {true, false, false, false});
  EXPECT_EQ("1|", cellsOf(tables.at("One")));
  // Module has no rows.
  EXPECT_EQ(0, tables.at("Module").shape.first);
  std::vector<std::string> cells;
  EXPECT_EQ((std::vector<std::string>{"listed One", "listed Module", "sheet 0", "sheet 1"}),
            readAll(file, &cells));
  // Module is still begun and ended ("sheet 1"), but no row reaches its recorder, so its string
  // stays "".
  EXPECT_EQ((std::vector<std::string>{"1|", ""}), cells);
  // A relationship id naming no part stays an error.
  workbook.replace(workbook.find("r:id=\"\""), 7, "r:id=\"rId9\"");
  EXPECT_ERROR(readAll(write(parts)), "KeyError", "key not found: sheet2");
}

TEST_F(ReaderTest, WorkbookWithoutStylesReadsCellsAsGeneral) {
  WorkbookSpec spec;
  // An empty styles string gives a workbook without a styles part, per WorkbookReader's documented
  // behaviour. The s="1" serial then stays the number 45123 instead of becoming a date.
  spec.styles = "";
  spec.sheets = {{"S", sheetXml("A1:B1", "<row r=\"1\"><c r=\"A1\" s=\"1\"><v>45123</v></c>"
                                         "<c r=\"B1\"><v>0.5</v></c></row>")}};
  auto tables = parseExcel(write(minimalWorkbook(spec)), "", {false, false, false, false});
  EXPECT_EQ("45123,0.5|", cellsOf(tables.at("S")));
  EXPECT_FALSE(folderExists());
}

TEST_F(ReaderTest, UnreadablePartsRaiseIOErrorAndRemoveTheFolder) {
  const std::string folder = (dir_ / "temp" / "xlsx_varno_tmpXXXXXX").string();
  std::vector<XlsxPart> parts = minimalWorkbook(twoSheets());
  // The first part of minimalWorkbook's list is [Content_Types].xml, which listSheetNames reads
  // before anything else.
  parts.erase(parts.begin());  // no [Content_Types].xml
  std::string file = write(parts);
  EXPECT_FOLDER_ERROR(listSheetNames(file), "IOError", "Unable to read file: " + folder + "/[Content_Types].xml");
  EXPECT_FALSE(folderExists());

  // Listed in the content types, but absent from the archive.
  parts = minimalWorkbook(twoSheets());
  // Both parts are removed, but the workbook part is read first, so its error is the one reported.
  parts.erase(std::remove_if(parts.begin(), parts.end(),
                             [](const XlsxPart& p) {
                               return p.name == "xl/sharedStrings.xml" || p.name == "xl/workbook.xml";
                             }),
              parts.end());
  file = write(parts);
  EXPECT_FOLDER_ERROR(parseExcel(file, "", {true, false, false, false}), "IOError",
               "Unable to read file: " + folder + "/xl/workbook.xml");
  EXPECT_FALSE(folderExists());
  // The workbook part is restored from entry 2 of a fresh part list, so the read gets past it and
  // fails next on the shared strings.
  partBytes(parts, "xl/workbook.xml") = minimalWorkbook(twoSheets())[2].bytes;
  file = write(parts);
  EXPECT_FOLDER_ERROR(parseExcel(file, "", {true, false, false, false}), "IOError",
               "Unable to read file: " + folder + "/xl/sharedStrings.xml");
  EXPECT_FALSE(folderExists());
}

TEST_F(ReaderTest, PartNamesOutsideTheFolderAreNeverOpened) {
  std::vector<XlsxPart> parts = minimalWorkbook(twoSheets());
  std::string& types = partBytes(parts, "[Content_Types].xml");
  // 16 is the length of "/xl/workbook.xml". The content types now point outside the folder. This
  // is refused before anything is opened, and the message shows the name as it was written.
  types.replace(types.find("/xl/workbook.xml"), 16, "/../../workbook.xml");
  std::string file = write(parts);
  EXPECT_ERROR(listSheetNames(file), "InvalidXlsxFileError",
               "[ZIP] unsafe part name in " + file + ": /../../workbook.xml");
  EXPECT_FALSE(folderExists());

  parts = minimalWorkbook(twoSheets());
  std::string& rels = partBytes(parts, "xl/_rels/workbook.xml.rels");
  // The relationship target is resolved against /xl/, so the refused name reads
  // /xl/../../../etc/passwd.
  rels.replace(rels.find("worksheets/sheet1.xml"), 21, "../../../etc/passwd");
  file = write(parts);
  EXPECT_ERROR(parseExcel(file, "", {true, false, false, false}), "InvalidXlsxFileError",
               "[ZIP] unsafe part name in " + file + ": /xl/../../../etc/passwd");
  EXPECT_FALSE(folderExists());
}

TEST_F(ReaderTest, ReaderErrorsPassThroughAndRemoveTheFolder) {
  WorkbookSpec spec;
  spec.sheets = {{"S", sheetXml("A1", "<row r=\"1\"><c r=\"A1\" t=\"x\"><v>1</v></c></row>")}};
  std::string file = write(minimalWorkbook(spec));
  EXPECT_ERROR(parseExcel(file, "", {true, false, false, false}), "UnKnownSheetDataKindError",
               "unsupport sheet data kind");
  EXPECT_FALSE(folderExists());

  spec.sheets = {{"S", sheetXml("A1", "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>7</v></c></row>")}};
  spec.sharedStrings = {"only one"};
  file = write(minimalWorkbook(spec));
  EXPECT_ERROR(parseExcel(file, "", {true, false, false, false}), "IndexError",
               "index out of bounds: 7 notin 0 .. 0");
  EXPECT_FALSE(folderExists());

  std::vector<XlsxPart> parts = minimalWorkbook(spec);
  std::string& workbook = partBytes(parts, "xl/workbook.xml");
  // 13 is the length of <workbookPr/>. The bad bool sits in the workbook part, which
  // listSheetNames also reads, so even the listing fails.
  workbook.replace(workbook.find("<workbookPr/>"), 13, "<workbookPr date1904=\"maybe\"/>");
  file = write(parts);
  EXPECT_ERROR(listSheetNames(file), "ValueError", "cannot interpret as a bool: maybe");
  EXPECT_FALSE(folderExists());
}

TEST_F(ReaderTest, ExtractionErrorsReachTheCaller) {
  const std::string missing = (dir_ / "missing.xlsx").string();
  EXPECT_ERROR(parseExcel(missing, "", {true, false, false, false}), "NotExistsXlsxFileError",
               "No such xlsx file: " + missing);
  const std::string text = (dir_ / "text.xlsx").string();
  testutil::writeFile(text, "PK but not really");
  // The file starts like a zip but is not one, so extraction cannot open it.
  EXPECT_ERROR(listSheetNames(text), "InvalidXlsxFileError", "[ZIP] Can't open xlsx file: " + text);
  std::vector<XlsxPart> parts = minimalWorkbook(twoSheets());
  // An entry name that climbs out of the folder is refused by the extraction. The check at the end
  // confirms nothing was written beside the test directory.
  parts.push_back({"../escape.xml", "x"});
  const std::string file = write(parts);
  EXPECT_ERROR(parseExcel(file, "", {true, false, false, false}), "InvalidXlsxFileError",
               "[ZIP] unsafe entry name in " + file + ": ../escape.xml");
  EXPECT_FALSE(folderExists());
  EXPECT_FALSE(fs::exists(dir_ / "escape.xml"));
}

// Parts of more than a few MB in all are parsed on a second thread while the
// package is extracted, small ones from memory after it: both must give the
// tables and the errors of reading the extracted files.
TEST_F(ReaderTest, PartsReadWhileExtractingGiveTheTablesAndErrorsOfTheFiles) {
  // Padding of 0 and of 5 MiB in each worksheet covers both a part read from memory after
  // extraction and a part read while the package is extracted.
  for (const size_t padding : {size_t{0}, size_t{5} << 20}) {
    SCOPED_TRACE(padding);
    auto padded = [padding](std::string xml) {
      // 11 is the length of "<sheetData>": the spaces go just inside it.
      xml.insert(xml.find("<sheetData>") + 11, std::string(padding, ' '));
      return xml;
    };
    WorkbookSpec spec = twoSheets();
    for (auto& sheet : spec.sheets) sheet.second = padded(sheet.second);
    std::string file = write(minimalWorkbook(spec));
    std::vector<std::string> tables;
    readAll(file, &tables);
    auto expected = parseExcel(file, "", {true, false, false, false});
    ASSERT_EQ(2u, tables.size());
    EXPECT_EQ(cellsOf(expected.at("Zeta")), tables[0]);
    EXPECT_EQ(cellsOf(expected.at("Alpha")), tables[1]);

    // The earlier sheet's error wins, and an extraction error after both wins over it.
    const auto badKind = std::make_pair(
        std::string("K"), padded(sheetXml("A1", "<row r=\"1\"><c r=\"A1\" t=\"x\"><v>1</v></c></row>")));
    const auto badIndex = std::make_pair(
        std::string("T"), padded(sheetXml("A1", "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>7</v></c></row>")));
    spec.sheets = {badIndex, badKind};
    // The bounds read 0 .. 2 because the spec keeps twoSheets' three shared strings.
    EXPECT_ERROR(readAll(write(minimalWorkbook(spec))), "IndexError",
                 "index out of bounds: 7 notin 0 .. 2");
    std::vector<XlsxPart> parts = minimalWorkbook(spec);
    const std::string payload(5000, 'q');
    // The 5000-byte entry is appended after every other part, so its damage is found only after
    // both failing sheets.
    parts.push_back({"xl/zz.bin", payload});
    file = (dir_ / "damaged.xlsx").string();
    // Stored entries are not compressed, so the payload appears verbatim in the file and one
    // changed byte corrupts its data.
    XlsxFixture::write(file, parts, /*stored=*/true);
    std::string zip = testutil::readFile(file);
    zip[zip.rfind(payload) + 100] = 'Z';  // the stored bytes no longer match the CRC
    testutil::writeFile(file, zip);
    // The extraction error wins over the sheets' IndexError, as the header orders them.
    EXPECT_ERROR(readAll(file), "InvalidXlsxFileError",
                 "[ZIP] unreadable entry in " + file + ": xl/zz.bin");
    EXPECT_FALSE(folderExists());
  }
}

// Large shared strings are parsed beside the worksheets, which wait for the
// strings they name: the tables and the errors are those of the files,
// including when the strings end too early or their entry is damaged.
TEST_F(ReaderTest, LargeSharedStringsReadBesideTheSheetsGiveTheTablesAndErrorsOfTheFiles) {
  std::vector<std::string> strings;
  // 60,000 strings make the shared strings part large, so it is parsed beside the worksheets.
  for (int i = 0; i < 60000; ++i) strings.push_back("text-" + std::to_string(i) + "-abcdefgh");
  // C1 names shared string lastIndex: 59999 is the last valid index and 60000 is one past the end.
  auto bookWith = [&](int lastIndex) {
    WorkbookSpec spec;
    spec.sheets = {{"S", sheetXml("A1:C2",
                                  "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c>"
                                  "<c r=\"B1\" t=\"s\"><v>30000</v></c><c r=\"C1\" t=\"s\"><v>" +
                                      std::to_string(lastIndex) +
                                      "</v></c></row><row r=\"2\"><c r=\"A2\"><v>2</v></c></row>")},
                   twoSheets().sheets[1]};
    spec.sharedStrings = strings;
    return minimalWorkbook(spec);
  };
  auto outcome = [](auto&& read) {
    try {
      return read();
    } catch (const Error& e) {
      // The extraction folders' names differ from read to read.
      std::string what = e.what();
      const size_t at = what.find("xlsx_varno_tmp");
      // 20 characters are replaced: the 14 of "xlsx_varno_tmp" plus the 6 that follow. Two reads
      // of the same file can then give equal messages.
      if (at != std::string::npos) what.replace(at, 20, "FOLDER");
      return std::string(e.kind()) + ": " + what;
    }
  };
  // Reads the file both ways, requires equal outcomes and no leftover folder, and returns the
  // streaming outcome for the exact checks below.
  auto same = [&](const std::string& file) {
    const std::string expected = outcome([&] {
      auto tables = parseExcel(file, "", {true, false, false, false});
      return cellsOf(tables.at("S")) + "/" + cellsOf(tables.at("Alpha"));
    });
    const std::string got = outcome([&] {
      std::vector<std::string> tables;
      readAll(file, &tables);
      return tables[0] + "/" + tables[1];
    });
    EXPECT_EQ(expected, got);
    EXPECT_FALSE(folderExists());
    return got;
  };

  // Row 2 holds only A2, so it pads to "2,,".
  EXPECT_EQ("text-0-abcdefgh,text-30000-abcdefgh,text-59999-abcdefgh|2,,|/only|",
            same(write(bookWith(59999))));
  EXPECT_EQ("IndexError: index out of bounds: 60000 notin 0 .. 59999",
            same(write(bookWith(60000))));

  // A part that ends early: the lookups waiting past its end learn so.
  std::vector<XlsxPart> parts = bookWith(59999);
  std::string& sst = partBytes(parts, "xl/sharedStrings.xml");
  // The part is cut just before string 40000 and left without its closing tags. Strings 0..39999
  // remain, and index 59999 fails against that bound in both reads.
  sst.resize(sst.find("<si><t>text-40000-"));
  EXPECT_EQ("IndexError: index out of bounds: 59999 notin 0 .. 39999", same(write(parts)));

  parts = bookWith(59999);
  const std::string file = (dir_ / "damaged.xlsx").string();
  XlsxFixture::write(file, parts, /*stored=*/true);
  std::string zip = testutil::readFile(file);
  // Changing the first letter of a stored string breaks the entry's CRC. The extraction error then
  // replaces any table.
  zip[zip.find("text-50000-")] = 'T';  // the stored bytes no longer match the CRC
  testutil::writeFile(file, zip);
  EXPECT_EQ("InvalidXlsxFileError: [ZIP] unreadable entry in " + file + ": xl/sharedStrings.xml",
            same(file));
}

// Workbooks written by independent writers (tests/fixtures/make_fixtures.py).
class WriterFixtureTest : public ReaderTest {
 protected:
  static std::string fixture(const std::string& name) {
    // The fixture workbooks are read from the source tree, not from the test directory.
    return (testutil::sourceDir() / "tests" / "fixtures" / name).string();
  }
};

TEST_F(WriterFixtureTest, OpenpyxlWorkbook) {
  const std::string file = fixture("openpyxl_dates.xlsx");
  EXPECT_EQ((std::vector<std::string>{"People", "Empty", "Numbers"}), listSheetNames(file));
  auto tables = parseExcel(file, "", {true, false, false, false});
  EXPECT_EQ("Name,Born,Score|Ann,1990-05-17T00:00:00+00:00,12.5|"
            "Bob,2001-12-31T18:30:00+00:00,7|",
            cellsOf(tables.at("People")));
  EXPECT_EQ("|", cellsOf(tables.at("Empty")));  // declared A1:A1, no cells
  EXPECT_EQ("1,2|3.25,x|", cellsOf(tables.at("Numbers")));
  EXPECT_FALSE(folderExists());
}

TEST_F(WriterFixtureTest, XlsxwriterWorkbookWithSharedStrings) {
  const std::string file = fixture("xlsxwriter_strings.xlsx");
  EXPECT_EQ((std::vector<std::string>{"Summary", "Data"}), listSheetNames(file));
  auto tables = parseExcel(file, "", {true, false, false, false});
  // The entity in "pear & plum" comes back as a plain ampersand, and the empty Day cell gives an
  // empty last cell.
  EXPECT_EQ("Item,Count,Day|apple,3,2024-02-29T00:00:00+00:00|pear & plum,10,|",
            cellsOf(tables.at("Data")));
  EXPECT_EQ("Total,13|", cellsOf(tables.at("Summary")));
}

// A sheet was deleted and the others reordered after saving: parts and
// sheetIds no longer match by number.
TEST_F(WriterFixtureTest, ReorderedWorkbookAfterDeletingASheet) {
  const std::string file = fixture("openpyxl_reordered.xlsx");
  // Listing follows tab order even though the parts and sheetIds no longer line up.
  EXPECT_EQ((std::vector<std::string>{"Last", "First"}), listSheetNames(file));
  auto tables = parseExcel(file, "", {true, false, false, false});
  EXPECT_EQ("last sheet|", cellsOf(tables.at("Last")));
  EXPECT_EQ("first sheet|", cellsOf(tables.at("First")));
}

}  // namespace
}  // namespace tabulon

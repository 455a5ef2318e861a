// The scan of rows and cells against the plain event read: every worksheet
// part of every known workbook, and hand-written shapes at every place
// around the edge of the XML reader's window, give the same cell calls, the
// same extent and the same error both ways.
#include <gtest/gtest.h>
#include <zip.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "knownworkbooks.h"
#include "sheetreadrecord.h"
#include "testutil.h"
#include "textformats/errors.h"
#include "textformats/stream.h"
#include "workbook/worksheet.h"

namespace tabulon {
namespace {

namespace fs = std::filesystem;

// Style 0 General, 1 a date, 2 a time, 3 a percentage, 4 text.
const std::vector<std::string> kStyles = {"general", "mm-dd-yy", "h:mm", "0%", "@"};

std::string readBoth(const std::string& xml, SheetReadPath path) {
  return sheetreadrecord::readRecorded(xml, kStyles, path);
}

void expectSameBothWays(const std::string& xml, const std::string& what) {
  const std::string events = readBoth(xml, SheetReadPath::events);
  const std::string scan = readBoth(xml, SheetReadPath::scan);
  ASSERT_EQ(events, scan) << what << "\n" << xml.substr(0, 2000);
}

// The worksheet parts of an xlsx file, each at most 64 MiB; none for a file
// that is no readable zip.
std::vector<std::string> worksheetParts(const fs::path& book) {
  struct Discard {
    void operator()(zip_t* zip) const { zip_discard(zip); }
  };
  struct Close {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
  };
  std::vector<std::string> parts;
  int error = 0;
  const std::unique_ptr<zip_t, Discard> zip(zip_open(book.string().c_str(), ZIP_RDONLY, &error));
  if (!zip) return parts;
  constexpr size_t kLimit = size_t{64} << 20;
  const zip_int64_t count = zip_get_num_entries(zip.get(), 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* name = zip_get_name(zip.get(), static_cast<zip_uint64_t>(i), 0);
    if (name == nullptr || std::string_view(name).find("worksheets/") == std::string_view::npos ||
        !std::string_view(name).ends_with(".xml")) {
      continue;
    }
    const std::unique_ptr<zip_file_t, Close> file(
        zip_fopen_index(zip.get(), static_cast<zip_uint64_t>(i), 0));
    if (!file) continue;
    std::string bytes;
    char block[65536];
    zip_int64_t n = 0;
    while (bytes.size() <= kLimit && (n = zip_fread(file.get(), block, sizeof block)) > 0) {
      bytes.append(block, static_cast<size_t>(n));
    }
    if (n >= 0 && bytes.size() <= kLimit) parts.push_back(std::move(bytes));
  }
  return parts;
}

TEST(SheetScan, EveryKnownWorksheetReadsAsByEvents) {
  setenv("TZ", "Europe/Berlin", 1);
  tzset();
  testutil::ScopedTempDir dir;
  std::vector<fs::path> books = knownworkbooks::shippedWorkbooks();
  // But for the cases whose parts hold gigabytes.
  const std::set<std::string> huge = {"many_cells", "dimension_many_sheets", "dimension_wide",
                                      "bomb_3gib"};
  for (const fs::path& book : knownworkbooks::hostileWorkbooks(dir / "hostile", huge)) {
    books.push_back(book);
  }
  size_t parts = 0;
  for (const fs::path& book : books) {
    for (const std::string& part : worksheetParts(book)) {
      expectSameBothWays(part, book.string());
      ++parts;
    }
  }
  EXPECT_GT(parts, 30u);
}

// Shapes the scan takes and shapes it must leave to the events, each read
// alone and among plain rows. These read without an error.
const char* const kShapes[] = {
    // The common shape, and attributes in other orders, doubled, unknown or prefixed.
    R"(<row r="7" spans="1:3"><c r="A7" s="1" t="s"><v>12</v></c><c r="B7"/><c r="C7" s="3"><v>0.5</v></c></row>)",
    R"(<row spans="1:3" r="8" x14ac:dyDescent="0.25"><c t="n" s="2" r="B8"><v>0.75</v></c></row>)",
    R"(<row r="9"><c r="A9" r="C9" s="1" s="0" t="b" t="e"><v>1</v></c><c xr:uid="{1}" r="D9" t="str"><v>x</v></c></row>)",
    R"(<row r='10'><c r='A10' t='s'><v>3</v></c><c r="B10" s='1'><v>45000</v></c></row>)",
    R"(<row><c><v>1</v></c><c/><c t="d"><v>2024-01-02T03:04:05</v></c></row><row/><row r="4"/>)",
    R"(<row r="5" ><c r="A5"  s="1"	t="n" ><v>2</v></c ><c r="B5" /><c  r="C5"></c></row >)",
    // Whitespace, line breaks and CR LF inside tags and values.
    "<row r=\"11\">\n  <c r=\"A11\">\n    <v>1</v>\n  </c>\n  <c\nr=\"B11\"\nt=\"str\"><v>\n4 5\n</v></c>\n</row>\n",
    "<row r=\"12\">\r\n<c r=\"A12\"\r\ns=\"3\"><v>1\r\n2</v></c>\r\n<c r=\"B12\" t=\"str\"><v> a\rb </v></c></row>\r\n",
    R"(<row r="13"><c r="A13" t="inlineStr"><v>a b</v></c><c r="B13" t="e"><v>#N/A</v></c></row>)",
    // Entities, CDATA, comments, processing instructions, other elements.
    R"(<row r="14"><c r="A14" t="str"><v>a&amp;b&#65;&x;</v></c><c r="B14" t="s"><v><![CDATA[7]]></v></c></row>)",
    R"(<row r="15"><!-- c --><c r="A15"><!-- v --><v>1</v><?pi x?></c><c r="B15"><v>2<!--x-->3</v></c></row>)",
    R"(<row r="16"><c r="A16" t="str"><f>1+1</f><v>2</v></c><c r="B16" t="inlineStr"><is><t>x</t></is></c></row>)",
    R"(<row r="17"><c r="A17"><v></v></c><c r="B17"><v/></c><c r="C17"><v>1</v><v>2</v></c><c r="D17"><x/></c></row>)",
    R"(<row r="18"><c r="A18" t="s"><v>1</v><extLst/></c><c r="B18" s="&#49;"><v>2</v></c><c r="C18" t="&#115;"><v>1</v></c></row>)",
    R"(<x:row r="19"><x:c r="A19"><x:v>1</x:v></x:c></x:row><c r="B19"><v>5</v></c>)",
    R"(<foo><c r="A20"><v>1</v></c></foo><row r="21"><c r="A21"><v>/1/</v></c></row></c></row>)",
    R"(<row r="22" spans="1:1"><c r="A22" s="1"><v>45000.5</v></c><c r="B22" s="2"><v>0.25</v></c></row>)",
    R"(<row r="23"><c r="A23" é="1" s="1"><v>1</v></c><c r="B23" s:x="1"><v>2</v></c></row>)",
};

// Shapes that end the read with an error, the same both ways.
const char* const kBrokenShapes[] = {
    R"(<row r="23"><c r="é23"><v>1</v></c></row>)",
    R"(<row r="13"><c r=" B13"><v>1</v></c></row>)",
    R"(<row r="24"><c r="A24" s="x"><v>1</v></c></row>)",
    R"(<row r="25"><c r="A25" s="9"><v>1</v></c></row>)",
    R"(<row r="26"><c r="A26" t="q"><v>1</v></c></row>)",
    R"(<row r="27"><c r="a27"><v>1</v></c></row>)",
    R"(<row r="x"><c><v>1</v></c></row>)",
    R"(<row r="28"><c r="A28" s="1"><v>abc</v></c></row>)",
    R"(<row r="30"><c r="A30"/ ><c r="B30"><v>1</v></c/><c r="C30"><v>1</v></c></row>)",
    R"(<row r="31"><c r="XFE31"><v>1</v></c></row>)",
    R"(<row r="29"><c r="A29" s=1><v>1</v></c><c r="B29" s = "1"><v>2</v></c><c r="C29" t="s></c></row>)",
    R"(<row r="34"><c r="A34" t="a&amp;"/></row>)",
    R"(<row r="2147483647"><c r="XFD2147483647"><v>1</v></c><c><v>2</v></c></row><row><c/></row>)",
    R"(<row r="32"><c r="A32"><v>1</v></c></row><c r="B32"><v>1)",
    R"(<row r="33"><c r="A33" t="s"><v>1)",
};

std::string sheetWith(const std::string& padding, const std::string& rows) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
         "<worksheet xmlns=\"http://example.org/main\"><dimension ref=\"A1:D40\"/><sheetData>" +
         padding + rows + "</sheetData></worksheet>";
}

TEST(SheetScan, TrickyShapesReadAsByEvents) {
  setenv("TZ", "UTC", 1);
  tzset();
  const std::string plain = R"(<row r="1" spans="1:2"><c r="A1" s="1"><v>45000</v></c><c r="B1" t="s"><v>0</v></c></row>)";
  std::vector<std::string> shapes(std::begin(kShapes), std::end(kShapes));
  shapes.insert(shapes.end(), std::begin(kBrokenShapes), std::end(kBrokenShapes));
  for (const std::string& shape : shapes) {
    expectSameBothWays(sheetWith("", shape), shape);
    expectSameBothWays(sheetWith("", plain + "\n" + shape + "\n" + plain), shape);
  }
  // A prefixed part, read by its prefix.
  expectSameBothWays(
      "<x:worksheet xmlns:x=\"http://example.org/main\"><x:sheetData><x:row r=\"2\"><x:c r=\"A2\" "
      "s=\"1\"><x:v>2</x:v></x:c><x:c r=\"B2\"/><c r=\"C2\"><v>1</v></c></x:row></x:sheetData></x:worksheet>",
      "prefixed");
}

// Every shape at every place around the end of the first window (8192
// bytes, cut at its last '/' or line break): a construct cut by the window
// is left to the events. The rows that read without an error come first,
// then one broken shape at a time.
TEST(SheetScan, ShapesAcrossTheWindowEdgeReadAsByEvents) {
  setenv("TZ", "UTC", 1);
  tzset();
  std::string rows;
  for (const char* shape : kShapes) rows += shape;
  const size_t head = sheetWith("", "").size() - std::string("</sheetData></worksheet>").size();
  // Spaces only before the rows, so that the window is cut inside them.
  auto sweep = [&](const std::string& body, size_t from, size_t to) {
    for (size_t start = from; start <= to; ++start) {
      expectSameBothWays(sheetWith(std::string(start - head, ' '), body),
                         "rows from byte " + std::to_string(start));
    }
  };
  sweep(rows, 8192 - rows.size() - 2, 8194);
  for (const char* broken : kBrokenShapes) {
    const std::string tail = broken;
    sweep(rows + tail, 8192 - rows.size() - tail.size() - 2, 8194 - rows.size());
  }
}

}  // namespace
}  // namespace tabulon

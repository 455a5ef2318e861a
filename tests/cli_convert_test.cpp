// End to end through the real tabulon binary: workbooks and folders in, text
// files, "Done!" / "Skipped:" / "Error:" lines and exit statuses out.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <future>
#include <sstream>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "clirunner.h"
#include "testutil.h"
#include "xlsxfixture.h"

namespace fs = std::filesystem;

namespace {

using testutil::readFile;
using testutil::RunResult;
using testutil::TabulonCopy;
using testutil::writeFile;

// The workbook behind the golden files: shared and rich strings, inline
// strings, numbers as written, a date, booleans, a formula result, an error
// cell, multi-byte texts, a line feed inside a cell, an empty sheet and a
// sheet whose name is not ASCII.
void writeGoldenBook(const fs::path& path) {
  testutil::WorkbookSpec spec;
  spec.sharedStrings = {"Name", "Price", "When", "Ok", "Note", "Widget",
                        "Gr\xc3\xbc\xc3\x9f" "e \xe2\x82\xac", "RICH", "line\nbreak"};
  auto s = [](const char* ref, int index) {
    return std::string("<c r=\"") + ref + "\" t=\"s\"><v>" + std::to_string(index) + "</v></c>";
  };
  std::string items =
      "<row r=\"1\">" + s("A1", 0) + s("B1", 1) + s("C1", 2) + s("D1", 3) + s("E1", 4) + "</row>"
      "<row r=\"2\">" + s("A2", 5) + "<c r=\"B2\"><v>3.5</v></c><c r=\"C2\" s=\"1\"><v>45123</v></c>"
      "<c r=\"D2\" t=\"b\"><v>1</v></c><c r=\"E2\" t=\"inlineStr\"><is><t xml:space=\"preserve\">  leading</t></is></c></row>"
      "<row r=\"3\">" + s("A3", 6) + "<c r=\"B3\"><v>1E-3</v></c><c r=\"D3\" t=\"b\"><v>0</v></c>"
      "<c r=\"E3\" t=\"str\"><f>A1&amp;B1</f><v>cached</v></c></row>"
      "<row r=\"4\">" + s("A4", 7) + "<c r=\"B4\"><v>-12345678901234</v></c>"
      "<c r=\"C4\" t=\"e\"><v>#DIV/0!</v></c>" + s("E4", 8) + "</row>";
  spec.sheets = {
      {"Items", testutil::sheetXml("A1:E4", items)},
      {"Empty", testutil::sheetXml("A1", "")},
      {"\xe6\x97\xa5\xe6\x9c\xac",  // two CJK characters
       testutil::sheetXml("A1", "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>"
                                "\xe6\xbc\xa2\xe5\xad\x97\xe3\x83\x86\xe3\x82\xad\xe3\x82\xb9\xe3\x83\x88"
                                "</t></is></c></row>")},
  };
  auto parts = testutil::minimalWorkbook(spec);
  // Item 7 is a rich string: its text is the runs together.
  std::string& sst = testutil::partBytes(parts, "xl/sharedStrings.xml");
  sst.replace(sst.find("<si><t>RICH</t></si>"), 20,
              "<si><r><rPr><b/></rPr><t>Bold</t></r><r><t>normal</t></r></si>");
  testutil::XlsxFixture::write(path, parts);
}

void writeBook(const fs::path& path, const std::string& text,
               const std::string& sheet = "Sheet1") {
  testutil::WorkbookSpec spec;
  spec.sheets = {{sheet, testutil::sheetXml("", "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>" +
                                                   text + "</t></is></c></row>")}};
  testutil::XlsxFixture::write(path, testutil::minimalWorkbook(spec));
}

// What a one-cell sheet renders to at width 3 (the header rule included).
std::string oneCell3(const std::string& text) {
  std::string field = (text + "   ").substr(0, 3);
  return "+---+\n|" + field + "|\n+---+\n+---+\n";
}

std::vector<std::string> tree(const fs::path& root) {
  std::vector<std::string> names;
  if (!fs::exists(root)) return names;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    names.push_back(fs::relative(e.path(), root).string() + (e.is_directory() ? "/" : ""));
  }
  std::sort(names.begin(), names.end());
  return names;
}

class CliTest : public ::testing::Test {
 protected:
  void setWidth(int width) {
    writeFile(tab_.config(), "cell_width_characters=" + std::to_string(width));
  }
  fs::path work() const { return tab_.work(); }
  RunResult run(const std::vector<std::string>& args, testutil::RunOptions options = {}) {
    return tab_.run(args, options);
  }
  TabulonCopy tab_;
};

TEST_F(CliTest, GoldenOutputAtWidths10And3) {
  writeGoldenBook(work() / "Golden.xlsx");
  for (const char* width : {"10", "3"}) {
    SCOPED_TRACE(width);
    setWidth(std::stoi(width));
    RunResult r = run({"Golden.xlsx"});
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ("Done! - zz_Golden\n", r.out);
    EXPECT_EQ("", r.err);
    const fs::path golden = testutil::sourceDir() / "tests" / "golden" / (std::string("w") + width);
    EXPECT_EQ(tree(golden), tree(work() / "zz_Golden"));
    for (const std::string& name : tree(golden)) {
      SCOPED_TRACE(name);
      EXPECT_EQ(readFile(golden / name), readFile(work() / "zz_Golden" / name));
    }
  }
}

TEST_F(CliTest, PathsAreHandledInOrderAndSkipsAreReported) {
  setWidth(3);
  writeBook(work() / "a.xlsx", "a");
  writeBook(work() / "In" / "b.xlsx", "b");
  writeFile(work() / "empty.xlsx", "");
  writeFile(work() / "notes.txt", "text");
  writeBook(work() / "Mixed.Xlsx", "m");
  RunResult r = run({"a.xlsx", "missing.xlsx", "empty.xlsx", "In", "notes.txt", "Mixed.Xlsx"});
  EXPECT_EQ(1, r.status);
  EXPECT_EQ("Done! - zz_a\nDone! - zz_In\n", r.out);
  EXPECT_EQ("Skipped: no such file or folder: missing.xlsx\n"
            "Skipped: empty file: empty.xlsx\n"
            "Skipped: not an .xlsx workbook: notes.txt\n"
            "Skipped: not an .xlsx workbook: Mixed.Xlsx\n",
            r.err);
  EXPECT_EQ(oneCell3("a"), readFile(work() / "zz_a" / "Sheet1.txt"));
  EXPECT_EQ(oneCell3("b"), readFile(work() / "zz_In" / "b" / "Sheet1.txt"));
  EXPECT_FALSE(fs::exists(work() / "zz_empty"));
  EXPECT_FALSE(fs::exists(work() / "zz_notes"));
  EXPECT_FALSE(fs::exists(work() / "zz_Mixed"));
}

TEST_F(CliTest, FolderWalkSkipsQuietlyAndFollowsNoLinks) {
  setWidth(3);
  const fs::path in = work() / "In";
  writeBook(in / "Report.XLSX", "R");
  writeBook(in / ".hidden.xlsx", "h");
  writeBook(in / "Old.xls", "o");
  writeFile(in / "Zero.xlsx", "");
  writeBook(in / "deep" / "er" / "Deep.xlsx", "d");
  writeBook(work() / "outside" / "Linked.xlsx", "l");
  fs::create_symlink(work() / "outside" / "Linked.xlsx", in / "FileLink.xlsx");
  fs::create_directory_symlink(work() / "outside", in / "FolderLink");
  RunResult r = run({"In/"});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ("Done! - zz_In\n", r.out);
  EXPECT_EQ("", r.err);
  EXPECT_EQ((std::vector<std::string>{"Deep/", "Deep/Sheet1.txt", "Report/", "Report/Sheet1.txt",
                                      "hidden/", "hidden/Sheet1.txt"}),
            tree(work() / "zz_In"));
}

// A folder the user may not list is passed over without a word.
TEST_F(CliTest, UnlistableFolderIsSkippedSilently) {
  setWidth(3);
  const fs::path in = work() / "In";
  writeBook(in / "a.xlsx", "a");
  writeBook(in / "locked" / "b.xlsx", "b");
  for (const fs::path& p : {work(), in, work() / "temp"}) {
    fs::create_directories(p);
    fs::permissions(p, fs::perms::all);
  }
  fs::permissions(in / "a.xlsx", fs::perms::all);
  fs::permissions(in / "locked", fs::perms::none);
  testutil::RunOptions options;
  options.asNobody = true;  // root would list it anyway
  options.env = {"TEMP=" + (work() / "temp").string(), "TMPDIR=" + (work() / "temp").string()};
  RunResult r = run({"In"}, options);
  fs::permissions(in / "locked", fs::perms::owner_all);
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ("Done! - zz_In\n", r.out);
  EXPECT_EQ("", r.err);
  EXPECT_EQ((std::vector<std::string>{"a/", "a/Sheet1.txt"}), tree(work() / "zz_In"));
}

// Book.xlsx in two sub-folders: each keeps its own output folder, the names
// follow the walk (files first, then sub-folders, the last first) and a
// re-run overwrites the same files instead of mixing them.
TEST_F(CliTest, WalkOrderNamesCollisionsAndReRunsOverwrite) {
  setWidth(3);
  const fs::path in = work() / "In";
  writeBook(in / "Book.xlsx", "top");
  writeBook(in / "a" / "Book.xlsx", "a", "First");
  writeBook(in / "b" / "Book.xlsx", "b", "Second");
  writeFile(work() / "zz_In" / "Book" / "Sheet1.txt", std::string(100, 'x'));
  for (int i = 0; i < 2; ++i) {
    RunResult r = run({"In"});
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ((std::vector<std::string>{"Book/", "Book/Sheet1.txt", "Book_2/", "Book_2/Second.txt",
                                        "Book_3/", "Book_3/First.txt"}),
              tree(work() / "zz_In"));
    EXPECT_EQ(oneCell3("top"), readFile(work() / "zz_In" / "Book" / "Sheet1.txt"));
    EXPECT_EQ(oneCell3("b"), readFile(work() / "zz_In" / "Book_2" / "Second.txt"));
  }
}

// Every read extracts the package into a fresh extraction folder; a workbook
// is read once (its sheet names and all its sheets together), not once more
// per sheet.
TEST_F(CliTest, EachWorkbookIsReadOnceWhateverItsSheetCount) {
  testutil::WorkbookSpec spec;
  for (const char* name : {"A", "B", "C", "D", "E"}) {
    spec.sheets.push_back({name, testutil::sheetXml("", "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>")});
  }
  testutil::XlsxFixture::write(work() / "Book.xlsx", testutil::minimalWorkbook(spec));
  const fs::path temp = work() / "temp";
  fs::create_directories(temp);
  int watch = inotify_init1(IN_NONBLOCK);
  ASSERT_GE(watch, 0);
  // Deletions are watched too: identical events in a row would merge into one.
  ASSERT_GE(inotify_add_watch(watch, temp.c_str(), IN_CREATE | IN_DELETE), 0);
  testutil::RunOptions options;
  options.env = {"TEMP=" + temp.string(), "TMPDIR=" + temp.string()};
  RunResult r = run({"Book.xlsx"}, options);
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ(5u, tree(work() / "zz_Book").size());

  int extractions = 0;
  alignas(inotify_event) char buf[8192];
  for (ssize_t n; (n = read(watch, buf, sizeof buf)) > 0;) {
    for (char* p = buf; p < buf + n;) {
      auto* event = reinterpret_cast<inotify_event*>(p);
      if ((event->mask & IN_CREATE) && (event->mask & IN_ISDIR) && event->len > 0 &&
          std::string_view(event->name).starts_with("xlsx_varno_tmp")) {
        ++extractions;
      }
      p += sizeof(inotify_event) + event->len;
    }
  }
  close(watch);
  EXPECT_EQ(1, extractions);
}

// Copies of the program run side by side on the same TEMP, each in its own
// extraction folder: neither waits for nor disturbs the other.
TEST_F(CliTest, TwoCopiesAtOnceConvertTheirOwnWorkbooks) {
  setWidth(3);
  for (const char* copy : {"one", "two"}) {
    for (int i = 0; i < 25; ++i) {
      writeBook(work() / copy / ("b" + std::to_string(i) + ".xlsx"), copy + std::to_string(i));
    }
  }
  const fs::path temp = work() / "temp";
  fs::create_directories(temp);
  testutil::RunOptions options;
  options.env = {"TEMP=" + temp.string()};
  auto one = std::async(std::launch::async, [&] { return run({"one"}, options); });
  RunResult two = run({"two"}, options);
  RunResult first = one.get();
  EXPECT_EQ(0, first.status) << first.err;
  EXPECT_EQ(0, two.status) << two.err;
  for (const char* copy : {"one", "two"}) {
    for (int i = 0; i < 25; ++i) {
      EXPECT_EQ(oneCell3(copy + std::to_string(i)),
                readFile(work() / (std::string("zz_") + copy) / ("b" + std::to_string(i)) / "Sheet1.txt"));
    }
  }
  EXPECT_TRUE(fs::is_empty(temp));
}

// A leftover extraction folder of another account, under the old fixed name
// or a new one, neither blocks a conversion nor is touched by it; this
// account's own leftover goes.
TEST_F(CliTest, LeftoversOfOtherAccountsStayAndDoNotBlock) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to make another account's folder";
  setWidth(3);
  writeBook(work() / "Book.xlsx", "b");
  const fs::path temp = work() / "temp";
  for (const char* name : {"xlsx_varno_tmp", "xlsx_varno_tmpOther1"}) {
    writeFile(temp / name / "xl" / "x", "theirs");
    ASSERT_EQ(0, chown((temp / name).c_str(), 65534, 65534));
    ASSERT_EQ(0, chmod((temp / name).c_str(), 0700));
  }
  writeFile(temp / "xlsx_varno_tmpMine01" / "xl" / "x", "a killed run's");
  testutil::RunOptions options;
  options.env = {"TEMP=" + temp.string()};
  RunResult r = run({"Book.xlsx"}, options);
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ(oneCell3("b"), readFile(work() / "zz_Book" / "Sheet1.txt"));
  EXPECT_EQ((std::vector<std::string>{"xlsx_varno_tmp/", "xlsx_varno_tmp/xl/", "xlsx_varno_tmp/xl/x",
                                      "xlsx_varno_tmpOther1/", "xlsx_varno_tmpOther1/xl/",
                                      "xlsx_varno_tmpOther1/xl/x"}),
            tree(temp));
  EXPECT_EQ("theirs", readFile(temp / "xlsx_varno_tmpOther1" / "xl" / "x"));
}

// A sheet name is a file name inside the workbook's output folder, never a
// path out of it.
TEST_F(CliTest, SheetNamesNeverLeaveTheOutputFolder) {
  setWidth(3);
  testutil::WorkbookSpec spec;
  const std::string cell = "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>";
  spec.sheets = {{"../evil", testutil::sheetXml("", cell)},
                 {"..", testutil::sheetXml("", cell)},
                 {"Q1/Q2", testutil::sheetXml("", cell)}};
  testutil::XlsxFixture::write(work() / "In" / "Book.xlsx", testutil::minimalWorkbook(spec));
  RunResult r = run({"In/Book.xlsx"});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ((std::vector<std::string>{"In/", "In/Book.xlsx", "In/zz_Book/", "In/zz_Book/.._evil.txt",
                                      "In/zz_Book/Q1_Q2.txt", "In/zz_Book/__.txt"}),
            tree(work()));
}

// The first error ends the run: what was written before stays, later
// workbooks and later PATHs are not converted.
TEST_F(CliTest, ErrorEndsTheRunAndKeepsEarlierOutput) {
  setWidth(3);
  const fs::path in = work() / "In";
  writeBook(in / "1.xlsx", "1");
  writeFile(in / "2.xlsx", "lock file of an open workbook");
  writeBook(in / "3.xlsx", "3");
  writeBook(in / "sub" / "4.xlsx", "4");
  writeBook(work() / "later.xlsx", "l");
  RunResult r = run({"In", "later.xlsx"});
  EXPECT_EQ(1, r.status);
  EXPECT_EQ("", r.out);
  EXPECT_EQ("Error: [ZIP] Can't open xlsx file: In/2.xlsx [InvalidXlsxFileError]\n", r.err);
  EXPECT_EQ((std::vector<std::string>{"1/", "1/Sheet1.txt", "2/"}), tree(work() / "zz_In"));
  EXPECT_FALSE(fs::exists(work() / "zz_later"));
}

TEST_F(CliTest, ErrorRows) {
  writeBook(work() / "Book.xlsx", "v", "Sheet1");
  testutil::WorkbookSpec two;
  two.sheets = {{"One", testutil::sheetXml("", "")}, {"Two", testutil::sheetXml("", "")}};
  testutil::XlsxFixture::write(work() / "Two.xlsx", testutil::minimalWorkbook(two));
  testutil::WorkbookSpec bad;
  bad.sheets = {{"S", testutil::sheetXml("", "<row r=\"1\"><c r=\"A1\" t=\"x\"><v>1</v></c></row>")}};
  testutil::XlsxFixture::write(work() / "Kind.xlsx", testutil::minimalWorkbook(bad));
  writeFile(work() / "zz_Blocked", "a file where the output folder goes");
  writeBook(work() / "Blocked.xlsx", "v");
  fs::create_directories(work() / "zz_Two" / "Two.txt");

  struct Case {
    const char* label;
    int width;
    std::string path;
    std::string err;
    std::vector<std::string> outputs;  // of zz_<base> afterwards
  } cases[] = {
      {"negative width", -1, "Book.xlsx", "Error: value out of range: -1 [RangeError]\n", {}},
      {"not a package", 10, "Lock.xlsx",
       "Error: [ZIP] Can't open xlsx file: Lock.xlsx [InvalidXlsxFileError]\n", {}},
      {"unknown cell kind", 10, "Kind.xlsx",
       "Error: unsupport sheet data kind [UnKnownSheetDataKindError]\n", {}},
      {"file in the way of the folder", 10, "Blocked.xlsx",
       "Error: Failed to create 'zz_Blocked': Not a directory [IOError]\n", {}},
      {"output file not writable", 10, "Two.xlsx",
       "Error: cannot open: zz_Two/Two.txt: Is a directory [IOError]\n", {"One.txt", "Two.txt/"}},
  };
  writeFile(work() / "Lock.xlsx", "~$ lock");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    setWidth(c.width);
    RunResult r = run({c.path});
    EXPECT_EQ(1, r.status);
    EXPECT_EQ("", r.out);
    EXPECT_EQ(c.err, r.err);
    if (c.path != "Blocked.xlsx") {
      EXPECT_EQ(c.outputs, tree(work() / ("zz_" + c.path.substr(0, c.path.find('.')))));
    }
  }
}

TEST_F(CliTest, OptionsAndUsage) {
  RunResult r = run({"--version"});
  EXPECT_EQ(0, r.status);
  EXPECT_EQ("Tabulon 20.08.11\n", r.out);
  r = run({"--help"});
  EXPECT_EQ(0, r.status);
  EXPECT_EQ(0u, r.out.find("usage: tabulon [OPTION...] [PATH...]\n"));
  for (const char* option : {"--keep-going", "--width=N", "--columns", "--bytes"}) {
    EXPECT_NE(std::string::npos, r.out.find(option)) << option;
  }
  r = run({"--frobnicate", "x.xlsx"});
  EXPECT_EQ(2, r.status);
  EXPECT_EQ("", r.out);
  EXPECT_EQ(0u, r.err.find("tabulon: unknown option: --frobnicate\nusage: tabulon")) << r.err;
  r = run({"x.xlsx", "--width", "wide"});
  EXPECT_EQ(2, r.status);
  EXPECT_EQ(0u, r.err.find("tabulon: the cell width must be a whole number")) << r.err;
  EXPECT_FALSE(fs::exists(work() / "zz_x"));
  // "--" ends the options: a file may start with a dash.
  writeBook(work() / "-dash.xlsx", "d");
  r = run({"--", "-dash.xlsx"});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ("Done! - zz_-dash\n", r.out);
}

// --width and --bytes hold for one run; the configuration file stays as it was.
TEST_F(CliTest, WidthOverridesTheConfigurationForOneRun) {
  setWidth(3);
  writeBook(work() / "a.xlsx", "abcdef");
  RunResult r = run({"--width", "5", "--bytes", "a.xlsx"});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ("+-----+\n|abcde|\n+-----+\n+-----+\n", readFile(work() / "zz_a" / "Sheet1.txt"));
  EXPECT_EQ("cell_width_characters=3", readFile(tab_.config()));
  r = run({"a.xlsx"});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ(oneCell3("abc"), readFile(work() / "zz_a" / "Sheet1.txt"));
}

// With --keep-going a failing workbook, inside a folder or named itself, gets
// an error line that names it; everything else is converted; the status is 1.
TEST_F(CliTest, KeepGoingConvertsPastFailingWorkbooks) {
  setWidth(3);
  const fs::path in = work() / "In";
  writeBook(in / "1.xlsx", "1");
  writeFile(in / "2.xlsx", "lock file of an open workbook");
  writeBook(in / "3.xlsx", "3");
  writeBook(in / "sub" / "4.xlsx", "4");
  writeFile(work() / "Lock.xlsx", "~$ lock");
  writeBook(work() / "later.xlsx", "l");
  RunResult r = run({"-k", "In", "Lock.xlsx", "missing.xlsx", "later.xlsx"});
  EXPECT_EQ(1, r.status);
  EXPECT_EQ("Done! - zz_In\nDone! - zz_later\n", r.out);
  EXPECT_EQ("Error: In/2.xlsx: [ZIP] Can't open xlsx file: In/2.xlsx [InvalidXlsxFileError]\n"
            "Error: Lock.xlsx: [ZIP] Can't open xlsx file: Lock.xlsx [InvalidXlsxFileError]\n"
            "Skipped: no such file or folder: missing.xlsx\n",
            r.err);
  EXPECT_EQ((std::vector<std::string>{"1/", "1/Sheet1.txt", "2/", "3/", "3/Sheet1.txt", "4/",
                                      "4/Sheet1.txt"}),
            tree(work() / "zz_In"));
  EXPECT_EQ(oneCell3("l"), readFile(work() / "zz_later" / "Sheet1.txt"));
  // Everything converted: status 0, as without the option.
  fs::remove(in / "2.xlsx");
  r = run({"--keep-going", "In"});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ("", r.err);
}

// The progress line: nothing when stderr is a pipe, nothing on a terminal for
// a job shorter than a second; otherwise one line, rewritten in place and
// erased before the results and at the end.
TEST_F(CliTest, ProgressLineOnlyOnATerminal) {
  writeBook(work() / "In" / "a.xlsx", "a");
  testutil::WorkbookSpec two;
  two.sheets = {{"One", testutil::sheetXml("", "")}, {"Two", testutil::sheetXml("", "")}};
  testutil::XlsxFixture::write(work() / "In" / "b.xlsx", testutil::minimalWorkbook(two));
  testutil::RunOptions immediate;
  immediate.env = {"TABULON_PROGRESS_DELAY_MS=0"};
  RunResult piped = run({"In"}, immediate);
  EXPECT_EQ(0, piped.status);
  EXPECT_EQ("", piped.err);

  testutil::RunOptions onTerminal;
  onTerminal.onTerminal = true;
  RunResult quick = run({"In"}, onTerminal);
  EXPECT_EQ(0, quick.status);
  EXPECT_EQ("Done! - zz_In\r\n", quick.out);

  onTerminal.env = immediate.env;
  RunResult shown = run({"In", "In/b.xlsx"}, onTerminal);
  EXPECT_EQ(0, shown.status);
  EXPECT_NE(std::string::npos, shown.out.find(" workbooks: In/a.xlsx")) << shown.out;
  EXPECT_NE(std::string::npos, shown.out.find(" workbooks: In/b.xlsx (2 of 2 sheets)"))
      << shown.out;
  // What the terminal shows in the end: the results alone.
  // (The terminal turns each line feed into CR LF.)
  std::string screen;
  for (size_t i = 0; i < shown.out.size(); ++i) {
    const char c = shown.out[i];
    if (c == '\r' && i + 1 < shown.out.size() && shown.out[i + 1] == '\n') continue;
    if (c == '\r') {
      screen.erase(screen.find_last_of('\n') + 1);
    } else {
      screen += c;
    }
  }
  EXPECT_EQ("Done! - zz_In\nDone! - In/zz_b\n", screen) << shown.out;
}

// Many workbooks over many processes: GNU parallel runs one tabulon per PATH.
TEST_F(CliTest, RunsUnderGnuParallel) {
  if (std::system("command -v parallel >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "GNU parallel not found (Debian package parallel)";
  }
  setWidth(3);
  std::vector<std::string> expected;
  std::string command = "parallel -j 2 " + tab_.exe().string() + " :::";
  for (const char* name : {"a", "b", "c", "d", "e"}) {
    writeBook(work() / (std::string(name) + ".xlsx"), name);
    command += std::string(" ") + name + ".xlsx";
    expected.push_back(std::string("Done! - zz_") + name);
  }
  writeBook(work() / "In" / "f.xlsx", "f");
  command += " In";
  expected.push_back("Done! - zz_In");
  RunResult r = testutil::runProgram("/bin/sh", {"-c", command}, {work(), {"TZ=UTC"}});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ("", r.err);
  std::vector<std::string> lines;
  std::istringstream out(r.out);
  for (std::string line; std::getline(out, line);) lines.push_back(line);
  std::sort(lines.begin(), lines.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(expected, lines);
  for (const char* name : {"a", "b", "c", "d", "e"}) {
    EXPECT_EQ(oneCell3(name), readFile(work() / ("zz_" + std::string(name)) / "Sheet1.txt"));
  }
  EXPECT_EQ(oneCell3("f"), readFile(work() / "zz_In" / "f" / "Sheet1.txt"));
}

}  // namespace

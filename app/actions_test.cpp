/*
 * Tests statusMessage formatting directly, then drives the whole window built by buildMainWindow
 * on the FakeToolkit. In those tests a Recorder stands in for the batch driver and the clock is
 * fixed at 09:05:07. Each test checks the calls recorded, the status bar text and history, the
 * repaints and the error boxes. The last test swaps in batchConversions, so real fixture workbooks
 * in a temporary folder are converted, or skipped, end to end.
 */
#include "app/actions.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/faketoolkit.h"
#include "app/mainwindow.h"
#include "testutil.h"
#include "xlsxfixture.h"

namespace tabulon {
namespace {

namespace fs = std::filesystem;
using faketk::FakeToolkit;

// Only the time fields are set and the rest are zeroed, since statusMessage reads only hour,
// minute and second.
std::tm clockAt(int hour, int minute, int second) {
  std::tm t{};
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  return t;
}

TEST(StatusMessage, BlankTextDashAndTwoDigitClock) {
  struct Case {
    std::string text;
    std::tm time;
    std::string expected;
  };
  // The cases cover zero padding (9:05:07), the first and last second of the day, and empty text.
  // Empty text yields two leading spaces: the leading " " plus nothing plus " - ".
  const Case cases[] = {
      {"Done! - /data/zz_In", clockAt(9, 5, 7), " Done! - /data/zz_In - 09:05:07"},
      {"Done! - x", clockAt(0, 0, 0), " Done! - x - 00:00:00"},
      {"Done! - x", clockAt(23, 59, 59), " Done! - x - 23:59:59"},
      {"", clockAt(12, 30, 1), "  - 12:30:01"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.expected, statusMessage(c.text, c.time)) << c.text;
}

// Conversions that record what they were asked to do; `during` runs inside
// each conversion (to report progress or to fail).
struct Recorder {
  // "width" is pushed for each readOptions call, so tests can see that options are read once per
  // item and before its conversion.
  std::vector<std::string> calls;
  // Returned by every convertWorkbook call; tests change it to take the skipped branches.
  WorkbookOutcome outcome = WorkbookOutcome::converted;
  std::function<void(const std::string&, const BatchProgress&)> during;

  // The lambdas capture this, so the Recorder must outlive the Conversions. As a fixture member
  // declared before window, it is destroyed after the window.
  Conversions conversions() {
    Conversions c;
    c.readOptions = [this] {
      calls.push_back("width");
      return ConvertOptions();
    };
    c.convertWorkbook = [this](const std::string& path, const std::string& out,
                               const ConvertOptions&, const BatchProgress& progress) {
      calls.push_back("file " + path + " -> " + out);
      if (during) during(path, progress);
      return outcome;
    };
    c.convertFolder = [this](const std::string& folder, const std::string& out,
                             const ConvertOptions&, const BatchProgress& progress) {
      calls.push_back("folder " + folder + " -> " + out);
      if (during) during(folder, progress);
    };
    return c;
  }
};

// The whole window on the fake toolkit, with the clock fixed at 09:05:07.
class WindowActions : public ::testing::Test {
 protected:
  void SetUp() override {
    // Members are destroyed in reverse order, so window goes before recorder and toolkit, whose
    // addresses its handlers hold.
    window = buildMainWindow(toolkit, recorder.conversions(), [] { return clockAt(9, 5, 7); });
  }
  // The fake numbers buttons in creation order, so index 0 is the first button buildMainWindow
  // created.
  void clickSelectFolder() { toolkit.button(0).click(); }
  void clickSelectFile() { toolkit.button(1).click(); }
  void dropFiles(std::vector<std::string> files) {
    // The true flag marks the drop as carrying a file list; without it onDrop ignores the paths.
    toolkit.textBox().drop(DropData{true, std::move(files)});
  }
  const std::string& status() { return toolkit.frame().status; }
  // No conversion was asked for, the status still shows the start-up version text, and no error
  // box appeared.
  void expectUntouched() {
    EXPECT_TRUE(recorder.calls.empty());
    EXPECT_EQ(kVersionStatus, status());
    EXPECT_TRUE(toolkit.errorBoxes.empty());
  }

  FakeToolkit toolkit;
  Recorder recorder;
  std::unique_ptr<MainWindow> window;
  testutil::ScopedTempDir dir;
};

TEST_F(WindowActions, SelectFolderCancelledOrEmptyDoesNothing) {
  // Each click consumes one queued answer: first a cancel, then an empty path.
  toolkit.folderAnswers = {std::nullopt, std::string()};
  clickSelectFolder();
  clickSelectFolder();
  expectUntouched();
  // The " (owned)" suffix shows that each dialog was opened with the main frame as owner.
  EXPECT_EQ((std::vector<std::string>{"folder Select a directory (owned)",
                                      "folder Select a directory (owned)"}),
            toolkit.dialogs);
}

TEST_F(WindowActions, SelectFolderConvertsIntoZzSiblingAndReportsIt) {
  toolkit.folderAnswers = {std::string("/data/In")};
  clickSelectFolder();
  EXPECT_EQ((std::vector<std::string>{"width", "folder /data/In -> /data/zz_In"}), recorder.calls);
  EXPECT_EQ(" Done! - /data/zz_In - 09:05:07", status());
}

TEST_F(WindowActions, SelectFileCancelledOrWithoutPathDoesNothing) {
  toolkit.fileAnswers = {std::nullopt, std::vector<std::string>{}};
  clickSelectFile();
  clickSelectFile();
  expectUntouched();
  EXPECT_EQ("file Select a file *.* (owned)", toolkit.dialogs.at(0));
}

TEST_F(WindowActions, SelectFileConvertsIntoZzFolderNamedAfterTheWorkbook) {
  // The dialog returns two paths, but only the first is converted.
  toolkit.fileAnswers = {std::vector<std::string>{"/data/Book.xlsx", "/data/Other.xlsx"}};
  clickSelectFile();
  EXPECT_EQ((std::vector<std::string>{"width", "file /data/Book.xlsx -> /data/zz_Book"}),
            recorder.calls);
  EXPECT_EQ(" Done! - /data/zz_Book - 09:05:07", status());
}

TEST_F(WindowActions, SkippedFileIsReportedAsSkippedNotDone) {
  const std::pair<WorkbookOutcome, std::string> cases[] = {
      {WorkbookOutcome::skippedEmpty, " Skipped (empty file) - /data/notes.xlsx - 09:05:07"},
      {WorkbookOutcome::skippedNotXlsx,
       " Skipped (not an .xlsx workbook) - /data/notes.xlsx - 09:05:07"},
  };
  // Each pass queues a fresh dialog answer, because the previous click consumed its answer.
  for (const auto& [outcome, expected] : cases) {
    recorder.outcome = outcome;
    toolkit.fileAnswers = {std::vector<std::string>{"/data/notes.xlsx"}};
    clickSelectFile();
    EXPECT_EQ(expected, status());
  }
}

TEST_F(WindowActions, DragEnterAlwaysOffersCopy) {
  EXPECT_EQ(DropEffect::copy, toolkit.textBox().dragEnter());
}

TEST_F(WindowActions, DropConvertsFilesAndFoldersInListOrderSkippingVanishedPaths) {
  testutil::writeFile(dir / "a.xlsx", "x");
  testutil::writeFile(dir / "b.xlsx", "x");
  fs::create_directory(dir / "In");
  std::string d = dir.str();
  // "gone.xlsx" and "gone" are never created, so they are skipped without a call or a status line,
  // while the order of the rest is kept.
  dropFiles({d + "/a.xlsx", d + "/gone.xlsx", d + "/b.xlsx", d + "/In", d + "/gone"});
  EXPECT_EQ((std::vector<std::string>{
                "width", "file " + d + "/a.xlsx -> " + d + "/zz_a",
                "width", "file " + d + "/b.xlsx -> " + d + "/zz_b",
                "width", "folder " + d + "/In -> " + d + "/zz_In"}),
            recorder.calls);
  // The history starts with the version text set when the window was built. There are no
  // "Converting" entries because the recorder never calls workbookStarted.
  EXPECT_EQ((std::vector<std::string>{
                kVersionStatus, " Done! - " + d + "/zz_a - 09:05:07",
                " Done! - " + d + "/zz_b - 09:05:07", " Done! - " + d + "/zz_In - 09:05:07"}),
            toolkit.frame().statusHistory);
}

// What a file manager's "Open with" runs: the paths, converted like a drop
// once the event loop runs, with one status message each.
TEST_F(WindowActions, PathsToOpenAreConvertedLikeADropOnceTheLoopRuns) {
  testutil::writeFile(dir / "a.xlsx", "x");
  fs::create_directory(dir / "In");
  std::string d = dir.str();
  // Nothing is converted at this point; the work runs only once runEventLoop fires the queued
  // tasks.
  openPaths(*window, {d + "/a.xlsx", d + "/gone.xlsx", d + "/In"});
  EXPECT_TRUE(recorder.calls.empty());
  toolkit.runEventLoop();
  EXPECT_EQ((std::vector<std::string>{"width", "file " + d + "/a.xlsx -> " + d + "/zz_a", "width",
                                      "folder " + d + "/In -> " + d + "/zz_In"}),
            recorder.calls);
  EXPECT_EQ((std::vector<std::string>{kVersionStatus, " Done! - " + d + "/zz_a - 09:05:07",
                                      " Done! - " + d + "/zz_In - 09:05:07"}),
            toolkit.frame().statusHistory);
  // An error is shown like any handler's, and nothing is left queued.
  recorder.during = [](const std::string& path, const BatchProgress&) {
    // Makes every later conversion fail, to check that an error from queued work reaches an error
    // box.
    throw IOError("cannot open: " + path);
  };
  openPaths(*window, {d + "/a.xlsx"});
  // An empty path list adds no error box, so exactly one is expected below.
  openPaths(*window, {});
  toolkit.runEventLoop();
  ASSERT_EQ(1u, toolkit.errorBoxes.size());
  // The text is the exception's message followed by its type in brackets.
  EXPECT_EQ("cannot open: " + d + "/a.xlsx [IOError]", toolkit.errorBoxes[0].text);
}

TEST_F(WindowActions, DropWithoutFileListDoesNothing) {
  testutil::writeFile(dir / "a.xlsx", "x");
  toolkit.textBox().drop(DropData{false, {(dir / "a.xlsx").string()}});
  expectUntouched();
}

TEST_F(WindowActions, ProgressNamesEachWorkbookAndIsRepaintedAtOnce) {
  // Two workbookStarted calls inside one folder conversion should give two immediate repaints,
  // each with its own workbook name.
  recorder.during = [](const std::string&, const BatchProgress& progress) {
    progress.workbookStarted("/data/In/one.xlsx");
    progress.workbookStarted("/data/In/two.xlsx");
  };
  toolkit.folderAnswers = {std::string("/data/In")};
  clickSelectFolder();
  EXPECT_EQ((std::vector<std::string>{" Converting /data/In/one.xlsx ...",
                                      " Converting /data/In/two.xlsx ..."}),
            toolkit.frame().repaintedWith);
  // On success the final result line replaces the last progress text.
  EXPECT_EQ(" Done! - /data/zz_In - 09:05:07", status());
}

TEST_F(WindowActions, ErrorShowsTheBoxStopsTheDropAndKeepsTheStatus) {
  testutil::writeFile(dir / "a.xlsx", "x");
  testutil::writeFile(dir / "b.xlsx", "x");
  // Progress is shown before the throw, so the ProgressDisplay has something to undo and must
  // restore the earlier status.
  recorder.during = [](const std::string& path, const BatchProgress& progress) {
    progress.workbookStarted(path);
    throw IOError("cannot open: " + path);
  };
  std::string a = (dir / "a.xlsx").string();
  dropFiles({a, (dir / "b.xlsx").string()});

  ASSERT_EQ(1u, toolkit.errorBoxes.size());
  EXPECT_EQ(&toolkit.frame(), toolkit.errorBoxes[0].owner);
  EXPECT_EQ("Error: unhandled exception", toolkit.errorBoxes[0].caption);
  EXPECT_EQ("cannot open: " + a + " [IOError]", toolkit.errorBoxes[0].text);
  // The two calls are the options read and a.xlsx's conversion; the exception ended the loop
  // before b.xlsx.
  EXPECT_EQ(2u, recorder.calls.size());  // b.xlsx was not started
  EXPECT_EQ(kVersionStatus, status());

  // The window goes on working.
  recorder.during = nullptr;
  // A fresh answer for the next click shows that the failed handler left the window usable.
  toolkit.folderAnswers = {std::string("/data/In")};
  clickSelectFolder();
  EXPECT_EQ(" Done! - /data/zz_In - 09:05:07", status());
}

TEST_F(WindowActions, ErrorsOutsideTheErrorModelAreShownToo) {
  recorder.during = [](const std::string&, const BatchProgress&) {
    throw std::runtime_error("out of luck");
  };
  toolkit.folderAnswers = {std::string("/data/In")};
  clickSelectFolder();
  ASSERT_EQ(1u, toolkit.errorBoxes.size());
  // An exception outside the program's own error types is labelled "[Exception]".
  EXPECT_EQ("out of luck [Exception]", toolkit.errorBoxes[0].text);
}

// The real batch driver behind the actions.
TEST(ActionsWithBatchDriver, DropConvertsWorkbooksAndReportsSkippedFiles) {
  testutil::ScopedTempDir dir;
  testutil::WorkbookSpec spec;
  // One sheet named "Data" whose only cell, A1, holds 7; it is converted to Data.txt in the
  // workbook's zz_ folder.
  spec.sheets = {{"Data", testutil::sheetXml("A1:A1", "<row r=\"1\"><c r=\"A1\"><v>7</v></c></row>")}};
  testutil::XlsxFixture::write(dir / "Book.xlsx", testutil::minimalWorkbook(spec));
  testutil::writeFile(dir / "notes.txt", "text");
  // A zero-byte .xlsx is meant to take the skippedEmpty outcome, and notes.txt the skippedNotXlsx
  // outcome.
  testutil::writeFile(dir / "empty.xlsx", "");
  std::string d = dir.str();

  FakeToolkit toolkit;
  auto window = buildMainWindow(toolkit, batchConversions(), [] { return clockAt(9, 5, 7); });
  toolkit.textBox().drop(DropData{true, {d + "/Book.xlsx", d + "/notes.txt", d + "/empty.xlsx"}});

  EXPECT_TRUE(toolkit.errorBoxes.empty());
  EXPECT_TRUE(fs::is_regular_file(dir / "zz_Book" / "Data.txt"));
  EXPECT_FALSE(fs::exists(dir / "zz_notes"));
  EXPECT_FALSE(fs::exists(dir / "zz_empty"));
  // Only Book.xlsx gets a "Converting" line, so the real driver reported progress only for the
  // file it converted.
  EXPECT_EQ((std::vector<std::string>{
                kVersionStatus, " Converting " + d + "/Book.xlsx ...",
                " Done! - " + d + "/zz_Book - 09:05:07",
                " Skipped (not an .xlsx workbook) - " + d + "/notes.txt - 09:05:07",
                " Skipped (empty file) - " + d + "/empty.xlsx - 09:05:07"}),
            toolkit.frame().statusHistory);
}

}  // namespace
}  // namespace tabulon

/*
 * Tests for the progress line and the job description text. Capture stands a temporary file in for
 * the terminal, and screen() replays the captured bytes as a terminal would handle carriage
 * returns and line feeds. That shows what stays visible once the line has been redrawn, erased and
 * then overwritten.
 */
#include "app/progressline.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace tabulon {
namespace {

// A temporary file standing in for the terminal.
class Capture {
 public:
  Capture() : file_(std::tmpfile(), &std::fclose) {}
  std::FILE* file() { return file_.get(); }
  std::string bytes() {
    std::fflush(file_.get());
    // The line wrote through the same FILE*, so the file is rewound to read it back from its first
    // byte.
    std::rewind(file_.get());
    std::string out;
    for (int c; (c = std::fgetc(file_.get())) != EOF;) out += static_cast<char>(c);
    return out;
  }

 private:
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file_;
};

// What a terminal shows after bytes: the finished lines, then the line the
// cursor is on, each without trailing blanks.
std::vector<std::string> screen(const std::string& bytes) {
  std::vector<std::string> lines(1);
  size_t column = 0;
  for (char c : bytes) {
    if (c == '\r') {
      column = 0;
    } else if (c == '\n') {
      lines.emplace_back();
      column = 0;
    } else {
      std::string& line = lines.back();
      // Writing past the end of a line pads it with blanks, just as moving the cursor right on a
      // terminal would.
      if (line.size() <= column) line.resize(column + 1, ' ');
      line[column++] = c;
    }
  }
  // find_last_not_of on an all-blank line gives npos, and npos + 1 wraps to 0, so the line becomes
  // empty.
  for (std::string& line : lines) line.erase(line.find_last_not_of(' ') + 1);
  return lines;
}

TEST(ProgressLine, FitToColumnsCutsTheMiddle) {
  const std::string euro = "\xe2\x82\xac";  // three bytes, counted as two columns
  const struct {
    std::string text;
    int32_t width;
    std::string fitted;
  } cases[] = {
      {"short", 10, "short"},
      {"0123456789", 10, "0123456789"},
      {"0123456789abc", 10, "012...9abc"},
      {"0123456789abc", 11, "0123...9abc"},
      {euro + euro + euro + "xyz", 7, euro + "...yz"},
      {euro + euro + euro + "xyz", 8, euro + "...xyz"},
      {"abc" + euro + "defgh", 9, "abc...fgh"},
      {"abcdefgh", 4, "abcd"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.fitted, ProgressLine::fitToColumns(c.text, c.width));
  }
}

TEST(ProgressLine, RewrittenInPlaceAndErasedForOtherLinesAndAtTheEnd) {
  Capture terminal;
  {
    // Zero delay and interval make every setText draw at once, so the output does not depend on
    // timing.
    ProgressLine line(terminal.file(), 20, ProgressTiming{std::chrono::milliseconds(0),
                                                          std::chrono::milliseconds(0)});
    line.setText("a rather long progress text");
    line.setText("short");
    line.printLine(terminal.file(), "Done! - one");
    line.setText("again");
  }
  const std::string bytes = terminal.bytes();
  // 20 columns give width 19, so head 8 "a rather" and tail 8 "ess text".
  EXPECT_EQ(0u, bytes.find("\ra rather...ess text")) << bytes;  // 19 columns
  // "short" is followed by 14 blanks covering the earlier 19 columns; the first three are enough
  // to show the padding.
  EXPECT_NE(std::string::npos, bytes.find("\rshort   ")) << bytes;
  // "again" is erased by the destructor, leaving only the printed line and an empty cursor line.
  EXPECT_EQ((std::vector<std::string>{"Done! - one", ""}), screen(bytes)) << bytes;
}

TEST(ProgressLine, NothingForAJobShorterThanTheDelay) {
  Capture terminal;
  {
    // The default one-second delay has not passed when the destructor runs, so nothing is ever
    // drawn.
    ProgressLine line(terminal.file(), 80);
    line.setText("converting");
    line.printLine(terminal.file(), "Done! - x");
  }
  EXPECT_EQ("Done! - x\n", terminal.bytes());
}

TEST(JobProgress, Describe) {
  const struct {
    int32_t done, found, foundSoFar;
    const char* current;
    int32_t sheetsDone, sheets;
    const char* text;
  } cases[] = {
      {0, 1, 1, "Big.xlsx", 0, -1, "Big.xlsx"},
      {0, 1, 1, "Big.xlsx", 3, 12, "Big.xlsx: 3 of 12 sheets"},
      {0, 1, 1, "Big.xlsx", 0, 1, "Big.xlsx: 0 of 1 sheet"},
      {12, 340, 340, "In/a.xlsx", 0, -1, "12 of 340 workbooks: In/a.xlsx"},
      {12, 340, 340, "In/a.xlsx", 2, 5, "12 of 340 workbooks: In/a.xlsx (2 of 5 sheets)"},
      {12, -1, 90, "In/a.xlsx", 0, -1, "12 of 90+ workbooks: In/a.xlsx"},
      {3, -1, 0, "In/a.xlsx", 0, -1, "3 of 4+ workbooks: In/a.xlsx"},
      // Files that came into the folder after the count.
      {5, 5, 5, "In/new.xlsx", 0, -1, "5 of 6 workbooks: In/new.xlsx"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.text, JobProgress::describe(c.done, c.found, c.foundSoFar, c.current,
                                            c.sheetsDone, c.sheets));
  }
}

}  // namespace
}  // namespace tabulon

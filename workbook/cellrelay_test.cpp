#include "workbook/cellrelay.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "textformats/errors.h"

namespace tabulon {
namespace {

// Writes each call down as a line; throws at the cell of row failAt.
class Recorder : public CellSink {
 public:
  void declared(CellRef first, int32_t rows, int32_t cols) override {
    calls.push_back("dim " + std::to_string(first.row) + "," + std::to_string(first.col) + " " +
                    std::to_string(rows) + "x" + std::to_string(cols));
  }
  void cell(CellRef at, SheetDataKind kind, std::string_view text) override {
    if (at.row == failAt) throw ValueError("refused at " + std::to_string(at.row));
    calls.push_back(std::to_string(at.row) + "," + std::to_string(at.col) + " " +
                    std::to_string(static_cast<int>(kind)) + " " + std::string(text));
  }
  std::vector<std::string> calls;
  int32_t failAt = -1;
};

// Enough cells for many batches, one text longer than a whole batch, empty
// texts, and dates: the relay shows them as a reader's own sink would get
// them.
std::vector<std::string> feed(CellSink& sink, int32_t rows) {
  Recorder expected;
  LocalOffsets offsets;
  std::string date;
  for (CellSink* s : {&sink, static_cast<CellSink*>(&expected)}) {
    s->declared(CellRef{1, 1}, rows, 4);
    for (int32_t r = 1; r <= rows; ++r) {
      s->cell(CellRef{r, 1}, SheetDataKind::Num, std::to_string(r * 7));
      s->cell(CellRef{r, 2}, SheetDataKind::SharedString, "");
      s->cell(CellRef{r, 3}, SheetDataKind::InlineStr,
              r == rows / 2 ? std::string(300000, 'x') : "t" + std::to_string(r));
      const int64_t wall = serialWallSeconds(std::to_string(30000 + r) + ".25", false);
      if (s->showsDates()) {
        s->dateCell(CellRef{r, 4}, wall);
      } else {
        formatWallSeconds(wall, offsets, date);
        s->cell(CellRef{r, 4}, SheetDataKind::Date, date);
      }
    }
  }
  return expected.calls;
}

TEST(CellRelay, TargetGetsEveryCallInOrder) {
  Recorder target;
  LocalOffsets offsets;
  CellRelay::Buffers buffers;
  std::vector<std::string> expected;
  {
    CellRelay relay(target, offsets, buffers);
    expected = feed(relay, 20000);
    relay.finish();
    EXPECT_EQ(expected, target.calls);
    // Usable again once finished.
    relay.cell(CellRef{9, 9}, SheetDataKind::Boolean, "1");
    relay.finish();
  }
  ASSERT_EQ(expected.size() + 1, target.calls.size());
  EXPECT_EQ("9,9 1 1", target.calls.back());
}

TEST(CellRelay, TargetErrorReachesTheReaderAndStopsTheCalls) {
  Recorder target;
  target.failAt = 5;
  LocalOffsets offsets;
  CellRelay::Buffers buffers;
  CellRelay relay(target, offsets, buffers);
  try {
    feed(relay, 20000);
    relay.finish();
    FAIL() << "no error";
  } catch (const ValueError& e) {
    EXPECT_STREQ("refused at 5", e.what());
  }
  EXPECT_EQ(17u, target.calls.size());  // the range and rows 1 to 4
}

// A relay dropped midway leaves its buffers to the next one, which passes
// on its own calls only.
TEST(CellRelay, DroppedWithoutFinishing) {
  Recorder target;
  LocalOffsets offsets;
  CellRelay::Buffers buffers;
  {
    CellRelay relay(target, offsets, buffers);
    feed(relay, 20000);
  }
  EXPECT_LE(target.calls.size(), 80001u);
  Recorder next;
  CellRelay relay(next, offsets, buffers);
  const std::vector<std::string> expected = feed(relay, 300);
  relay.finish();
  EXPECT_EQ(expected, next.calls);
}

}  // namespace
}  // namespace tabulon

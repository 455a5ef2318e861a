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

// Enough cells for many batches, one text longer than a whole batch, and
// empty texts.
std::vector<std::string> feed(CellSink& sink, int32_t rows) {
  Recorder expected;
  for (CellSink* s : {&sink, static_cast<CellSink*>(&expected)}) {
    s->declared(CellRef{1, 1}, rows, 3);
    for (int32_t r = 1; r <= rows; ++r) {
      s->cell(CellRef{r, 1}, SheetDataKind::Num, std::to_string(r * 7));
      s->cell(CellRef{r, 2}, SheetDataKind::SharedString, "");
      s->cell(CellRef{r, 3}, SheetDataKind::InlineStr,
              r == rows / 2 ? std::string(300000, 'x') : "t" + std::to_string(r));
    }
  }
  return expected.calls;
}

TEST(CellRelay, TargetGetsEveryCallInOrder) {
  Recorder target;
  std::vector<std::string> expected;
  {
    CellRelay relay(target);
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
  CellRelay relay(target);
  try {
    feed(relay, 20000);
    relay.finish();
    FAIL() << "no error";
  } catch (const ValueError& e) {
    EXPECT_STREQ("refused at 5", e.what());
  }
  EXPECT_EQ(13u, target.calls.size());  // the range and rows 1 to 4
}

TEST(CellRelay, DroppedWithoutFinishing) {
  Recorder target;
  { CellRelay relay(target); feed(relay, 20000); }
  EXPECT_LE(target.calls.size(), 60001u);
}

}  // namespace
}  // namespace tabulon

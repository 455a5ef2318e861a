// Every workbook the tests know, converted through the pipeline and through
// the plain reference read: the same files with the same bytes, or the same
// error. The hostile workbooks are generated afresh (tests/hostile).
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "knownworkbooks.h"
#include "pipelinediff.h"
#include "testutil.h"
#include "workbook/extractionfolder.h"

namespace tabulon {
namespace {

namespace fs = std::filesystem;

// Hostile cases whose reference read would hold gigabytes (the pipeline
// refuses or streams them; their own tests check what it does).
const std::set<std::string> kTooLargeForTheReference = {"many_cells", "dimension_many_sheets",
                                                        "dimension_wide"};

TEST(PipelineDiff, EveryKnownWorkbookGivesTheReferenceBytes) {
  setenv("TZ", "Europe/Berlin", 1);
  tzset();
  testutil::ScopedTempDir dir;
  setExtractionRoot((dir / "temp").string());
  std::vector<fs::path> books = knownworkbooks::shippedWorkbooks();
  const size_t small = books.size();
  for (const fs::path& book : knownworkbooks::hostileWorkbooks(dir / "hostile", kTooLargeForTheReference)) {
    books.push_back(book);
  }
  ASSERT_GT(books.size(), 30u);

  // The hostile ones once (some inflate hundreds of MB before they fail),
  // the others at every kind of width.
  int run = 0;
  for (const int32_t width : {10, 3, 0, -1}) {
    for (size_t i = 0; i < (width == 10 ? books.size() : small); ++i) {
      const fs::path& book = books[i];
      SCOPED_TRACE(book.string() + " at width " + std::to_string(width));
      const pipelinediff::Outcome expected = pipelinediff::byReference(book.string(), width);
      const pipelinediff::Outcome got =
          pipelinediff::byPipeline(book.string(), dir / ("out" + std::to_string(++run)), width);
      EXPECT_TRUE(expected == got) << "reference: " << pipelinediff::show(expected)
                                   << "\npipeline: " << pipelinediff::show(got);
      EXPECT_TRUE(!fs::exists(dir / "temp") || fs::is_empty(dir / "temp"));
    }
  }
}

}  // namespace
}  // namespace tabulon

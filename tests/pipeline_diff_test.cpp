// Every workbook the tests know, converted through the pipeline and through
// the plain reference read: the same files with the same bytes, or the same
// error. The hostile workbooks are generated afresh (tests/hostile).
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "pipelinediff.h"
#include "testutil.h"
#include "workbook/extractionfolder.h"

namespace tabulon {
namespace {

namespace fs = std::filesystem;

// Hostile cases whose reference read would hold gigabytes (the pipeline
// refuses or streams them; their own tests check what it does).
const char* const kTooLargeForTheReference[] = {"many_cells", "dimension_many_sheets",
                                                "dimension_wide"};

std::vector<fs::path> workbooksBelow(const fs::path& folder) {
  std::vector<fs::path> books;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, ec); it != fs::end(it); ++it) {
    if (it->is_regular_file() && it->path().extension() == ".xlsx") books.push_back(it->path());
  }
  std::sort(books.begin(), books.end());
  return books;
}

std::vector<fs::path> hostileWorkbooks(const fs::path& into) {
  const fs::path script = testutil::sourceDir() / "tests" / "hostile" / "make_hostile.py";
  const fs::path list = into / "cases.txt";
  fs::create_directories(into);
  const std::string python = "python3 \"" + script.string() + "\"";
  if (std::system((python + " --list > \"" + list.string() + "\"").c_str()) != 0) return {};
  std::vector<fs::path> books;
  std::istringstream cases(testutil::readFile(list));
  for (std::string name; std::getline(cases, name);) {
    if (std::find(std::begin(kTooLargeForTheReference), std::end(kTooLargeForTheReference), name) !=
        std::end(kTooLargeForTheReference)) {
      continue;
    }
    const fs::path folder = into / name;
    EXPECT_EQ(0, std::system((python + " " + name + " \"" + folder.string() + "\"").c_str()))
        << name;
    for (const fs::path& book : workbooksBelow(folder)) books.push_back(book);
  }
  return books;
}

TEST(PipelineDiff, EveryKnownWorkbookGivesTheReferenceBytes) {
  setenv("TZ", "Europe/Berlin", 1);
  tzset();
  testutil::ScopedTempDir dir;
  setExtractionRoot((dir / "temp").string());
  std::vector<fs::path> books = workbooksBelow(testutil::sourceDir() / "tests" / "fixtures");
  for (const fs::path& book : workbooksBelow(testutil::sourceDir() / "examples")) {
    books.push_back(book);
  }
  const size_t small = books.size();
  for (const fs::path& book : hostileWorkbooks(dir / "hostile")) books.push_back(book);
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

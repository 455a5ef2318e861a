// The workbooks the project knows, for tests that hold two reads to each
// other on every one of them: the fixtures, the examples, and the hostile
// workbooks that tests/hostile/make_hostile.py generates.
#ifndef TABULON_TESTS_KNOWNWORKBOOKS_H_
#define TABULON_TESTS_KNOWNWORKBOOKS_H_

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "testutil.h"

namespace knownworkbooks {

namespace fs = std::filesystem;

// Every .xlsx file below folder, in name order.
inline std::vector<fs::path> workbooksBelow(const fs::path& folder) {
  std::vector<fs::path> books;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, ec); it != fs::end(it); ++it) {
    if (it->is_regular_file() && it->path().extension() == ".xlsx") books.push_back(it->path());
  }
  std::sort(books.begin(), books.end());
  return books;
}

// The hostile workbooks, each case generated into a folder of its own below
// into, less the cases named in skip.
inline std::vector<fs::path> hostileWorkbooks(const fs::path& into,
                                              const std::set<std::string>& skip = {}) {
  const fs::path script = testutil::sourceDir() / "tests" / "hostile" / "make_hostile.py";
  const fs::path list = into / "cases.txt";
  fs::create_directories(into);
  const std::string python = "python3 \"" + script.string() + "\"";
  if (std::system((python + " --list > \"" + list.string() + "\"").c_str()) != 0) return {};
  std::vector<fs::path> books;
  std::istringstream cases(testutil::readFile(list));
  for (std::string name; std::getline(cases, name);) {
    if (skip.contains(name)) continue;
    const fs::path folder = into / name;
    EXPECT_EQ(0, std::system((python + " " + name + " \"" + folder.string() + "\"").c_str()))
        << name;
    for (const fs::path& book : workbooksBelow(folder)) books.push_back(book);
  }
  return books;
}

// The fixtures and the examples.
inline std::vector<fs::path> shippedWorkbooks() {
  std::vector<fs::path> books = workbooksBelow(testutil::sourceDir() / "tests" / "fixtures");
  for (const fs::path& book : workbooksBelow(testutil::sourceDir() / "examples")) {
    books.push_back(book);
  }
  return books;
}

}  // namespace knownworkbooks

#endif  // TABULON_TESTS_KNOWNWORKBOOKS_H_

/*
 * Tests the configuration functions through their path-taking variants, in temporary folders, so
 * no copy of the executable is needed. cellWidth is one global shared by every test, so each test
 * first sets it to a known value, such as 77, to tell "left unchanged" from "read", and then puts
 * back the initial 10 for later tests. ScopedEnv changes environment variables for one scope,
 * which lets configFilePathIn's choice of user folder be checked without touching the real
 * environment.
 */
#include "app/startup.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "convert/batch.h"
#include "testutil.h"

namespace tabulon {
namespace {

using testutil::readFile;
using testutil::ScopedTempDir;
using testutil::writeFile;

// Sets an environment variable for one test and puts the old value back.
class ScopedEnv {
 public:
  // The old value is saved before it is overwritten; a null value unsets the variable instead of
  // setting it.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) setenv(name, value, 1); else unsetenv(name);
  }
  // When the variable had no old value it is unset again, so the test does not leave it behind set
  // to an empty string.
  ~ScopedEnv() {
    if (old_) setenv(name_, old_->c_str(), 1); else unsetenv(name_);
  }

 private:
  // Kept as a pointer, not a copy, so the name passed in must outlive the object; string literals
  // do.
  const char* name_;
  // Empty means the variable was not set before this object.
  std::optional<std::string> old_;
};

// 2147483648 is one past the largest 32-bit value and is rejected; under "[window]" the key is in
// a named section, which is not read.
TEST(ReadCellWidth, Values) {
  struct Case {
    const char* content;
    int32_t expected;  // 77: left unchanged
  } cases[] = {
      {"cell_width_characters=20", 20},
      {"cell_width_characters=8", 8},
      {"cell_width_characters=+12", 12},
      {"cell_width_characters=1_5", 15},
      {"cell_width_characters=0", 0},
      {"cell_width_characters=-3", -3},
      {"cell_width_characters=2147483647", 2147483647},
      {"cell_width_characters=-2147483648", -2147483648},
      {"# width\nother=1\ncell_width_characters = 6\n", 6},
      {"cell_width_characters=abc", 77},
      {"cell_width_characters=12abc", 77},
      {"cell_width_characters=2147483648", 77},
      {"cell_width_characters=", 77},
      {"cell_width_characters=_1", 77},
      {"other=5", 77},
      {"[window]\ncell_width_characters=5", 77},
      {"", 77},
  };
  ScopedTempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    writeFile(dir / "config.txt", c.content);
    cellWidth = 77;
    readCellWidthFrom((dir / "config.txt").string());
    EXPECT_EQ(c.expected, cellWidth);
  }
  cellWidth = 10;
}

// A file that does not exist is not an error, and the width stays 33.
TEST(ReadCellWidth, MissingFileKeepsTheWidth) {
  ScopedTempDir dir;
  cellWidth = 33;
  readCellWidthFrom((dir / "absent.txt").string());
  EXPECT_EQ(33, cellWidth);
  cellWidth = 10;
}

// The unit is read with the width from the same file; only "columns" turns
// display columns on, anything else (or nothing) keeps bytes.
TEST(ReadConvertOptions, WidthAndUnit) {
  struct Case {
    const char* content;
    int32_t width;  // 77: left unchanged
    WidthUnit unit;
  } cases[] = {
      {"cell_width_characters=12\ncell_width_unit=columns", 12, WidthUnit::columns},
      {"cell_width_unit = columns\ncell_width_characters=8\n", 8, WidthUnit::columns},
      {"cell_width_characters=12\ncell_width_unit=bytes", 12, WidthUnit::bytes},
      {"cell_width_characters=12", 12, WidthUnit::bytes},
      {"cell_width_characters=12\ncell_width_unit=Columns", 12, WidthUnit::bytes},
      {"cell_width_characters=12\ncell_width_unit=", 12, WidthUnit::bytes},
      {"cell_width_characters=12\n[s]\ncell_width_unit=columns", 12, WidthUnit::bytes},
      {"cell_width_characters=x\ncell_width_unit=columns", 77, WidthUnit::columns},
  };
  ScopedTempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    writeFile(dir / "config.txt", c.content);
    cellWidth = 77;
    // Both the returned options and the global carry the width; in the "x" case the width is
    // rejected (77 stays) while the unit is still read.
    ConvertOptions options = readConvertOptionsFrom((dir / "config.txt").string());
    EXPECT_EQ(c.width, options.cellWidth);
    EXPECT_EQ(c.width, cellWidth);
    EXPECT_EQ(c.unit, options.cellWidthUnit);
  }
  cellWidth = 5;
  // With no file the options take whatever cellWidth holds (5 here) and the bytes unit.
  ConvertOptions absent = readConvertOptionsFrom((dir / "absent.txt").string());
  EXPECT_EQ(5, absent.cellWidth);
  EXPECT_EQ(WidthUnit::bytes, absent.cellWidthUnit);
  cellWidth = 10;
}

// A usable file is kept byte for byte, comments, spacing and "1_2" included; anything unusable is
// replaced by exactly the default, e.g. 99999999999 does not fit 32 bits.
TEST(EnsureConfigFile, RewritesOnlyWhatIsMissingOrUnusable) {
  struct Case {
    const char* label;
    const char* before;    // nullptr: no file
    const char* after;
  } cases[] = {
      {"missing", nullptr, "cell_width_characters=10"},
      {"same length kept", "cell_width_characters=20", "cell_width_characters=20"},
      {"other length kept", "cell_width_characters=8", "cell_width_characters=8"},
      {"comments and more keys kept", "# mine\ncell_width_characters = 1_2\nx=y\n",
       "# mine\ncell_width_characters = 1_2\nx=y\n"},
      {"a width unit kept", "cell_width_characters=10\ncell_width_unit=columns\n",
       "cell_width_characters=10\ncell_width_unit=columns\n"},
      {"an unknown width unit kept (it reads as bytes)",
       "cell_width_unit=cols\ncell_width_characters=7", "cell_width_unit=cols\ncell_width_characters=7"},
      {"not an integer", "cell_width_characters=abc", "cell_width_characters=10"},
      {"out of range", "cell_width_characters=99999999999", "cell_width_characters=10"},
      {"key inside a section", "[s]\ncell_width_characters=12", "cell_width_characters=10"},
      {"empty value", "cell_width_characters=", "cell_width_characters=10"},
      {"empty file", "", "cell_width_characters=10"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // A fresh folder for each case, so the "missing" case really starts without a file.
    ScopedTempDir dir;
    std::string path = (dir / "xlsx-to-txt-config.txt").string();
    if (c.before) writeFile(path, c.before);
    ensureConfigFileAt(path, kDefaultConfig);
    EXPECT_EQ(c.after, readFile(path));
  }
}

TEST(EnsureConfigFile, CreatesMissingFolders) {
  ScopedTempDir dir;
  std::string path = (dir / "a" / "b" / "conf.txt").string();
  ensureConfigFileAt(path, "k=1");
  EXPECT_EQ("k=1", readFile(path));
}

// A regular file stands where a folder would have to be, so creating dir/file/sub fails, and the
// message names that folder, not the file path.
TEST(EnsureConfigFile, FolderThatCannotBeCreated) {
  ScopedTempDir dir;
  writeFile(dir / "file", "x");
  std::string folder = (dir / "file" / "sub").string();
  EXPECT_ERROR(ensureConfigFileAt(folder + "/conf.txt", "k=1"), "OSError",
               "Failed to create directory: " + folder);
}

TEST(ConfigFilePath, BesideTheExecutableOrInTheUserFolder) {
  ScopedTempDir dir;
  std::string exeFolder = dir.str();
  // The temporary folder exists and is writable, so the file goes beside the "executable".
  EXPECT_EQ(exeFolder + "/c.txt", configFilePathIn(exeFolder, "c.txt"));

  // A folder the user cannot write to (here: one that does not exist).
  std::string locked = (dir / "locked").string();
  {
    ScopedEnv xdg("XDG_CONFIG_HOME", (dir / "xdg").c_str());
    // An absolute XDG_CONFIG_HOME is used as the configuration folder, with tabulon below it.
    EXPECT_EQ(dir.str() + "/xdg/tabulon/c.txt", configFilePathIn(locked, "c.txt"));
  }
  {
    // A relative XDG_CONFIG_HOME is ignored and HOME/.config is used instead.
    ScopedEnv xdg("XDG_CONFIG_HOME", "relative/ignored");
    ScopedEnv home("HOME", (dir / "home").c_str());
    EXPECT_EQ(dir.str() + "/home/.config/tabulon/c.txt", configFilePathIn(locked, "c.txt"));
  }
}

}  // namespace
}  // namespace tabulon

/*
 * Tests parseCommandLine through a helper that prepends the program name. The tests cover options
 * mixed among paths, "--" ending the options, last-wins repeats, help taking precedence over
 * version, and a table of usage-error messages. A final check confirms that withOverrides changes
 * only what the command line set.
 */
#include "app/commandline.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tabulon {
namespace {

using Request = CommandLine::Request;

// args is taken by value, so prepending "tabulon" leaves the caller's list untouched.
CommandLine parse(std::vector<std::string> args) {
  args.insert(args.begin(), "tabulon");
  return parseCommandLine(args);
}

TEST(ParseCommandLine, OptionsAnywhereAndPathsInOrder) {
  // Options before "--" are collected wherever they stand. "-b.xlsx" and "--bytes" come after
  // "--", so they are kept as paths.
  CommandLine c = parse({"a.xlsx", "-k", "--width", "12", "In", "--columns", "--", "-b.xlsx",
                         "--bytes"});
  EXPECT_EQ(Request::run, c.request) << c.error;
  EXPECT_TRUE(c.keepGoing);
  EXPECT_EQ(12, c.cellWidth.value_or(-1));
  EXPECT_EQ(WidthUnit::columns, c.cellWidthUnit.value_or(WidthUnit::bytes));
  EXPECT_EQ((std::vector<std::string>{"a.xlsx", "In", "-b.xlsx", "--bytes"}), c.paths);

  // "-w3" attaches the value and "--width=1_000" uses an underscore between digits. Both set the
  // width and the later one wins; "--bytes" after "--columns" wins the same way.
  c = parse({"--keep-going", "-w3", "--width=1_000", "--columns", "--bytes", "x"});
  EXPECT_EQ(Request::run, c.request) << c.error;
  EXPECT_TRUE(c.keepGoing);
  EXPECT_EQ(1000, c.cellWidth.value_or(-1));  // the last wins
  EXPECT_EQ(WidthUnit::bytes, c.cellWidthUnit.value_or(WidthUnit::columns));

  c = parse({});
  EXPECT_EQ(Request::run, c.request);
  EXPECT_FALSE(c.keepGoing || c.cellWidth || c.cellWidthUnit);
  EXPECT_TRUE(c.paths.empty());
  // "-" alone is an operand, as everywhere.
  EXPECT_EQ((std::vector<std::string>{"-"}), parse({"-"}).paths);
}

TEST(ParseCommandLine, HelpAndVersion) {
  EXPECT_EQ(Request::help, parse({"--help"}).request);
  EXPECT_EQ(Request::help, parse({"x.xlsx", "-h"}).request);
  EXPECT_EQ(Request::version, parse({"--version"}).request);
  // -k does not change a version request.
  EXPECT_EQ(Request::version, parse({"-V", "-k"}).request);
  // Help wins over version even when -V comes first.
  EXPECT_EQ(Request::help, parse({"-V", "--help"}).request);
}

TEST(ParseCommandLine, UsageErrors) {
  // Long options are reported cut at "=", including "--keep-going=yes", which takes no value.
  // Out-of-range widths reach the numeric check and are echoed after "not: ": 2147483648 is one
  // past the largest int32, and "--width=" gives an empty value.
  const struct {
    std::vector<std::string> args;
    const char* error;
  } cases[] = {
      {{"--frobnicate", "x.xlsx"}, "unknown option: --frobnicate"},
      {{"--frobnicate=3"}, "unknown option: --frobnicate"},
      {{"-q"}, "unknown option: -q"},
      {{"--keep-going=yes"}, "unknown option: --keep-going"},
      {{"--width"}, "option needs a value: --width"},
      {{"-w"}, "option needs a value: -w"},
      {{"--width", "ten"}, "the cell width must be a whole number from 0 to 2147483647, not: ten"},
      {{"-w", "-1"}, "the cell width must be a whole number from 0 to 2147483647, not: -1"},
      {{"--width=2147483648"},
       "the cell width must be a whole number from 0 to 2147483647, not: 2147483648"},
      {{"--width="}, "the cell width must be a whole number from 0 to 2147483647, not: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0]);
    CommandLine result = parse(c.args);
    EXPECT_EQ(Request::usageError, result.request);
    EXPECT_EQ(c.error, result.error);
  }
  // A second parse starts afresh.
  EXPECT_EQ(Request::run, parse({"-k", "a"}).request);
}

TEST(WithOverrides, OnlyWhatTheCommandLineSets) {
  ConvertOptions configured;
  configured.cellWidth = 7;
  configured.cellWidthUnit = WidthUnit::columns;
  // Neither override is set, so the configured width 7 and columns pass through unchanged.
  ConvertOptions same = withOverrides(configured, parse({"a"}));
  EXPECT_EQ(7, same.cellWidth);
  EXPECT_EQ(WidthUnit::columns, same.cellWidthUnit);
  // 0 is the lowest accepted width and still overrides the configured 7.
  ConvertOptions changed = withOverrides(configured, parse({"--width", "0", "--bytes", "a"}));
  EXPECT_EQ(0, changed.cellWidth);
  EXPECT_EQ(WidthUnit::bytes, changed.cellWidthUnit);
}

}  // namespace
}  // namespace tabulon

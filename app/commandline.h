// The command line of tabulon and tabulon-window: the options, read with
// getopt_long into one struct, and the one-run overrides they make to the
// configuration's conversion options.
#ifndef TABULON_APP_COMMANDLINE_H_
#define TABULON_APP_COMMANDLINE_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "convert/batch.h"

namespace tabulon {

// What one start of the program was asked to do.
struct CommandLine {
  enum class Request : uint8_t {
    run,         // convert the paths (or open the window)
    help,        // -h, --help
    version,     // -V, --version
    usageError,  // error says what was wrong
  };
  Request request = Request::run;
  std::string error;  // for usageError: one line, without "tabulon: " or a line feed

  // -k, --keep-going: a workbook that fails is reported and the run goes on.
  bool keepGoing = false;
  // -w N, --width N: the cell width for this run instead of the configuration's.
  std::optional<int32_t> cellWidth;
  // --columns / --bytes: what the cell width counts, for this run (the last wins).
  std::optional<WidthUnit> cellWidthUnit;
  // --stdout: every sheet's text to standard output instead of files.
  bool toStdout = false;

  // The operands, in order; "--" ends the options, so a path may start with "-".
  std::vector<std::string> paths;
};

// Reads args (the program name first, UTF-8) with getopt_long. Options may
// stand before, between or after the paths. A width must be a whole number
// from 0 to 2147483647 ("+" and "_" between digits allowed, as in the
// configuration file).
CommandLine parseCommandLine(const std::vector<std::string>& args);

// options with the command line's overrides applied.
ConvertOptions withOverrides(ConvertOptions options, const CommandLine& commandLine);

}  // namespace tabulon

#endif  // TABULON_APP_COMMANDLINE_H_

// tabulon [OPTION...] [PATH...]: converts workbooks and folders without a
// window, or opens the window when no PATH is given. Built a second time as
// tabulon-window (TABULON_WINDOW_PROGRAM), the program a desktop starts: it
// opens the window and converts its PATHs there.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "app/commandline.h"
#include "app/gui_entry.h"
#include "app/platform.h"
#include "app/progressline.h"
#include "app/startup.h"
#include "convert/batch.h"
#include "textformats/errors.h"
#include "textformats/numbers.h"
#include "textformats/paths.h"

namespace fs = std::filesystem;

namespace tabulon {
namespace {

#ifdef TABULON_WINDOW_PROGRAM
constexpr bool kWindowProgram = true;
#else
constexpr bool kWindowProgram = false;
#endif

constexpr char kVersionLine[] = "Tabulon 20.08.11\n";

enum ExitStatus { kExitOk = 0, kExitFailed = 1, kExitUsage = 2 };

void printPlain(FILE* stream, const std::string& text) {
  std::fputs(text.c_str(), stream);
  std::fputc('\n', stream);
  std::fflush(stream);
}

// Where a job's lines go: straight out, or past the progress line when one
// is shown on the terminal.
class JobOutput {
 public:
  explicit JobOutput(const std::vector<std::string>& paths) {
    if (!stderrIsTerminal()) return;
    line_.emplace(stderr, stderrColumns(), progressTiming());
    job_.emplace(*line_, paths);
  }

  void print(FILE* stream, const std::string& text) {
    if (line_) {
      line_->printLine(stream, text);
    } else {
      printPlain(stream, text);
    }
  }

  // The batch's observers; failed, when set, makes a folder walk go on past
  // a failing workbook.
  BatchProgress observer(std::function<void(const std::string&, const Error&)> failed) {
    if (job_) return job_->observer(std::move(failed));
    BatchProgress progress;
    progress.workbookFailed = std::move(failed);
    return progress;
  }

 private:
  // TABULON_PROGRESS_DELAY_MS (a development hook for the tests) shows the
  // line after that many milliseconds instead of a second, and redraws it
  // at every change.
  static ProgressTiming progressTiming() {
    ProgressTiming timing;
    int32_t delay = 0;
    const std::optional<std::string> value = environmentValue("TABULON_PROGRESS_DELAY_MS");
    if (value && tryParseInt32(*value, delay) && delay >= 0) {
      timing.delay = std::chrono::milliseconds(delay);
      timing.interval = std::chrono::milliseconds(0);
    }
    return timing;
  }

  std::optional<ProgressLine> line_;  // outlives job_, which draws on it
  std::optional<JobProgress> job_;
};

// Handles one PATH like a path dropped onto the window, except that a file
// the driver skips is reported as skipped instead of done. Returns false when
// the PATH was skipped; errors propagate.
bool convertPath(const std::string& path, const CommandLine& commandLine,
                 const BatchProgress& progress, JobOutput& out, TextStream* text) {
  std::error_code ec;
  fs::file_status status = fs::status(pathFromUtf8(path), ec);
  if (status.type() == fs::file_type::regular) {
    std::string outFolder = outputFolderForFile(path);
    ConvertOptions options = withOverrides(readConvertOptions(), commandLine);
    options.toStream = text;
    switch (convertWorkbook(path, outFolder, options, progress)) {
      case WorkbookOutcome::converted:
        if (text == nullptr) out.print(stdout, "Done! - " + outFolder);
        return true;
      case WorkbookOutcome::skippedEmpty:
        out.print(stderr, "Skipped: empty file: " + path);
        return false;
      case WorkbookOutcome::skippedNotXlsx:
        out.print(stderr, "Skipped: not an .xlsx workbook: " + path);
        return false;
    }
  }
  if (status.type() == fs::file_type::directory) {
    std::string outRoot = outputRootForFolder(path);
    ConvertOptions options = withOverrides(readConvertOptions(), commandLine);
    options.toStream = text;
    // A walk reports a workbook's sheets only once it is converted (its
    // workbooks are read side by side): the line shows workbooks alone.
    BatchProgress walkProgress = progress;
    walkProgress.sheetsListed = nullptr;
    walkProgress.sheetRead = nullptr;
    convertFolder(path, outRoot, options, walkProgress);
    if (text == nullptr) out.print(stdout, "Done! - " + outRoot);
    return true;
  }
  if (status.type() == fs::file_type::not_found || ec) {
    out.print(stderr, "Skipped: no such file or folder: " + path);
  } else {
    out.print(stderr, "Skipped: not a file or folder: " + path);
  }
  return false;
}

// Converts every PATH in order. Like the window, the first error ends the
// run and what was written before it stays; with --keep-going each failing
// workbook (or PATH) gets its error line, naming it, and the rest goes on.
int convertPaths(const CommandLine& commandLine) {
  JobOutput out(commandLine.paths);
  bool allConverted = true;
  std::function<void(const std::string&, const Error&)> failed;
  if (commandLine.keepGoing) {
    failed = [&](const std::string& workbook, const Error& e) {
      out.print(stderr, "Error: " + workbook + ": " + describeError(e));
      allConverted = false;
    };
  }
  const BatchProgress progress = out.observer(failed);
  // With --stdout the text is the output: several workbooks (or a folder)
  // name theirs in each sheet's header, and no "Done!" line mixes in.
  std::optional<TextStream> text;
  if (commandLine.toStdout) {
    useBinaryStdout();
    std::error_code ec;
    const bool several = commandLine.paths.size() > 1 ||
                         fs::is_directory(pathFromUtf8(commandLine.paths.front()), ec);
    text.emplace(stdout, several);
  }
  for (const std::string& path : commandLine.paths) {
    try {
      if (!convertPath(path, commandLine, progress, out, text ? &*text : nullptr)) {
        allConverted = false;
      }
    } catch (const Error& e) {
      if (!commandLine.keepGoing) {
        out.print(stderr, "Error: " + describeError(e));
        return kExitFailed;
      }
      failed(path, e);
    }
  }
  return allConverted ? kExitOk : kExitFailed;
}

int run(int argc, char** argv) {
  // UTF-8 like every other text inside Tabulon, on Windows too.
  const CommandLine commandLine = parseCommandLine(commandLineArguments(argc, argv));
  useUtf8Console();
  switch (commandLine.request) {
    case CommandLine::Request::help:
      std::fputs(commandLineUsage(), stdout);
      return kExitOk;
    case CommandLine::Request::version:
      std::fputs(kVersionLine, stdout);
      return kExitOk;
    case CommandLine::Request::usageError:
      printPlain(stderr, "tabulon: " + commandLine.error);
      std::fputs(commandLineUsage(), stderr);
      return kExitUsage;
    case CommandLine::Request::run:
      break;
  }

  try {
    ensureConfigFile(kDefaultConfig, kConfigFileName);
  } catch (const Error& e) {
    printPlain(stderr, "Error: " + describeError(e));
    return kExitFailed;
  }
  if (kWindowProgram || commandLine.paths.empty()) return runGui(argc, argv, commandLine);
  return convertPaths(commandLine);
}

}  // namespace
}  // namespace tabulon

int main(int argc, char** argv) {
  try {
    return tabulon::run(argc, argv);
  } catch (const std::exception& e) {
    // Not one of ours (out of memory, say): still a message and a status.
    std::fprintf(stderr, "Error: %s [%s]\n", e.what(), "SystemError");
    return 1;
  }
}

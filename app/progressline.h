// The command line's progress display: one line on a terminal, rewritten in
// place while a job runs and erased when it ends. It appears only once the
// job has run for a while (a second by default), so quick jobs print nothing
// but their results.
#ifndef TABULON_APP_PROGRESSLINE_H_
#define TABULON_APP_PROGRESSLINE_H_

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "convert/batch.h"

namespace tabulon {

struct ProgressTiming {
  // How long a job runs before the line first appears.
  std::chrono::milliseconds delay{1000};
  // The shortest time between two redraws.
  std::chrono::milliseconds interval{100};
};

// One line on terminal (a FILE* the caller keeps open), at most columns - 1
// display columns wide, so that a carriage return always reaches its start.
// The line is drawn by a ticker thread of its own and by setText when a
// redraw is due; the destructor stops the ticker and erases the line.
// Everything else the program prints while the line may be shown must go
// through printLine, which erases the line first.
class ProgressLine {
 public:
  ProgressLine(std::FILE* terminal, int32_t columns, ProgressTiming timing = {});
  ~ProgressLine();
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  // The text to show from now on (any thread).
  void setText(const std::string& text);

  // Writes text and a line feed to stream, with the progress line out of
  // the way; the ticker draws it again.
  void printLine(std::FILE* stream, const std::string& text);

  // text cut to at most width display columns: a UTF-8 sequence of three or
  // four bytes counts as two columns (wide characters are), the others as
  // one; what is cut is the start, replaced by "...".
  static std::string fitToColumns(const std::string& text, int32_t width);

 private:
  void tick(std::stop_token stop);
  void drawIfDueLocked(bool force);
  void eraseLocked();

  std::FILE* terminal_;
  const int32_t width_;
  const ProgressTiming timing_;
  const std::chrono::steady_clock::time_point start_;
  std::mutex mutex_;
  std::string text_;
  std::string shown_;  // what the terminal shows now; empty when nothing
  std::chrono::steady_clock::time_point lastDraw_;
  std::jthread ticker_;  // last: started once the rest is ready, stopped first
};

// What a command-line job reports: workbooks done of found, the workbook
// being converted and, once its sheet names are read (where the batch
// reports them), its sheets done of listed. found is counted by a walk of the job's paths on a thread of its
// own (the same rule as the conversion: regular files ending in ".xlsx" or
// ".XLSX" and not empty, links not followed), so counting costs the job no
// time; until the walk ends the line says "N+".
class JobProgress {
 public:
  // line must outlive the object.
  JobProgress(ProgressLine& line, std::vector<std::string> paths);
  ~JobProgress();
  JobProgress(const JobProgress&) = delete;
  JobProgress& operator=(const JobProgress&) = delete;

  // The observers that feed the line; valid while this object lives.
  // failed (may be empty) is called for a workbook that failed in a folder
  // walk, after the line has counted it.
  BatchProgress observer(
      std::function<void(const std::string&, const Error&)> failed = nullptr);

  // The line's text for the state given (found < 0: not counted yet, with
  // foundSoFar so far; sheets < 0: not listed yet).
  static std::string describe(int32_t done, int32_t found, int32_t foundSoFar,
                              const std::string& current, int32_t sheetsDone, int32_t sheets);

 private:
  void count(std::stop_token stop, const std::vector<std::string>& paths);
  void update();

  ProgressLine& line_;
  std::mutex mutex_;
  int32_t started_ = 0;  // workbooks begun; all but the current one are done
  std::string current_;
  int32_t sheetsDone_ = 0;
  int32_t sheets_ = -1;
  std::atomic<int32_t> foundSoFar_{0};
  std::atomic<bool> counted_{false};
  std::jthread counter_;
};

}  // namespace tabulon

#endif  // TABULON_APP_PROGRESSLINE_H_

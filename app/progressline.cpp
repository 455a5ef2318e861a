/*
 * Implements a one-line terminal progress display and the job counter that feeds it. ProgressLine
 * keeps the wanted text and what the terminal currently shows, both guarded by one mutex. Its
 * ticker thread and setText both go through drawIfDueLocked, which applies the start delay, the
 * redraw interval and the column fitting. JobProgress turns batch callbacks into describe() text
 * and calls setText with its own mutex held. Meanwhile its counter thread walks the job's paths to
 * count workbooks, then sets counted_ so the "+" after the total can go.
 */
#include "app/progressline.h"

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <utility>

#include "textformats/paths.h"

namespace fs = std::filesystem;

namespace tabulon {

namespace {

// The display columns of the UTF-8 sequence starting with lead (see
// fitToColumns); 0 for a continuation byte.
int32_t columnsOf(unsigned char lead) {
  if ((lead & 0xC0) == 0x80) return 0;
  // A lead byte of 0xE0 or more begins a three- or four-byte sequence and counts as two columns;
  // ASCII and two-byte leads count as one.
  return lead >= 0xE0 ? 2 : 1;
}

int32_t columnsOf(std::string_view text) {
  int32_t columns = 0;
  for (char c : text) columns += columnsOf(static_cast<unsigned char>(c));
  return columns;
}

// The longest start of text (whole sequences) of at most width columns.
size_t headBytes(std::string_view text, int32_t width) {
  int32_t columns = 0;
  size_t i = 0;
  while (i < text.size()) {
    int32_t c = columnsOf(static_cast<unsigned char>(text[i]));
    if (columns + c > width) break;
    columns += c;
    ++i;
    while (i < text.size() && columnsOf(static_cast<unsigned char>(text[i])) == 0) ++i;
  }
  return i;
}

// Where the longest end of text of at most width columns begins.
size_t tailStart(std::string_view text, int32_t width) {
  int32_t columns = 0;
  size_t i = text.size();
  while (i > 0) {
    size_t lead = i - 1;
    while (lead > 0 && columnsOf(static_cast<unsigned char>(text[lead])) == 0) --lead;
    int32_t c = columnsOf(static_cast<unsigned char>(text[lead]));
    if (columns + c > width) break;
    columns += c;
    i = lead;
  }
  return i;
}

bool endsWith(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// What a folder walk converts (see JobProgress): such a file is a workbook.
bool countsAsWorkbook(const fs::path& path) {
  const std::string name = utf8FromPath(path.filename());
  if (!endsWith(name, ".xlsx") && !endsWith(name, ".XLSX")) return false;
  std::error_code ec;
  // On error file_size returns (uintmax_t)-1, which is greater than 0, so ec must be checked as
  // well.
  return fs::file_size(path, ec) > 0 && !ec;
}

}  // namespace

// ---- ProgressLine ------------------------------------------------------------

ProgressLine::ProgressLine(std::FILE* terminal, int32_t columns, ProgressTiming timing)
    : terminal_(terminal),
      width_(std::max<int32_t>(columns > 0 ? columns - 1 : 79, 10)),
      timing_(timing),
      start_(std::chrono::steady_clock::now()),
      lastDraw_(start_) {
  // Started in the body, after every member is initialised, because the thread touches them at
  // once.
  ticker_ = std::jthread([this](std::stop_token stop) { tick(stop); });
}

ProgressLine::~ProgressLine() {
  // The ticker is stopped and joined before the erase, so it cannot draw the line again
  // afterwards.
  ticker_.request_stop();
  ticker_.join();
  std::lock_guard<std::mutex> lock(mutex_);
  eraseLocked();
}

void ProgressLine::setText(const std::string& text) {
  std::lock_guard<std::mutex> lock(mutex_);
  text_ = text;
  drawIfDueLocked(false);
}

void ProgressLine::printLine(std::FILE* stream, const std::string& text) {
  std::lock_guard<std::mutex> lock(mutex_);
  // shown_ becomes empty here, so the next due draw writes the whole line again below the printed
  // text.
  eraseLocked();
  std::fputs(text.c_str(), stream);
  std::fputc('\n', stream);
  std::fflush(stream);
}

std::string ProgressLine::fitToColumns(const std::string& text, int32_t width) {
  if (columnsOf(text) <= width) return text;
  // Below 5 columns there is no room for "..." plus text at both ends, so only the head is kept.
  if (width < 5) return text.substr(0, headBytes(text, width));
  const int32_t head = (width - 3) / 2;
  const int32_t tail = width - 3 - head;
  // Example: "0123456789abc" at width 10 gives head (10-3)/2 = 3 and tail 4, so "012...9abc".
  return text.substr(0, headBytes(text, head)) + "..." + text.substr(tailStart(text, tail));
}

void ProgressLine::tick(std::stop_token stop) {
  // The local mutex and condition variable serve only as a sleep that a stop request can cut
  // short; the predicate is never true.
  std::mutex sleepMutex;
  std::condition_variable_any sleeper;
  std::unique_lock<std::mutex> sleepLock(sleepMutex);
  // A floor of 20 ms keeps a zero interval from making the ticker spin.
  const auto period = std::max(timing_.interval, std::chrono::milliseconds(20));
  for (;;) {
    sleeper.wait_for(sleepLock, stop, period, [] { return false; });
    if (stop.stop_requested()) return;
    std::lock_guard<std::mutex> lock(mutex_);
    drawIfDueLocked(true);
  }
}

void ProgressLine::drawIfDueLocked(bool ticked) {
  const auto now = std::chrono::steady_clock::now();
  if (text_.empty() || now - start_ < timing_.delay) return;
  // setText draws are throttled by interval once something is shown. Ticks skip that check, since
  // they are already spaced a period apart.
  if (!ticked && !shown_.empty() && now - lastDraw_ < timing_.interval) return;
  std::string line = fitToColumns(text_, width_);
  if (line == shown_) return;
  // Can be negative when the new line is longer; only a shorter line needs blanks.
  const int32_t padding = columnsOf(shown_) - columnsOf(line);
  // Blanks cover what is left of a longer line before; the cursor stays at
  // the end, and the next draw starts with a carriage return again.
  std::string out = "\r" + line + std::string(static_cast<size_t>(std::max(padding, 0)), ' ');
  std::fputs(out.c_str(), terminal_);
  std::fflush(terminal_);
  shown_ = std::move(line);
  lastDraw_ = now;
}

void ProgressLine::eraseLocked() {
  if (shown_.empty()) return;
  // Blanks over the shown columns, then a second carriage return, leave the cursor at the start of
  // an empty line.
  std::string out = "\r" + std::string(static_cast<size_t>(columnsOf(shown_)), ' ') + "\r";
  std::fputs(out.c_str(), terminal_);
  std::fflush(terminal_);
  shown_.clear();
}

// ---- JobProgress -------------------------------------------------------------

JobProgress::JobProgress(ProgressLine& line, std::vector<std::string> paths) : line_(line) {
  counter_ = std::jthread(
      [this, paths = std::move(paths)](std::stop_token stop) { count(stop, paths); });
}

JobProgress::~JobProgress() {
  counter_.request_stop();
  counter_.join();
}

BatchProgress JobProgress::observer(
    std::function<void(const std::string&, const Error&)> failed) {
  BatchProgress progress;
  progress.workbookStarted = [this](const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    ++started_;
    current_ = path;
    // -1 means the new workbook's sheets have not been listed yet, so no sheet part is shown.
    sheets_ = -1;
    sheetsDone_ = 0;
    update();
  };
  progress.sheetsListed = [this](const std::string&, int32_t sheets) {
    std::lock_guard<std::mutex> lock(mutex_);
    sheets_ = sheets;
    update();
  };
  progress.sheetRead = [this](const std::string&, int32_t) {
    std::lock_guard<std::mutex> lock(mutex_);
    ++sheetsDone_;
    update();
  };
  // An empty failed callback leaves workbookFailed unset.
  if (failed) progress.workbookFailed = std::move(failed);
  return progress;
}

std::string JobProgress::describe(int32_t done, int32_t found, int32_t foundSoFar,
                                  const std::string& current, int32_t sheetsDone,
                                  int32_t sheets) {
  std::string sheetPart;
  if (sheets >= 0) {
    sheetPart = std::to_string(sheetsDone) + " of " + std::to_string(sheets) +
                (sheets == 1 ? " sheet" : " sheets");
  }
  // A job of exactly one workbook shows only its name, without counts.
  if (found == 1 && done == 0) {
    return sheetPart.empty() ? current : current + ": " + sheetPart;
  }
  // A workbook that came into the tree after the count is still counted.
  const int32_t known = std::max(found >= 0 ? found : foundSoFar, done + 1);
  std::string text = std::to_string(done) + " of " + std::to_string(known) +
                     (found >= 0 ? "" : "+") + " workbooks: " + current;
  return sheetPart.empty() ? text : text + " (" + sheetPart + ")";
}

// Called only with mutex_ held. The current workbook is not done yet, hence started_ - 1.
void JobProgress::update() {
  const int32_t found = counted_.load() ? foundSoFar_.load() : -1;
  line_.setText(describe(started_ - 1, found, foundSoFar_.load(), current_, sheetsDone_, sheets_));
}

void JobProgress::count(std::stop_token stop, const std::vector<std::string>& paths) {
  for (const std::string& path : paths) {
    std::error_code ec;
    const fs::path root = pathFromUtf8(path);
    const fs::file_status status = fs::status(root, ec);
    if (fs::is_regular_file(status)) {
      if (countsAsWorkbook(root)) ++foundSoFar_;
      continue;
    }
    // Paths that are neither regular files nor folders, including missing ones, add nothing.
    if (!fs::is_directory(status)) continue;
    // Folders are walked with an explicit stack, checking for a stop request between folders.
    std::vector<fs::path> pending{root};
    while (!pending.empty() && !stop.stop_requested()) {
      const fs::path folder = std::move(pending.back());
      pending.pop_back();
      for (const FolderEntry& entry : listFolderEntries(folder, ec)) {
        if (entry.type == EntryClass::directory) {
          pending.push_back(entry.path);
        } else if (entry.type == EntryClass::file && countsAsWorkbook(entry.path)) {
          ++foundSoFar_;
        }
      }
    }
    if (stop.stop_requested()) return;
  }
  counted_ = true;
  std::lock_guard<std::mutex> lock(mutex_);
  // Refreshes the line at once so "N+" turns into "N", but only once a workbook has started,
  // because before that current_ is empty.
  if (started_ > 0) update();
}

}  // namespace tabulon

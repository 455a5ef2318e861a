#include "convert/batch.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <string_view>
#include <system_error>
#include <unordered_set>
#include <utility>
#include <vector>

#include "convert/filenames.h"
#include "convert/render.h"
#include "textformats/errors.h"
#include "textformats/paths.h"
#include "workbook/extractionfolder.h"
#include "workbook/reader.h"
#include "workbook/worksheet.h"
#include "workbook/xlsxerrors.h"

namespace fs = std::filesystem;

namespace tabulon {

namespace {

[[noreturn]] void throwOSError(const std::error_code& ec, const fs::path& path) {
  throw OSError(ec.message() + ": " + utf8FromPath(path));
}

bool endsWith(const std::string& s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The reasons convertWorkbook passes a file over, checked in this order: the
// size first (a vanished file is an OSError), then the exact ending.
std::optional<WorkbookOutcome> skipReason(const std::string& path) {
  std::error_code ec;
  uintmax_t size = fs::file_size(pathFromUtf8(path), ec);
  if (ec) throwOSError(ec, pathFromUtf8(path));
  if (size == 0) return WorkbookOutcome::skippedEmpty;
  if (!endsWith(path, ".xlsx") && !endsWith(path, ".XLSX")) return WorkbookOutcome::skippedNotXlsx;
  return std::nullopt;
}

void createFolder(const std::string& folder) {
  std::error_code ec;
  fs::create_directories(pathFromUtf8(folder), ec);
  if (!ec) return;
  if (ec == std::errc::file_exists || ec == std::errc::not_a_directory) {
    throw IOError("Failed to create '" + folder + "': " + ec.message());
  }
  throwOSError(ec, pathFromUtf8(folder));
}

// A name that stays one file name inside its folder: "." and ".." and the
// characters the platform cannot hold in a name become "_". Everything else,
// case and blanks included, is kept.
std::string safeFileName(const std::string& name) {
  if (name == "." || name == "..") return std::string(name.size(), '_');
  std::string out = name;
  for (char& c : out) {
    if (forbiddenInFileName(static_cast<unsigned char>(c))) c = '_';
  }
  return out;
}

// Output folder names already given out in one folder walk. A base name seen
// before gets the first free "_2", "_3", ... so that two workbooks never mix
// their sheet files in one folder; the walk order is fixed, so the names are
// the same on every run over the same tree.
class FolderNames {
 public:
  std::string claim(const std::string& base) {
    std::string name = base;
    for (int32_t n = 2; used_.count(folderNameKey(name)) != 0; ++n) {
      name = base + "_" + std::to_string(n);
    }
    used_.insert(folderNameKey(name));
    return name;
  }

 private:
  std::unordered_set<std::string> used_;
};

struct ListedEntry {
  std::string name;
  EntryClass type;  // of the entry itself: links and reparse points are not followed
};

// The entries of dir sorted by name, or nullopt when dir cannot be listed.
// Throws OSError when the listing breaks off after it was opened.
std::optional<std::vector<ListedEntry>> listFolder(const fs::path& dir) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return std::nullopt;
  std::vector<ListedEntry> entries;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) throwOSError(ec, dir);
    std::error_code typeError;
    EntryClass type = classifyEntry(it->path(), typeError);
    if (typeError) type = EntryClass::missing;  // vanished since listed: passed over
    entries.push_back({utf8FromPath(it->path().filename()), type});
  }
  if (ec) throwOSError(ec, dir);
  std::sort(entries.begin(), entries.end(),
            [](const ListedEntry& a, const ListedEntry& b) { return a.name < b.name; });
  return entries;
}

// The name of sheet index's temporary file in the output folder: hidden, and
// ending in ".tmp", so it is never a sheet's own file (those end in ".txt").
// A leftover of an interrupted run under the same name is overwritten, then
// renamed or removed like this run's own.
std::string spoolFileName(size_t index) {
  return ".tabulon-sheet" + std::to_string(index) + ".tmp";
}

// How much rendered text is gathered before it is written: 1 MiB.
constexpr size_t kWriteBytes = size_t{1} << 20;

// The write buffers of one workbook's sheets: a sheet takes one as its text
// starts and gives it back once its file is closed, so that sheets written
// one after another write into the same memory. Any thread.
class WriteBuffers {
 public:
  std::string take() {
    std::lock_guard lock(mutex_);
    if (free_.empty()) return {};
    std::string buffer = std::move(free_.back());
    free_.pop_back();
    return buffer;
  }
  void give(std::string buffer) {
    buffer.clear();
    std::lock_guard lock(mutex_);
    free_.push_back(std::move(buffer));
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> free_;
};

std::string extentText(const SheetShape& shape) {
  const CellRef last{shape.first.row + shape.rows - 1, shape.first.col + shape.cols - 1};
  return columnLetters(shape.first.col) + std::to_string(shape.first.row) + ":" +
         columnLetters(last.col) + std::to_string(last.row);
}

[[noreturn]] void throwIOError(const std::string& what, const fs::path& path, int error) {
  throw IOError(what + utf8FromPath(path) + ": " + std::generic_category().message(error));
}

// One sheet's text, rendered row by row into a hidden temporary file in the
// output folder as its rows are read: hidden, and ending in ".tmp", so it is
// never a sheet's own file (those end in ".txt"). A leftover of an
// interrupted run under the same name is overwritten. commit() gives it its
// final name; until then the file is removed when the writer goes.
class SheetWriter : public SheetRowSink {
 public:
  SheetWriter(const std::string& workbook, std::string sheetName, fs::path spool, fs::path final,
              const ConvertOptions& options, WriteBuffers& buffers)
      : workbook_(workbook), sheetName_(std::move(sheetName)), spool_(std::move(spool)),
        final_(std::move(final)), options_(options), buffers_(buffers) {}
  ~SheetWriter() override {
    close();
    std::error_code ignored;
    if (spooled_) fs::remove(spool_, ignored);
  }
  SheetWriter(const SheetWriter&) = delete;
  SheetWriter& operator=(const SheetWriter&) = delete;

  // Checks the width and the bounds, then opens the file. Throws RangeError
  // "value out of range: " + width (a negative width and columns to render),
  // InvalidXlsxFileError "[ZIP] sheet text too large in ...", IOError "not
  // enough disk space for ...", IOError "cannot open: " + final path.
  void begin(const SheetShape& shape) override {
    error_ = nullptr;
    guard([&] { start(shape); });
  }
  void cell(int32_t col, std::string_view text) override {
    guard([&] { addCell(col, text); });
  }
  void rowEnd() override {
    guard([&] { endRow(); });
  }
  void end() override {
    guard([&] { finish(); });
    if (ended_) ended_();
  }
  // Called after each end() that wrote the sheet's text.
  void onEnd(std::function<void()> ended) { ended_ = std::move(ended); }
  void discard() override { close(); }

  const fs::path& spoolPath() const { return spool_; }

  // Throws the first error this sheet's text met, if any.
  void check() const {
    if (error_) std::rethrow_exception(error_);
  }

  // Gives the temporary file its final name, replacing the file of that name.
  // Throws IOError "cannot open: " + the final path: reason when that cannot
  // be done (a folder stands there, say).
  void commit() {
    std::error_code ec;
    fs::rename(spool_, final_, ec);
    if (ec) throw IOError("cannot open: " + utf8FromPath(final_) + ": " + ec.message());
    spooled_ = false;
  }

 private:
  // Runs one step; its error is kept for check() and passed on, which
  // stops the rows coming to this sheet.
  template <typename Step>
  void guard(Step&& step) {
    try {
      step();
    } catch (...) {
      error_ = std::current_exception();
      close();
      throw;
    }
  }

  void start(const SheetShape& shape) {
    close();
    cols_ = shape.cols;
    firstRow_ = true;
    next_ = -1;
    width_ = cols_ >= 1 ? checkedWidth() : 0;
    const int64_t bytes = sheetTextBytes(shape.rows, shape.cols, static_cast<int32_t>(width_), true);
    const int64_t partBytes = std::max<int64_t>(shape.partBytes, 0);
    const SheetTextLimits& limits = options_.textLimits;
    if (bytes > limits.floorBytes && bytes > partBytes * limits.ratio) {
      throw InvalidXlsxFileError("[ZIP] sheet text too large in " + workbook_ + ": " + sheetName_ +
                                 " (" + extentText(shape) + " would write " +
                                 std::to_string(bytes) + " bytes of text from a part of " +
                                 std::to_string(partBytes) + " bytes)");
    }
    checkRoom(bytes);
    spooled_ = true;  // from here on the file may exist
    out_ = openFile(utf8FromPath(spool_), "wb");
    if (out_ == nullptr) throwIOError("cannot open: ", final_, errno);
    rule_ = ruleLine(cols_, static_cast<int32_t>(width_));
    buffer_ = buffers_.take();
    // A small sheet's text needs no more than its own size.
    buffer_.reserve(static_cast<size_t>(std::min<int64_t>(bytes, kWriteBytes)) + rule_.size());
    buffer_ = rule_;
  }

  void addCell(int32_t col, std::string_view text) {
    padTo(col);
    appendField(buffer_, text, width_, options_.cellWidthUnit);
    buffer_ += '|';
    ++next_;
    if (buffer_.size() >= kWriteBytes) flush();  // a row may be wider than the whole sheet's XML
  }

  void endRow() {
    padTo(cols_);
    buffer_ += '\n';
    next_ = -1;
    if (firstRow_) buffer_ += rule_;  // the header rule
    firstRow_ = false;
    if (buffer_.size() >= kWriteBytes) flush();
  }

  void finish() {
    buffer_ += rule_;
    flush();
    std::FILE* f = out_;
    out_ = nullptr;
    giveBuffer();
    if (std::fclose(f) != 0) throwIOError("cannot write: ", final_, errno);
  }

  size_t checkedWidth() const {
    if (options_.cellWidth < 0) {
      throw RangeError("value out of range: " + std::to_string(options_.cellWidth));
    }
    return static_cast<size_t>(options_.cellWidth);
  }

  // A sheet that cannot fit fails before its first byte instead of filling
  // the disk and failing half-written.
  void checkRoom(int64_t bytes) const {
    std::error_code ec;
    const fs::space_info space = fs::space(spool_.parent_path(), ec);
    if (ec || space.available >= static_cast<uintmax_t>(bytes)) return;
    throw IOError("not enough disk space for " + utf8FromPath(final_) + ": " +
                  std::to_string(bytes) + " bytes needed, " + std::to_string(space.available) +
                  " bytes free");
  }

  // Blank fields up to column col of the row being written.
  void padTo(int32_t col) {
    if (next_ < 0) {
      buffer_ += '|';
      next_ = 0;
    }
    for (; next_ < col; ++next_) {
      buffer_.append(width_, ' ');
      buffer_ += '|';
      if (buffer_.size() >= kWriteBytes) flush();
    }
  }

  void flush() {
    if (!buffer_.empty() && std::fwrite(buffer_.data(), 1, buffer_.size(), out_) != buffer_.size()) {
      throwIOError("cannot write: ", final_, errno);
    }
    buffer_.clear();
  }

  void close() {
    if (out_ != nullptr) std::fclose(out_);
    out_ = nullptr;
    giveBuffer();
  }

  void giveBuffer() {
    if (buffer_.capacity() > 0) buffers_.give(std::exchange(buffer_, std::string()));
  }

  const std::string& workbook_;
  const std::string sheetName_;
  const fs::path spool_;
  const fs::path final_;
  const ConvertOptions& options_;
  WriteBuffers& buffers_;
  std::function<void()> ended_;
  std::FILE* out_ = nullptr;
  std::exception_ptr error_;
  bool spooled_ = false;  // a temporary file may exist
  int32_t cols_ = 0;
  size_t width_ = 0;
  bool firstRow_ = true;
  int32_t next_ = -1;  // the next field's column in the row being written; -1 before its bar
  std::string rule_;
  std::string buffer_;
};

// The sheet files of one workbook while it is read: one writer per sheet,
// made once the names are listed.
class WorkbookWriter : public WorkbookSink {
 public:
  WorkbookWriter(const std::string& path, const fs::path& folder, const ConvertOptions& options,
                 const BatchProgress* progress)
      : path_(path), folder_(folder), options_(options), progress_(progress) {}

  void listed(const std::vector<std::string>& names) override {
    if (progress_ != nullptr && progress_->sheetsListed) {
      progress_->sheetsListed(path_, static_cast<int32_t>(names.size()));
    }
    listed_ = true;
    names_ = names;
    sheets_.clear();
    sheets_.reserve(names.size());
    for (size_t i = 0; i < names.size(); ++i) {
      sheets_.push_back(std::make_unique<SheetWriter>(
          path_, names[i], folder_ / pathFromUtf8(spoolFileName(i)),
          folder_ / pathFromUtf8(sheetFileName(names[i])), options_, buffers_));
      if (progress_ != nullptr && progress_->sheetRead) {
        const auto index = static_cast<int32_t>(i);
        sheets_.back()->onEnd([this, index] { progress_->sheetRead(path_, index); });
      }
    }
  }

  SheetRowSink& sheet(int32_t index) override { return *sheets_[static_cast<size_t>(index)]; }

  // Hands every sheet's text to the stream instead, in workbook order, up to
  // the first sheet whose text could not be written, whose error it throws.
  void commitTo(TextStream& stream) {
    for (size_t i = 0; i < sheets_.size(); ++i) {
      sheets_[i]->check();
      stream.writeSheet(path_, names_[i], utf8FromPath(sheets_[i]->spoolPath()));
    }
  }

  int32_t sheetCount() const { return static_cast<int32_t>(sheets_.size()); }
  bool wasListed() const { return listed_; }

  // Gives every sheet its final name, in workbook order (of two sheets with
  // the same file name the later wins), up to the first sheet whose text
  // could not be written, whose error it throws.
  void commit() {
    for (auto& sheet : sheets_) {
      sheet->check();
      sheet->commit();
    }
  }

 private:
  const std::string& path_;
  const fs::path folder_;
  const ConvertOptions& options_;
  const BatchProgress* progress_;
  bool listed_ = false;
  std::vector<std::string> names_;
  WriteBuffers buffers_;  // before the sheets, which give theirs back as they go
  std::vector<std::unique_ptr<SheetWriter>> sheets_;
};

// A private folder for the text of sheets bound for a stream: an extraction
// folder of its own, so that a run that is killed leaves nothing for good.
ExtractionFolder createSpoolFolder() {
  std::error_code ignored;
  if (!extractionRoot().empty()) fs::create_directories(pathFromUtf8(extractionRoot()), ignored);
  return ExtractionFolder::create();
}

// One workbook of a folder, converted on a worker up to its temporary files
// and committed (or abandoned) in walk order by the batch's thread.
struct FolderJob {
  std::string path;       // the workbook, or "" for a step of the walk that failed
  fs::path outFolder;
  std::exception_ptr error;  // the walk's own error, or the conversion's
  std::optional<ExtractionFolder> spoolFolder;  // when the text goes to a stream
  std::unique_ptr<WorkbookWriter> writer;
  bool createdFolder = false;  // the output folder did not exist before
  bool done = false;

  // Removes what the conversion left: its temporary files, and the output
  // folder when this job made it and nothing else is in it.
  void abandon() {
    writer.reset();
    std::error_code ignored;
    if (createdFolder) fs::remove(outFolder, ignored);
  }
};

// Converts the jobs of a folder walk side by side, on up to as many threads
// as the machine has cores, with the results of converting them one after
// the other: the batch's thread takes each job's outcome in walk order,
// reports its progress, and commits it; on an error that ends the batch, the
// jobs after it leave nothing behind.
class FolderConverter {
 public:
  FolderConverter(std::vector<FolderJob>& jobs, const ConvertOptions& options)
      : jobs_(jobs), options_(options) {}

  void run(const BatchProgress& progress) {
    const size_t workers =
        std::min<size_t>(jobs_.size(), std::max(1u, std::thread::hardware_concurrency()));
    std::vector<std::jthread> threads;
    for (size_t w = 1; w < workers; ++w) threads.emplace_back([this] { work(); });
    struct Stop {
      FolderConverter& self;
      ~Stop() { self.stop(); }
    } stopOnExit{*this};
    for (size_t i = 0; i < jobs_.size(); ++i) {
      if (progress.workbookStarted && !jobs_[i].path.empty()) {
        progress.workbookStarted(jobs_[i].path);
      }
      waitFor(i);
      take(i, progress);
    }
  }

 private:
  // At most this many jobs are converted ahead of the one the batch's
  // thread waits for, so that their temporary files stay few.
  static constexpr size_t kAhead = 8;

  void work() {
    for (;;) {
      size_t i = 0;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        room_.wait(lock, [this] { return stopped_ || next_ < taken_ + kAhead; });
        if (stopped_ || next_ >= jobs_.size()) return;
        i = next_++;
      }
      convert(jobs_[i]);
      {
        std::lock_guard<std::mutex> lock(mutex_);
        jobs_[i].done = true;
      }
      doneChanged_.notify_all();
    }
  }

  void convert(FolderJob& job) {
    if (job.path.empty()) return;  // a failed step of the walk
    try {
      fs::path spoolIn = job.outFolder;
      if (options_.toStream != nullptr) {
        job.spoolFolder.emplace(createSpoolFolder());
        spoolIn = pathFromUtf8(job.spoolFolder->path());
      } else {
        std::error_code ec;
        job.createdFolder = !fs::exists(job.outFolder, ec);
        createFolder(utf8FromPath(job.outFolder));
      }
      job.writer = std::make_unique<WorkbookWriter>(job.path, spoolIn, options_, nullptr);
      readWorkbook(job.path, *job.writer);
    } catch (...) {
      job.error = std::current_exception();
    }
  }

  // Returns once job i is converted. Meanwhile this thread converts jobs
  // nobody has taken yet, like a worker, so that every core has one.
  void waitFor(size_t i) {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!jobs_[i].done) {
      if (next_ < jobs_.size() && next_ < taken_ + kAhead) {
        const size_t j = next_++;
        lock.unlock();
        convert(jobs_[j]);
        lock.lock();
        jobs_[j].done = true;
        doneChanged_.notify_all();
        continue;
      }
      doneChanged_.wait(lock);
    }
  }

  // The outcome of job i, in walk order. Throws its error unless the
  // progress takes failures (workbookFailed).
  void take(size_t i, const BatchProgress& progress) {
    FolderJob& job = jobs_[i];
    {
      std::lock_guard<std::mutex> lock(mutex_);
      taken_ = i + 1;
    }
    room_.notify_all();
    try {
      if (job.error && job.path.empty()) std::rethrow_exception(job.error);
      if (job.writer && job.writer->wasListed() && progress.sheetsListed) {
        progress.sheetsListed(job.path, job.writer->sheetCount());
      }
      if (job.error) std::rethrow_exception(job.error);
      if (options_.toStream != nullptr) {
        job.writer->commitTo(*options_.toStream);
      } else {
        job.writer->commit();
      }
      job.writer.reset();
      job.spoolFolder.reset();
    } catch (const Error& error) {
      job.writer.reset();  // its temporary files go; its folder stays, as it was made
      if (job.path.empty() || !progress.workbookFailed) throw;
      progress.workbookFailed(job.path, error);
    }
  }

  // Ends the workers and abandons every job not taken.
  void stop() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopped_ = true;
    }
    room_.notify_all();
  }

 public:
  ~FolderConverter() {
    for (size_t i = taken_; i < jobs_.size(); ++i) jobs_[i].abandon();
  }

 private:
  std::vector<FolderJob>& jobs_;
  const ConvertOptions& options_;
  std::mutex mutex_;
  std::condition_variable room_, doneChanged_;
  size_t next_ = 0;   // the next job a worker takes
  size_t taken_ = 0;  // jobs whose outcome the batch's thread has taken
  bool stopped_ = false;
};

fs::path normalFolder(const fs::path& p) {
  fs::path n = p.lexically_normal();
  if (!n.has_filename() && n.has_relative_path()) n = n.parent_path();
  return n;
}

}  // namespace

std::string outputBaseName(const std::string& path) {
  size_t slash = path.find_last_of("/\\");
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (!name.empty() && name[0] == '.') name.erase(0, 1);
  size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0) name.erase(dot);
  return name;
}

void TextStream::writeSheet(const std::string& workbook, const std::string& sheetName,
                            const std::string& textPath) {
  std::string header = written_ ? "\n==> " : "==> ";
  header += nameWorkbooks_ ? workbook + ": " + sheetName : sheetName;
  header += " <==\n";
  written_ = true;
  auto fail = [](int error) {
    throw IOError("cannot write: standard output: " + std::generic_category().message(error));
  };
  if (std::fwrite(header.data(), 1, header.size(), out_) != header.size()) fail(errno);
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(openFile(textPath, "rb"), &std::fclose);
  if (!in) throwIOError("cannot open: ", pathFromUtf8(textPath), errno);
  std::vector<char> buffer(kWriteBytes);
  for (size_t got; (got = std::fread(buffer.data(), 1, buffer.size(), in.get())) > 0;) {
    if (std::fwrite(buffer.data(), 1, got, out_) != got) fail(errno);
  }
  if (std::fflush(out_) != 0) fail(errno);
}

std::string sheetFileName(const std::string& sheetName) { return safeFileName(sheetName) + ".txt"; }

std::string outputFolderForFile(const std::string& file) {
  return utf8FromPath(pathFromUtf8(file).parent_path() / pathFromUtf8("zz_" + outputBaseName(file)));
}

std::string outputRootForFolder(const std::string& folder) {
  fs::path p = pathFromUtf8(folder);
  if (!p.has_filename() && p.has_relative_path()) p = p.parent_path();  // "In/" is "In"
  if (p.empty() || p.filename() == "." || p.filename() == "..") {
    std::error_code ec;
    p = fs::absolute(p, ec);
    if (ec) throwOSError(ec, pathFromUtf8(folder));
    p = normalFolder(p);
  }
  return utf8FromPath(p.parent_path() / pathFromUtf8("zz_" + utf8FromPath(p.filename())));
}

WorkbookOutcome convertWorkbook(const std::string& path, const std::string& outFolder,
                                const ConvertOptions& options, const BatchProgress& progress) {
  if (auto skipped = skipReason(path)) return *skipped;
  if (progress.workbookStarted) progress.workbookStarted(path);

  // One read serves every sheet. Each sheet's text is spooled as its rows
  // are read and gets its final name once the whole read has succeeded, in
  // workbook order, so a read error leaves no new file behind.
  if (options.toStream != nullptr) {
    const ExtractionFolder spool = createSpoolFolder();
    WorkbookWriter writer(path, pathFromUtf8(spool.path()), options, &progress);
    readWorkbook(path, writer);
    writer.commitTo(*options.toStream);
    return WorkbookOutcome::converted;
  }
  createFolder(outFolder);
  WorkbookWriter writer(path, pathFromUtf8(outFolder), options, &progress);
  readWorkbook(path, writer);
  writer.commit();
  return WorkbookOutcome::converted;
}

void convertFolder(const std::string& folder, const std::string& outRoot,
                   const ConvertOptions& options, const BatchProgress& progress) {
  std::error_code ec;
  const fs::path absRoot = fs::absolute(pathFromUtf8(outRoot), ec);
  if (ec) throwOSError(ec, pathFromUtf8(outRoot));
  if (options.toStream == nullptr) createFolder(outRoot);
  const fs::path rootKey = normalFolder(absRoot);

  // The walk is done first, so that the workbooks it finds can be converted
  // side by side; the conversions write only .txt files and temporary files
  // into folders of their own, which the walk would pass over anyway.
  std::vector<FolderJob> jobs;
  FolderNames names;
  std::vector<fs::path> pending{fs::path()};
  try {
    while (!pending.empty()) {
      fs::path rel = std::move(pending.back());
      pending.pop_back();
      auto entries = listFolder(pathFromUtf8(folder) / rel);
      if (!entries) continue;
      for (const ListedEntry& entry : *entries) {
        fs::path entryRel = rel / pathFromUtf8(entry.name);
        if (entry.type == EntryClass::directory) {
          pending.push_back(std::move(entryRel));
          continue;
        }
        if (entry.type != EntryClass::file) continue;  // links, reparse points, vanished
        const std::string full = utf8FromPath(pathFromUtf8(folder) / entryRel);
        // Output written by this very walk is never read back as input.
        fs::path parent = fs::absolute(pathFromUtf8(full), ec).parent_path();
        if (!ec && normalFolder(parent) == rootKey) continue;
        if (skipReason(full)) continue;
        std::string outName = names.claim(safeFileName(outputBaseName(full)));
        FolderJob job;
        job.path = full;
        job.outFolder = absRoot / pathFromUtf8(outName);
        jobs.push_back(std::move(job));
      }
    }
  } catch (const Error&) {
    // The walk stops here; the workbooks found before are converted first.
    FolderJob failed;
    failed.error = std::current_exception();
    jobs.push_back(std::move(failed));
  }
  FolderConverter(jobs, options).run(progress);
}

}  // namespace tabulon

/*
 * Connects the main window's Select Folder and Select File buttons and its drop target to the
 * batch conversion. Each action works out an output location from the chosen path, reads the
 * conversion options once for that item, and runs the conversion through the context's replaceable
 * Conversions with a ProgressDisplay observer. It then writes a timestamped result line with
 * showStatus, using the context's clock. The ProgressDisplay lives in an inner block, so it is
 * destroyed before the result is shown. batchConversions binds the real option reader and batch
 * driver for use outside tests.
 */
#include "app/actions.h"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <system_error>
#include <utility>

#include "app/startup.h"
#include "textformats/paths.h"

namespace tabulon {

namespace {

namespace fs = std::filesystem;

// Prefixes for the result text; "Done! - " is followed by the output folder, and the two skip
// prefixes are followed by the input path.
constexpr char kDone[] = "Done! - ";
constexpr char kSkippedEmpty[] = "Skipped (empty file) - ";
constexpr char kSkippedNotXlsx[] = "Skipped (not an .xlsx workbook) - ";

// While a batch runs the status bar names the workbook being read, so a long
// folder does not look frozen. An error puts the previous text back: a failed
// item leaves the status bar as it was.
class ProgressDisplay {
 public:
  // Records the status text to restore and how many exceptions are already in flight, so the
  // destructor can tell unwinding caused by this item from an outer one.
  explicit ProgressDisplay(Frame& frame)
      : frame_(frame), previous_(frame.statusText()), unwinding_(std::uncaught_exceptions()) {}
  ~ProgressDisplay() {
    // A count above the one taken at construction means an exception thrown after construction is
    // unwinding through here. Only then is the old text put back, and only if progress text was
    // shown. On a normal exit the progress text stays until the caller's showStatus replaces it.
    if (shown_ && std::uncaught_exceptions() > unwinding_) frame_.setStatusText(previous_);
  }
  // The observer's callback captures this, so the object must not be copied and must outlive the
  // returned BatchProgress.
  ProgressDisplay(const ProgressDisplay&) = delete;
  ProgressDisplay& operator=(const ProgressDisplay&) = delete;

  // repaintNow is called straight after each text change, so the workbook name is drawn while the
  // handler is still busy converting.
  BatchProgress observer() {
    BatchProgress progress;
    progress.workbookStarted = [this](const std::string& path) {
      shown_ = true;
      frame_.setStatusText(" Converting " + path + " ...");
      frame_.repaintNow();
    };
    return progress;
  }

 private:
  Frame& frame_;
  std::string previous_;
  // std::uncaught_exceptions() as it was at construction.
  int unwinding_;
  // Stays false when no workbook was started, so the destructor then leaves the status bar alone.
  bool shown_ = false;
};

// Skipped outcomes name the input path and a converted one names the output folder. For example,
// skippedEmpty with "/data/notes.xlsx" gives "Skipped (empty file) - /data/notes.xlsx".
std::string fileStatusText(WorkbookOutcome outcome, const std::string& path,
                           const std::string& outFolder) {
  switch (outcome) {
    case WorkbookOutcome::skippedEmpty:
      return kSkippedEmpty + path;
    case WorkbookOutcome::skippedNotXlsx:
      return kSkippedNotXlsx + path;
    case WorkbookOutcome::converted:
      break;
  }
  return kDone + outFolder;
}

// If convertWorkbook throws, showStatus is never reached and the ProgressDisplay destructor
// restores the earlier text. The options are read once per item, so a drop of three files reads
// them three times, each time just before that file's conversion.
void convertChosenFile(ActionContext& context, const std::string& path) {
  std::string outFolder = outputFolderForFile(path);
  WorkbookOutcome outcome;
  {
    ProgressDisplay progress(*context.frame);
    const ConvertOptions options = context.conversions.readOptions();
    outcome = context.conversions.convertWorkbook(path, outFolder, options, progress.observer());
  }
  showStatus(context, fileStatusText(outcome, path, outFolder));
}

// convertFolder returns nothing, so the folder result is always "Done! - " + outRoot, with no
// skipped case.
void convertChosenFolder(ActionContext& context, const std::string& folder) {
  std::string outRoot = outputRootForFolder(folder);
  {
    ProgressDisplay progress(*context.frame);
    const ConvertOptions options = context.conversions.readOptions();
    context.conversions.convertFolder(folder, outRoot, options, progress.observer());
  }
  showStatus(context, kDone + outRoot);
}

}  // namespace

// Each lambda forwards to the free function of the same name; the lambdas keep these calls
// replaceable by a recorder in tests.
Conversions batchConversions() {
  Conversions conversions;
  conversions.readOptions = [] { return readConvertOptions(); };
  conversions.convertWorkbook = [](const std::string& path, const std::string& outFolder,
                                   const ConvertOptions& options, const BatchProgress& progress) {
    return convertWorkbook(path, outFolder, options, progress);
  };
  conversions.convertFolder = [](const std::string& folder, const std::string& outRoot,
                                 const ConvertOptions& options, const BatchProgress& progress) {
    convertFolder(folder, outRoot, options, progress);
  };
  return conversions;
}

// The result is copied out of the static buffer that std::localtime returns before any later call
// can overwrite it.
std::tm localTimeNow() {
  std::time_t now = std::time(nullptr);
  // Only the window's thread asks for the time.
  return *std::localtime(&now);
}

std::string statusMessage(const std::string& text, const std::tm& time) {
  // 16 bytes hold "HH:MM:SS" and its terminator with room to spare, and snprintf truncates rather
  // than overruns. For example, 9, 5, 7 gives "09:05:07".
  char clock[16];
  std::snprintf(clock, sizeof clock, "%02d:%02d:%02d", time.tm_hour, time.tm_min, time.tm_sec);
  return " " + text + " - " + clock;
}

void showStatus(ActionContext& context, const std::string& text) {
  context.frame->setStatusText(statusMessage(text, context.clock()));
}

void onSelectFolder(ActionContext& context) {
  std::optional<std::string> folder =
      context.toolkit->chooseFolder(*context.frame, "Select a directory");
  // A cancelled dialog (nullopt) and an empty path both return before options are read or the
  // status changes.
  if (!folder || folder->empty()) return;
  convertChosenFolder(context, *folder);
}

void onSelectFile(ActionContext& context) {
  std::optional<std::vector<std::string>> paths =
      context.toolkit->chooseFile(*context.frame, "Select a file", "*.*");
  // Only the first path is converted, even when the dialog returns several.
  if (!paths || paths->empty()) return;
  convertChosenFile(context, paths->front());
}

DropEffect onDragEnter(ActionContext&) { return DropEffect::copy; }

void onDrop(ActionContext& context, const DropData& data) {
  if (!data.hasFileList) return;
  for (const std::string& path : data.files) {
    std::error_code ec;
    // The error_code overload does not throw: a path that does not exist yields
    // file_type::not_found, which matches neither branch and is skipped with no status. status
    // follows symlinks, so a link to a folder is converted as a folder.
    fs::file_type type = fs::status(pathFromUtf8(path), ec).type();
    if (type == fs::file_type::regular) {
      // An exception from one item leaves the loop, so later paths in the drop are not attempted.
      convertChosenFile(context, path);
    } else if (type == fs::file_type::directory) {
      convertChosenFolder(context, path);
    }
  }
}

}  // namespace tabulon

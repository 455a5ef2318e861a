#include "workbook/reader.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <thread>
#include <utility>

#include "textformats/paths.h"
#include "workbook/bytechannel.h"
#include "workbook/cellrelay.h"
#include "workbook/contenttypes.h"
#include "workbook/extraction.h"
#include "workbook/partnames.h"
#include "workbook/partindex.h"
#include "workbook/sharedstrings.h"
#include "workbook/styles.h"
#include "workbook/workbookpart.h"
#include "workbook/worksheet.h"
#include "workbook/xlsxerrors.h"

namespace tabulon {

namespace {

// ---- The parts every read needs ---------------------------------------------

// Where a read takes the small parts' bytes from.
class PartSource {
 public:
  virtual ~PartSource() = default;
  // The part partName, which errors name by its file in the folder.
  virtual PartInput open(const std::string& partName) = 0;
  // Its relationships from the part relsPart, which may be absent.
  virtual Relationships relationships(const std::string& relsPart,
                                      const std::string& sourcePart) = 0;
};

// The extracted files.
class FileParts : public PartSource {
 public:
  explicit FileParts(const PackageSession& package) : package_(package) {}
  PartInput open(const std::string& partName) override {
    return PartInput(package_.pathOf(partName));
  }
  Relationships relationships(const std::string& relsPart, const std::string& sourcePart) override {
    return parseRelationships(package_.pathOf(relsPart), sourcePart);
  }

 private:
  const PackageSession& package_;
};

// Thrown by ArchiveParts where only the extracted files can tell.
struct NotFromArchive {};

// A part's bytes that note when they have been read to the end: libzip has
// then checked the entry's checksum, and the extraction need not inflate it
// again.
class MarkedWhole : public InputStream {
 public:
  MarkedWhole(std::unique_ptr<InputStream> bytes, uint8_t& whole)
      : bytes_(std::move(bytes)), whole_(whole) {}
  int32_t read(char* dst, int32_t n) override {
    const int32_t got = bytes_->read(dst, n);
    if (got == 0 && n > 0) whole_ = 1;
    return got;
  }

 private:
  std::unique_ptr<InputStream> bytes_;
  uint8_t& whole_;
};

// Bytes a read holds in memory and outlive the stream over them.
class HeldBytes : public InputStream {
 public:
  explicit HeldBytes(std::string_view bytes) : left_(bytes) {}
  int32_t read(char* dst, int32_t n) override {
    const size_t count = std::min(left_.size(), static_cast<size_t>(std::max(n, 0)));
    std::copy_n(left_.data(), count, dst);
    left_.remove_prefix(count);
    return static_cast<int32_t>(count);
  }

 private:
  std::string_view left_;
};

// The part partName straight from archive, an open handle on the package:
// the entry the index names for it, inflated as it is read. whole is set
// once it has been read to its end. Throws NotFromArchive where only the
// extraction can tell what the part holds.
PartInput openFromArchive(const PackageSession& package, ArchiveReader& archive,
                          const PartIndex& index, const std::string& partName, uint8_t& whole) {
  std::string path = package.pathOf(partName);
  const std::optional<int64_t> entry = index.fileEntry(partName);
  if (!entry) throw NotFromArchive();
  // No more than the entry states, nor than the inflate limits let
  // through: past that only the extraction can tell what happens.
  const PartIndex::Entry& stated = index.entry(*entry);
  if (inflateLimitExceeded(stated.size, stated.compressedSize, package.limits())) {
    throw NotFromArchive();
  }
  std::unique_ptr<InputStream> bytes = openEntryBytes(archive, *entry, stated.size, path);
  if (!bytes) throw NotFromArchive();
  return PartInput(std::move(path), std::make_unique<MarkedWhole>(std::move(bytes), whole),
                   stated.size);
}

// The archive itself, before anything is extracted: a part is the entry the
// index names for it, inflated into memory.
class ArchiveParts : public PartSource {
 public:
  ArchiveParts(PackageSession& package, const PartIndex& index)
      : package_(package), index_(index), whole_(static_cast<size_t>(index.size()), 0) {}
  PartInput open(const std::string& partName) override {
    const std::optional<int64_t> entry = index_.fileEntry(partName);
    uint8_t unused = 0;
    return openFromArchive(package_, package_.archive(), index_, partName,
                           entry ? whole_[static_cast<size_t>(*entry)] : unused);
  }
  Relationships relationships(const std::string& relsPart, const std::string& sourcePart) override {
    package_.pathOf(relsPart);  // an unsafe name fails as it does for the files
    if (index_.absent(relsPart)) return {};
    return parseRelationships(open(relsPart), sourcePart);
  }
  // By entry: 1 when the entry was read to its end.
  const std::vector<uint8_t>& whole() const { return whole_; }

 private:
  PackageSession& package_;
  const PartIndex& index_;
  std::vector<uint8_t> whole_;
};

// One sheet's worksheet part, as the workbook's parts name it.
struct SheetPart {
  std::optional<std::string> name;  // nullopt: the sheet has no part and is empty
  std::exception_ptr error;         // the part could not be resolved
};

// What the small parts say, read in this order: content types, workbook,
// styles, shared strings, the workbook's relationships. A workbook without
// sheets is read no further than its workbook part.
struct WorkbookParts {
  PartDirectory directory;
  std::string workbookPart;
  WorkbookInfo info;
  std::vector<std::string> styles;
  std::vector<std::string> shared;
  std::vector<SheetPart> sheetParts;  // by sheet, resolved in readSheetParts
};

// The content types and the workbook part.
WorkbookParts readWorkbookPart(PartSource& parts) {
  WorkbookParts result;
  result.directory = parseContentTypes(parts.open("[Content_Types].xml"));
  result.workbookPart = directoryEntry(result.directory, "workbook");
  result.info = parseWorkbook(parts.open(result.workbookPart));
  return result;
}

// Styles and shared strings; the styles part is optional (every cell is
// then General), and so are the shared strings.
void readStyles(PartSource& parts, WorkbookParts& result) {
  auto stylesPart = result.directory.find("styles");
  if (stylesPart != result.directory.end()) {
    result.styles = parseStyles(parts.open(stylesPart->second));
  }
}

// The shared-strings part's name; nullptr without one.
const std::string* sharedStringsPart(const WorkbookParts& parts) {
  auto sharedPart = parts.directory.find("sharedStrings");
  return sharedPart == parts.directory.end() ? nullptr : &sharedPart->second;
}

void readCellParts(PartSource& parts, WorkbookParts& result, bool quoteSharedStrings) {
  readStyles(parts, result);
  if (const std::string* shared = sharedStringsPart(result)) {
    result.shared = parseSharedStrings(parts.open(*shared), quoteSharedStrings);
  }
}

// The worksheet part of one sheet: the target of its relationship when the
// package has that part (spreadsheet programs renumber worksheet parts when
// they save, while sheetIds persist), else the part named after the sheetId.
// A sheet with neither and without a relationship id has no part at all.
SheetPart resolveSheetPart(const PackageSession& package, const PartIndex& index,
                           const WorkbookParts& parts, const Relationships& rels,
                           const SheetEntry& sheet) {
  SheetPart result;
  try {
    auto rel = rels.find(sheet.relId);
    if (!sheet.relId.empty() && rel != rels.end()) {
      package.pathOf(rel->second);
      if (index.fileEntry(rel->second)) {
        result.name = rel->second;
        return result;
      }
    }
    auto byId = parts.directory.find("sheet" + sheet.sheetId);
    if (byId != parts.directory.end()) {
      package.pathOf(byId->second);
      result.name = byId->second;
    } else if (!sheet.relId.empty()) {
      throw keyNotFound("sheet" + sheet.sheetId);
    }
  } catch (const Error&) {
    result.error = std::current_exception();
  }
  return result;
}

void readSheetParts(PartSource& parts, const PackageSession& package, const PartIndex& index,
                    WorkbookParts& result) {
  const Relationships rels =
      parts.relationships(relationshipsPartName(result.workbookPart), result.workbookPart);
  for (const SheetEntry& sheet : result.info.sheets) {
    result.sheetParts.push_back(resolveSheetPart(package, index, result, rels, sheet));
  }
}

std::vector<std::string> sheetNames(const WorkbookInfo& info) {
  std::vector<std::string> names;
  names.reserve(info.sheets.size());
  for (const SheetEntry& sheet : info.sheets) names.push_back(sheet.name);
  return names;
}

}  // namespace

std::vector<std::string> listSheetNames(const std::string& fileName) {
  PackageSession package(fileName, {}, ArchiveOptions{InflateEngine::zlib});
  FileParts parts(package);
  const WorkbookParts workbook = readWorkbookPart(parts);
  package.finish();
  return sheetNames(workbook.info);
}

std::unordered_map<std::string, SheetTable> parseExcel(const std::string& fileName,
                                                       const std::string& sheetName,
                                                       const ReadOptions& options) {
  PackageSession package(fileName, PackageSession::Deferred{}, {},
                         ArchiveOptions{options.inflate});
  const PartIndex index(package.archive());
  package.extract();
  FileParts parts(package);
  WorkbookParts workbook = readWorkbookPart(parts);
  readCellParts(parts, workbook, options.quoteSharedStrings);

  std::vector<size_t> wanted;
  if (sheetName.empty()) {
    for (size_t i = 0; i < workbook.info.sheets.size(); ++i) wanted.push_back(i);
  } else {
    const SheetEntry* sheet = workbook.info.find(sheetName);
    if (sheet == nullptr) throw NotFoundSheetError("no such sheet name: " + sheetName);
    wanted.push_back(static_cast<size_t>(sheet - workbook.info.sheets.data()));
  }
  if (!wanted.empty()) readSheetParts(parts, package, index, workbook);

  std::unordered_map<std::string, SheetTable> result;
  for (size_t i : wanted) {
    const SheetPart& part = workbook.sheetParts[i];
    if (part.error) std::rethrow_exception(part.error);
    SheetCells cells;
    if (part.name) {
      cells = parseSheet(package.pathOf(*part.name), workbook.styles, workbook.info.date1904,
                         options.trimTrailing);
    }
    result[workbook.info.sheets[i].name] = initSheetTable(
        cells.rows, cells.cols, cells.cells, workbook.shared, options.header, options.skipHeaders);
  }
  package.finish();
  return result;
}

namespace {

// ---- Reading while extracting -------------------------------------------------

// What a thread that reads sheet after sheet keeps from one to the next.
struct SheetThread {
  LocalOffsets offsets;       // for the dates
  CellRelay::Buffers relay;   // for the relays of large sheets
};

// What became of one sheet.
struct SheetOutcome {
  bool done = false;                  // its rows went to its sink
  std::optional<SheetExtent> extent;  // known from a pass that could not lay the rows out
  std::exception_ptr readError;       // reported in workbook order
};

class WorkbookReader {
 public:
  // whole, when given, marks by entry the parts already read whole from the
  // archive.
  WorkbookReader(PackageSession& package, const PartIndex& index, WorkbookParts& parts,
                 const SharedStrings& shared, WorkbookSink& sink,
                 const std::vector<uint8_t>* whole = nullptr)
      : package_(package),
        index_(index),
        parts_(parts),
        shared_(shared),
        sink_(sink),
        whole_(whole),
        outcomes_(parts.info.sheets.size()) {}

  // The entry of each sheet whose rows can come from the extraction: every
  // resolved part, the first sheet of several sharing one part.
  void planStreams() {
    for (size_t i = 0; i < parts_.sheetParts.size(); ++i) {
      const SheetPart& part = parts_.sheetParts[i];
      if (!part.name) continue;
      const std::optional<int64_t> entry = index_.fileEntry(*part.name);
      if (entry) streamed_.emplace(*entry, i);
    }
  }

  // Reads the streamed sheets while the package is inflated. Every entry is
  // inflated once: the parts read whole from the archive are not inflated
  // again, the others are checked, and nothing is written. A small
  // package's worksheets are held in memory and read on this thread; a
  // larger package's are inflated on a second thread, which hands their
  // bytes over as it inflates them. A sheet that needs another pass reads
  // its part again from memory, or else from the archive. Throws the
  // extraction's error.
  void readWhileExtracting() {
    int64_t streamedBytes = 0;
    for (const auto& [entry, sheet] : streamed_) streamedBytes += index_.entry(entry).size;
    const bool held = streamedBytes <= kHeldBytes;
    const EntryPlan plan = [this](int64_t entry) {
      if (whole_ != nullptr && (*whole_)[static_cast<size_t>(entry)] != 0 &&
          !streamed_.contains(entry)) {
        return EntryUse::done;
      }
      return EntryUse::check;
    };
    if (held) {
      package_.extract(
          [this](int64_t entry, EntryExtraction& extraction) {
            auto it = streamed_.find(entry);
            if (it == streamed_.end()) return;
            std::string& bytes = held_[entry];
            bytes.reserve(static_cast<size_t>(std::max<int64_t>(index_.entry(entry).size, 0)));
            char buffer[kCopyBytes];
            for (int32_t got; (got = extraction.read(buffer, kCopyBytes)) > 0;) {
              bytes.append(buffer, static_cast<size_t>(got));
            }
            readStreamed(it->second, entry, std::make_unique<HeldBytes>(bytes), thread_);
          },
          plan);
      return;
    }
    readBesideExtraction(plan);
  }

  // After the extraction: every sheet not yet done, and the errors in their
  // order.
  void finish() {
    for (size_t i = 0; i < outcomes_.size(); ++i) {
      const SheetPart& part = parts_.sheetParts[i];
      if (part.error) std::rethrow_exception(part.error);
      SheetOutcome& outcome = outcomes_[i];
      if (outcome.readError) std::rethrow_exception(outcome.readError);
      if (!outcome.done) readAgain(i);
      if (outcome.readError) std::rethrow_exception(outcome.readError);
    }
  }

 private:
  // Worksheets of at most this many bytes in all are held in memory and
  // read on this thread.
  static constexpr int64_t kHeldBytes = int64_t{4} << 20;
  // Worksheet parts from this size on have their rows made on a thread of
  // their own.
  static constexpr int64_t kRelayBytes = int64_t{1} << 20;

  // Reads a worksheet part into rows. The rows of a large part are laid out
  // and passed on by a thread of their own while the part is read, which
  // shows its dates too, with the offsets this thread would have used.
  SheetExtent readRows(PartInput input, RowAssembler& rows, SheetThread& thread) {
    if (input.sizeHint < kRelayBytes) {
      SheetReadOptions options;
      options.offsets = &thread.offsets;
      return readSheet(std::move(input), parts_.styles, parts_.info.date1904, rows, options);
    }
    CellRelay relay(rows, thread.offsets, thread.relay);
    const SheetExtent extent =
        readSheet(std::move(input), parts_.styles, parts_.info.date1904, relay);
    relay.finish();
    return extent;
  }

  // One streamed sheet from input, the bytes of entry. A parse error is the
  // sheet's; anything else (the extraction failing beneath) passes through.
  void readStreamed(size_t i, int64_t entry, std::unique_ptr<InputStream> input,
                    SheetThread& thread) {
    const PartIndex::Entry& stated = index_.entry(entry);
    RowAssembler rows(sink_.sheet(static_cast<int32_t>(i)), shared_, stated.size);
    std::optional<SheetExtent> extent;
    try {
      extent = readRows(PartInput(package_.pathOf(stated.name), std::move(input), stated.size), rows,
                        thread);
    } catch (const Error&) {
      outcomes_[i].readError = std::current_exception();
      return;
    }
    settle(i, rows, *extent);
  }

  // The worksheets of a package with several are read two at a time, each
  // thread taking the next in archive order; their channels then hold
  // enough for the extraction to reach the next worksheet while the one
  // before is still being read.
  void readBesideExtraction(const EntryPlan& plan) {
    std::vector<int64_t> order;
    for (const auto& [entry, sheet] : streamed_) order.push_back(entry);
    std::sort(order.begin(), order.end());
    const bool several = order.size() > 1;
    // The extraction runs at most a few worksheets ahead of the readers.
    ChunkPool pool(size_t{256} << 10, 16);
    std::unordered_map<int64_t, std::unique_ptr<ByteChannel>> channels;
    for (int64_t entry : order) {
      channels[entry] = std::make_unique<ByteChannel>(pool, several ? 8 : 4);
    }
    // By entry, the bytes the extraction inflated; written by the
    // extraction only, read once it has ended.
    std::unordered_map<int64_t, int64_t> inflated;
    std::exception_ptr extractionError;
    {
      std::jthread extractor([&] {
        try {
          package_.extract(
              [&](int64_t entry, EntryExtraction& extraction) {
                auto it = channels.find(entry);
                if (it == channels.end()) return;
                ByteChannel& channel = *it->second;
                char buffer[kCopyBytes];
                try {
                  int64_t& bytes = inflated[entry];
                  for (int32_t got; (got = extraction.read(buffer, kCopyBytes)) > 0;) {
                    channel.write(buffer, static_cast<size_t>(got));
                    bytes += got;
                  }
                } catch (...) {
                  channel.fail();
                  throw;
                }
                channel.close();
              },
              plan);
        } catch (...) {
          extractionError = std::current_exception();
          for (auto& [entry, channel] : channels) channel->fail();
        }
      });
      // Whatever ends the readers' part, the extraction never waits on a
      // reader that is gone.
      struct LeaveAll {
        decltype(channels)& all;
        ~LeaveAll() {
          for (auto& [entry, channel] : all) channel->leave();
        }
      } leaveAll{channels};
      std::atomic<size_t> next = 0;
      // Each thread with what it keeps of its own.
      auto readSheets = [&](SheetThread& thread) {
        try {
          for (size_t k; (k = next.fetch_add(1)) < order.size();) {
            const int64_t entry = order[k];
            readStreamed(streamed_.at(entry), entry, channels.at(entry)->reader(), thread);
          }
        } catch (const ChannelFailed&) {
          // The extraction failed: its error is the one to report.
        }
      };
      std::exception_ptr secondError;
      {
        std::jthread second;
        if (several) {
          second = std::jthread([&] {
            try {
              SheetThread thread;
              readSheets(thread);
            } catch (...) {
              secondError = std::current_exception();
            }
          });
        }
        readSheets(thread_);
      }
      if (secondError) std::rethrow_exception(secondError);
    }
    if (extractionError) std::rethrow_exception(extractionError);
    inflated_ = std::move(inflated);
  }

  static constexpr int32_t kCopyBytes = 64 << 10;

  // Records what a pass made of sheet i: done, or to be laid out again.
  void settle(size_t i, RowAssembler& rows, const SheetExtent& extent) {
    SheetOutcome& outcome = outcomes_[i];
    rows.finish(extent);
    if (rows.textError()) {
      outcome.readError = rows.textError();
      return;
    }
    if (rows.abandoned()) {
      outcome.extent = extent;
      return;
    }
    outcome.done = true;
  }

  // The bytes of a worksheet part held in memory; nullptr when they were
  // not held.
  const std::string* held(const std::string& partName) const {
    const std::optional<int64_t> entry = index_.fileEntry(partName);
    auto it = entry ? held_.find(*entry) : held_.end();
    return it == held_.end() ? nullptr : &it->second;
  }

  // The bytes the extraction inflated from a worksheet part it did not hold;
  // nullopt when it inflated none.
  std::optional<int64_t> inflatedBytes(const std::string& partName) const {
    const std::optional<int64_t> entry = index_.fileEntry(partName);
    auto it = entry ? inflated_.find(*entry) : inflated_.end();
    if (it == inflated_.end()) return std::nullopt;
    return it->second;
  }

  // The worksheet part's bytes once more: from memory when held, else
  // inflated from the archive again. A part the extraction never reached is
  // opened as its file, which reports what is wrong with it.
  PartInput partAgain(const std::string& partName, int64_t size) {
    std::string path = package_.pathOf(partName);
    if (const std::string* bytes = held(partName)) {
      return PartInput(std::move(path), std::make_unique<HeldBytes>(*bytes), size);
    }
    if (inflatedBytes(partName)) {
      // The extraction checked these bytes: the same come out again.
      std::unique_ptr<InputStream> bytes =
          openEntryBytes(package_.archive(), *index_.fileEntry(partName), size, path);
      if (bytes) return PartInput(std::move(path), std::move(bytes), size);
    }
    return PartInput(std::move(path), nullptr, size);
  }

  // The size of the worksheet part's bytes as partAgain gives them; -1
  // when unknown.
  int64_t sizeAgain(const std::string& partName) const {
    if (const std::string* bytes = held(partName)) return static_cast<int64_t>(bytes->size());
    if (const std::optional<int64_t> bytes = inflatedBytes(partName)) return *bytes;
    std::error_code ec;
    const uintmax_t bytes = std::filesystem::file_size(pathFromUtf8(package_.pathOf(partName)), ec);
    return ec ? -1 : static_cast<int64_t>(bytes);
  }

  void readAgain(size_t i) {
    SheetOutcome& outcome = outcomes_[i];
    SheetRowSink& sink = sink_.sheet(static_cast<int32_t>(i));
    const SheetPart& part = parts_.sheetParts[i];
    try {
      if (!part.name) {
        RowAssembler rows(sink, shared_, 0);
        settle(i, rows, SheetExtent());
        return;
      }
      const std::string& name = *part.name;
      const int64_t size = sizeAgain(name);
      if (!outcome.extent) {
        RowAssembler rows(sink, shared_, size);
        settle(i, rows, readRows(partAgain(name, size), rows, thread_));
        if (outcome.done || outcome.readError) return;
      }
      // The extent is known now: a second pass lays the rows out in it.
      const SheetExtent extent = *outcome.extent;
      RowAssembler rows(sink, shared_, size);
      rows.useExtent(extent.first, extent.rows, extent.cols);
      settle(i, rows, readRows(partAgain(name, size), rows, thread_));
      if (outcome.done || outcome.readError) return;
      // Rows that go back: only the whole sheet in memory can place them.
      readWhole(i, partAgain(name, size), size, sink);
    } catch (const Error&) {
      outcome.readError = std::current_exception();
    }
  }

  void readWhole(size_t i, PartInput input, int64_t size, SheetRowSink& sink) {
    const SheetCells cells =
        parseSheet(std::move(input), parts_.styles, parts_.info.date1904, false);
    const SheetTable table =
        initSheetTable(cells.rows, cells.cols, cells.cells, shared_, false, false);
    SheetOutcome& outcome = outcomes_[i];
    outcome.done = true;
    try {
      SheetShape shape;
      shape.rows = table.shape.first;
      shape.cols = table.shape.second;
      shape.first = outcome.extent->first;
      shape.partBytes = size;
      sink.begin(shape);
      size_t at = 0;
      for (int32_t r = 0; r < shape.rows; ++r) {
        for (int32_t c = 0; c < shape.cols; ++c, ++at) {
          if (!table.data[at].empty()) sink.cell(c, table.data[at]);
        }
        sink.rowEnd();
      }
      sink.end();
    } catch (...) {
      // The sink's own to report.
    }
  }

  PackageSession& package_;
  const PartIndex& index_;
  WorkbookParts& parts_;
  const SharedStrings& shared_;
  WorkbookSink& sink_;
  const std::vector<uint8_t>* whole_;
  std::vector<SheetOutcome> outcomes_;
  std::unordered_map<int64_t, size_t> streamed_;  // entry -> sheet
  std::unordered_map<int64_t, std::string> held_;  // entry -> worksheet bytes
  std::unordered_map<int64_t, int64_t> inflated_;  // entry -> bytes inflated, when not held
  SheetThread thread_;  // for the sheets this thread reads
};

// The plain order: extracts the whole package, then reads the files.
void readFromFiles(PackageSession& package, const PartIndex& index, WorkbookSink& sink) {
  package.extract();
  FileParts source(package);
  WorkbookParts parts = readWorkbookPart(source);
  sink.listed(sheetNames(parts.info));
  if (parts.info.sheets.empty()) {
    package.finish();
    return;
  }
  readCellParts(source, parts, false);
  readSheetParts(source, package, index, parts);
  const SharedStringVector shared(parts.shared);
  WorkbookReader reader(package, index, parts, shared, sink);
  reader.finish();
  package.finish();
}

// A large shared-strings part, parsed on a thread of its own through a
// second handle on the archive while the worksheets are read: a sheet's
// texts wait for the strings they name, which the parse publishes long
// before the sheet's reading needs them, so the worksheets need not wait
// for the whole part. Throws NotFromArchive where only the plain order can
// tell what the part holds.
class SharedStringsBeside {
 public:
  // Only parts from this size on: below it, the parse takes less than the
  // thread is worth.
  static bool worthIt(const PartIndex& index, const std::string& partName) {
    const std::optional<int64_t> entry = index.fileEntry(partName);
    return entry && index.entry(*entry).size >= kBesideBytes;
  }

  SharedStringsBeside(PackageSession& package, const PartIndex& index, const std::string& partName)
      : entry_(index.fileEntry(partName).value_or(-1)) {
    if (!archive_.open(package.fileName(), package.archive().options())) throw NotFromArchive();
    PartInput input = openFromArchive(package, archive_, index, partName, whole_);
    store_ = std::make_unique<SharedStringStore>(maxSharedStrings(input.sizeHint));
    thread_ = std::jthread([this, input = std::move(input)]() mutable {
      try {
        parseSharedStrings(std::move(input), false, *store_);
      } catch (...) {
        failed_ = true;
      }
      store_->end();
    });
  }

  int64_t entry() const { return entry_; }
  const SharedStrings& strings() const { return *store_; }

  // Waits for the parse; true when it read the whole part, checksum
  // included.
  bool succeeded() {
    if (thread_.joinable()) thread_.join();
    return !failed_ && whole_ != 0;
  }

 private:
  static constexpr int64_t kBesideBytes = int64_t{1} << 20;

  const int64_t entry_;
  ArchiveReader archive_;
  std::unique_ptr<SharedStringStore> store_;
  uint8_t whole_ = 0;
  bool failed_ = false;
  std::jthread thread_;  // last: joined before the rest goes
};

}  // namespace

void readWorkbook(const std::string& fileName, WorkbookSink& sink, const ArchiveOptions& archive) {
  PackageSession package(fileName, PackageSession::Deferred{}, {}, archive);
  const PartIndex index(package.archive());

  // The small parts straight from the archive, so that the worksheets can be
  // read while they are extracted; large shared strings are read beside
  // them. Whatever the archive alone cannot settle (doubtful names, a part
  // missing, unreadable or failing to parse) is left to the plain order:
  // extract everything, then read the files, which reports the errors in
  // their order.
  std::optional<WorkbookParts> parts;
  std::vector<uint8_t> whole;
  std::unique_ptr<SharedStringsBeside> beside;
  if (!index.doubtful()) {
    try {
      ArchiveParts source(package, index);
      parts = readWorkbookPart(source);
      if (!parts->info.sheets.empty()) {
        readStyles(source, *parts);
        readSheetParts(source, package, index, *parts);
        if (const std::string* shared = sharedStringsPart(*parts)) {
          if (SharedStringsBeside::worthIt(index, *shared)) {
            beside = std::make_unique<SharedStringsBeside>(package, index, *shared);
          } else {
            parts->shared = parseSharedStrings(source.open(*shared), false);
          }
        }
      }
      whole = source.whole();
    } catch (const Error&) {
      parts.reset();
    } catch (const NotFromArchive&) {
      parts.reset();
    }
  }
  if (!parts) {
    beside.reset();
    readFromFiles(package, index, sink);
    return;
  }

  // The shared strings read beside are read whole, or the plain order
  // takes over below: the extraction need not inflate them again.
  if (beside) whole[static_cast<size_t>(beside->entry())] = 1;
  sink.listed(sheetNames(parts->info));
  const SharedStringVector sharedList(parts->shared);
  WorkbookReader reader(package, index, *parts, beside ? beside->strings() : sharedList, sink,
                        &whole);
  std::exception_ptr error;
  try {
    reader.planStreams();
    reader.readWhileExtracting();
    reader.finish();
  } catch (...) {
    if (!beside) throw;
    error = std::current_exception();
  }
  if (beside && !beside->succeeded()) {
    // What went wrong with them, and anything before it, is the plain
    // order's to tell, from a package extracted anew.
    PackageSession again(fileName, PackageSession::Deferred{}, {}, archive);
    const PartIndex againIndex(again.archive());
    readFromFiles(again, againIndex, sink);
    return;
  }
  if (error) std::rethrow_exception(error);
  package.finish();
}

}  // namespace tabulon

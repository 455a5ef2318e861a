// The conversion of one workbook two ways, for tests and fuzzers that hold
// them to the same bytes: through the product's pipeline (convertWorkbook)
// and through the plain reference (parseExcel, then renderSheet). The
// pipeline inflates with ISA-L where the build has it, the reference with
// libzip's zlib: the same bytes hold the two engines to each other too.
#ifndef TABULON_TESTS_PIPELINEDIFF_H_
#define TABULON_TESTS_PIPELINEDIFF_H_

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "convert/batch.h"
#include "convert/render.h"
#include "textformats/errors.h"
#include "workbook/reader.h"

namespace pipelinediff {

// What a conversion gave: the sheet files by name, or an error.
struct Outcome {
  std::string error;  // "Kind: message"; "" on success
  std::map<std::string, std::string> files;

  bool operator==(const Outcome& other) const {
    return error == other.error && files == other.files;
  }
};

// The error as compared: each read has an extraction folder of its own, so
// the unique suffix of a folder named in the message is masked.
inline std::string describe(const tabulon::Error& e) {
  static const std::regex folder("xlsx_varno_tmp[A-Za-z0-9]{6}");
  return std::string(e.kind()) + ": " +
         std::regex_replace(std::string(e.what()), folder, "xlsx_varno_tmpXXXXXX");
}

inline std::string readWhole(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Through convertWorkbook into outFolder (which must not exist).
inline Outcome byPipeline(const std::string& book, const std::filesystem::path& outFolder,
                          int32_t width, const tabulon::SheetTextLimits& limits = {}) {
  Outcome outcome;
  tabulon::ConvertOptions options;
  options.cellWidth = width;
  options.textLimits = limits;
  try {
    tabulon::convertWorkbook(book, outFolder.string(), options);
  } catch (const tabulon::Error& e) {
    outcome.error = describe(e);
  }
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(outFolder, ec)) {
    outcome.files[entry.path().filename().string()] = readWhole(entry.path());
  }
  if (!outcome.error.empty()) outcome.files.clear();  // what an error leaves is compared elsewhere
  return outcome;
}

// Through parseExcel and renderSheet, as the converter did before it read
// while extracting: the names in workbook order, each table rendered whole.
// A workbook without sheets is read no further than its sheet list, as the
// converter reads it.
inline Outcome byReference(const std::string& book, int32_t width) {
  Outcome outcome;
  try {
    const std::vector<std::string> names = tabulon::listSheetNames(book);
    if (names.empty()) return outcome;
    tabulon::ReadOptions options;
    options.header = true;
    auto tables = tabulon::parseExcel(book, "", options);
    for (const std::string& name : names) {
      outcome.files[tabulon::sheetFileName(name)] = tabulon::renderSheet(tables.at(name), width);
    }
  } catch (const tabulon::Error& e) {
    outcome.error = describe(e);
    outcome.files.clear();
  }
  return outcome;
}

// The most cells of any sheet's extent, as the pipeline lays the sheets out
// (-1 when the read fails before); the reference read holds that many.
inline int64_t largestExtent(const std::string& book) {
  struct Shapes : tabulon::WorkbookSink, tabulon::SheetRowSink {
    int64_t largest = -1;
    void listed(const std::vector<std::string>&) override { largest = 0; }
    tabulon::SheetRowSink& sheet(int32_t) override { return *this; }
    void begin(const tabulon::SheetShape& shape) override {
      largest = std::max(largest, int64_t{shape.rows} * shape.cols);
      throw tabulon::RangeError("shape only");  // nothing more of this sheet is wanted
    }
    void cell(int32_t, std::string_view) override {}
    void rowEnd() override {}
    void end() override {}
    void discard() override {}
  } shapes;
  try {
    tabulon::readWorkbook(book, shapes);
  } catch (const tabulon::Error&) {
  }
  return shapes.largest;
}

// Prints an outcome for a failure message, texts cut short.
inline std::string show(const Outcome& o) {
  std::string out = o.error.empty() ? "ok" : o.error;
  for (const auto& [name, text] : o.files) {
    out += "\n  " + name + " (" + std::to_string(text.size()) + " bytes): " + text.substr(0, 200);
  }
  return out;
}

}  // namespace pipelinediff

#endif  // TABULON_TESTS_PIPELINEDIFF_H_

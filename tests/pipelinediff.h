// The conversion of one workbook two ways, for tests and fuzzers that hold
// them to the same bytes: through the product's pipeline (convertWorkbook)
// and through the plain reference (parseExcel, then renderSheet).
#ifndef TABULON_TESTS_PIPELINEDIFF_H_
#define TABULON_TESTS_PIPELINEDIFF_H_

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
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

inline std::string describe(const tabulon::Error& e) {
  return std::string(e.kind()) + ": " + e.what();
}

inline std::string readWhole(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Through convertWorkbook into outFolder (which must not exist).
inline Outcome byPipeline(const std::string& book, const std::filesystem::path& outFolder,
                          int32_t width) {
  Outcome outcome;
  tabulon::ConvertOptions options;
  options.cellWidth = width;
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
inline Outcome byReference(const std::string& book, int32_t width) {
  Outcome outcome;
  try {
    const std::vector<std::string> names = tabulon::listSheetNames(book);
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

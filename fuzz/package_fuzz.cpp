// The product's read of a whole workbook, held to the plain reference read.
// The input is not a ZIP file but the workbook's parts, separated by
// kSeparator, which the target zips before each read: mutations then reach
// the parts' XML and the readers behind it instead of breaking the
// archive's checksums. By position the parts are [Content_Types].xml,
// xl/workbook.xml, xl/_rels/workbook.xml.rels, xl/styles.xml,
// xl/sharedStrings.xml, then xl/worksheets/sheet1.xml, sheet2.xml, ...; an
// empty part is left out of the package.
// Each input is converted by convertWorkbook and, when its tables stay
// small, by parseExcel and renderSheet: any difference in the files' bytes
// or in the error is a crash, and so is an extraction folder left behind.
// The two reads inflate with different engines (see tests/pipelinediff.h).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzzutil.h"
#include "tests/pipelinediff.h"
#include "tests/xlsxfixture.h"
#include "textformats/errors.h"
#include "workbook/extractionfolder.h"
#include "workbook/extractionfolder.h"

using namespace tabulon;

namespace {

constexpr std::string_view kSeparator = "\n@@part@@\n";

std::string partName(size_t position) {
  static const char* const kFixed[] = {"[Content_Types].xml", "xl/workbook.xml",
                                       "xl/_rels/workbook.xml.rels", "xl/styles.xml",
                                       "xl/sharedStrings.xml"};
  if (position < 5) return kFixed[position];
  return "xl/worksheets/sheet" + std::to_string(position - 4) + ".xml";
}

std::vector<testutil::XlsxPart> splitParts(std::string_view input) {
  std::vector<testutil::XlsxPart> parts;
  for (size_t position = 0; position < 40; ++position) {
    const size_t end = input.find(kSeparator);
    const std::string_view part = input.substr(0, end);
    if (!part.empty()) parts.push_back({partName(position), std::string(part)});
    if (end == std::string_view::npos) break;
    input.remove_prefix(end + kSeparator.size());
  }
  return parts;
}

// A read that leaves its extraction folder behind leaves the root non-empty.
bool extractionRootIsEmpty() {
  std::error_code ec;
  return !std::filesystem::exists(extractionRoot(), ec) ||
         std::filesystem::is_empty(extractionRoot(), ec);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("TZ", "Europe/Berlin", 1);
  setExtractionRoot((fuzzutil::scratchFolder() / "extract").string());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::filesystem::path book = fuzzutil::scratchFolder() / "book.xlsx";
  const std::filesystem::path out = fuzzutil::scratchFolder() / "out";
  std::error_code ec;
  std::filesystem::remove_all(out, ec);
  std::filesystem::remove(book, ec);
  testutil::XlsxFixture::write(
      book, splitParts(std::string_view(reinterpret_cast<const char*>(data), size)));
  // No parts, no package: the converter passes such a path over before it
  // reads anything.
  if (std::filesystem::file_size(book, ec) == 0 || ec) return 0;

  // Sheets of more than a MB of text are refused, so that a few bytes
  // declaring a large extent cost no time.
  SheetTextLimits limits;
  limits.floorBytes = int64_t{1} << 20;
  const pipelinediff::Outcome got = pipelinediff::byPipeline(book.string(), out, 3, limits);
  if (!extractionRootIsEmpty()) __builtin_trap();
  if (got.error.find("sheet text too large") != std::string::npos) return 0;
  const int64_t largest = pipelinediff::largestExtent(book.string());
  if (largest > (int64_t{1} << 18)) return 0;  // the reference would hold it whole
  const pipelinediff::Outcome expected = pipelinediff::byReference(book.string(), 3);
  if (!extractionRootIsEmpty()) __builtin_trap();
  if (!(expected == got)) {
    std::fprintf(stderr, "reference: %s\npipeline: %s\n", pipelinediff::show(expected).c_str(),
                 pipelinediff::show(got).c_str());
    __builtin_trap();
  }
  return 0;
}

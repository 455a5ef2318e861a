// The scan of rows and cells against the plain event read on one arbitrary
// worksheet part: the same cell calls, extent and error both ways, or a
// crash. The first two bytes give a number of spaces (below 8192) put after
// the first "sheetData>", so that any construct can meet the edge of the XML
// reader's window. Dates are read under UTC.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "textformats/errors.h"
#include "textformats/stream.h"
#include "tests/sheetreadrecord.h"
#include "workbook/worksheet.h"

using namespace tabulon;

namespace {

std::string readWith(const std::string& xml, SheetReadPath path) {
  static const std::vector<std::string> styles = {
      "General", "0.00", "mm-dd-yy", "h:mm", "0%", "[h]:mm:ss", "yyyy-mm-dd hh:mm:ss", "@"};
  return sheetreadrecord::readRecorded(xml, styles, path);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("TZ", "UTC", 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const size_t pad = (data[0] | (size_t{data[1]} << 8)) % 8192;
  std::string xml(reinterpret_cast<const char*>(data) + 2, size - 2);
  const size_t at = xml.find("sheetData>");
  xml.insert(at == std::string::npos ? 0 : at + 10, pad, ' ');
  const std::string events = readWith(xml, SheetReadPath::events);
  const std::string scan = readWith(xml, SheetReadPath::scan);
  if (events != scan) {
    std::fprintf(stderr, "events:\n%s\nscan:\n%s\n", events.c_str(), scan.c_str());
    std::abort();
  }
  return 0;
}

/*
 * Normalises package part names into components and keys, joins them onto an extraction folder,
 * and derives short names. partPath, partKey and isPackageRoot all go through splitPartName, so
 * they agree on which names are refused.
 */
#include "workbook/partnames.h"

#include "textformats/paths.h"
#include "workbook/xlsxerrors.h"

namespace tabulon {

namespace fs = std::filesystem;

// A leading separator yields an empty first component, which is dropped, so "/xl/a.xml" and
// "xl/a.xml" split alike; "a/./b/../c" gives ["a","c"], while "../x" returns false.
bool splitPartName(std::string_view name, std::vector<std::string_view>& out) {
  out.clear();
  if (name.size() >= 2 && name[1] == ':') return false;  // C:... is a drive on Windows
  size_t start = 0;
  // Using "<=" makes the text after the last separator, or an empty name, pass through once before
  // start moves past the end.
  while (start <= name.size()) {
    size_t end = name.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = name.size();
    std::string_view part = name.substr(start, end - start);
    if (part == "..") {
      if (out.empty()) return false;
      out.pop_back();
    } else if (!part.empty() && part != ".") {
      out.push_back(part);
    }
    start = end + 1;
  }
  return true;
}

fs::path joinPartComponents(const std::string& folder, const std::vector<std::string_view>& parts) {
  fs::path p = pathFromUtf8(folder);
  for (std::string_view part : parts) p /= pathFromUtf8(part);
  return p;
}

std::string partPath(const std::string& folder, std::string_view partName,
                     const std::string& fileName) {
  std::vector<std::string_view> parts;
  // An empty result, as from "./" or "/", names the folder itself and is refused like a climb.
  if (!splitPartName(partName, parts) || parts.empty()) {
    throw InvalidXlsxFileError("[ZIP] unsafe part name in " + fileName + ": " +
                               std::string(partName));
  }
  return utf8FromPath(joinPartComponents(folder, parts));
}

std::string shortPartName(std::string_view partName) {
  size_t slash = partName.find_last_of("/\\");
  std::string_view last = slash == std::string_view::npos ? partName : partName.substr(slash + 1);
  // ".rels" has its dot at 0, so its short name is empty.
  size_t dot = last.rfind('.');
  return std::string(dot == std::string_view::npos ? last : last.substr(0, dot));
}

std::optional<std::string> partKey(std::string_view name) {
  std::vector<std::string_view> parts;
  if (!splitPartName(name, parts) || parts.empty()) return std::nullopt;
  std::string key;
  for (std::string_view part : parts) {
    // Keys always use "/", so "xl\\a.xml" and "xl/a.xml" share one key.
    if (!key.empty()) key += '/';
    key += part;
  }
  return key;
}

bool isPackageRoot(std::string_view name) {
  std::vector<std::string_view> parts;
  // Both "./" and "" split to no components and count as the root.
  return splitPartName(name, parts) && parts.empty();
}

}  // namespace tabulon

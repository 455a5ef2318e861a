#include "app/helppage.h"

#include <filesystem>
#include <system_error>

#include "app/platform.h"
#include "textformats/errors.h"
#include "textformats/paths.h"

namespace fs = std::filesystem;

namespace tabulon {

std::string findHelpPage(const std::string& exeFolder) {
  const fs::path folder = pathFromUtf8(exeFolder);
  for (const fs::path& candidate :
       {folder / kHelpPageFile, folder / ".." / "share" / "doc" / "tabulon" / kHelpPageFile}) {
    std::error_code ec;
    if (fs::is_regular_file(candidate, ec)) return utf8FromPath(candidate.lexically_normal());
  }
  return "";
}

std::string fileUrl(const std::string& path, const std::string& section) {
  std::string url = "file://";
  // A drive letter starts the path part after a third "/".
  if (path.size() >= 2 && path[1] == ':') url += '/';
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (char ch : path) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '\\') {
      url += '/';
    } else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '-' || c == '.' || c == '_' || c == '~' || c == '/' || c == ':') {
      url += ch;
    } else {
      url += '%';
      url += kHex[c >> 4];
      url += kHex[c & 0xF];
    }
  }
  if (!section.empty()) url += "#" + section;
  return url;
}

std::string helpPageUrl(const std::string& section) {
  std::string page;
  try {
    page = findHelpPage(executableFolder());
  } catch (const Error&) {
    return "";
  }
  return page.empty() ? "" : fileUrl(page, section);
}

}  // namespace tabulon

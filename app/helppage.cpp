/*
 * Locates a help page beside the executable or in the share/doc tree above it, and turns its path
 * into a file: URL for the window's links. helpFileUrl chains executableFolder, findHelpFile and
 * fileUrl, and returns "" both when the folder is missing and when the page is.
 */
#include "app/helppage.h"

#include <filesystem>
#include <system_error>

#include "app/platform.h"
#include "textformats/errors.h"
#include "textformats/paths.h"

namespace fs = std::filesystem;

namespace tabulon {

std::string findHelpFile(const std::string& exeFolder, const std::string& fileName) {
  const fs::path folder = pathFromUtf8(exeFolder);
  const fs::path name = pathFromUtf8(fileName);
  for (const fs::path& candidate :
       {folder / name, folder / ".." / "share" / "doc" / "tabulon" / name}) {
    // With the error_code overload, an absent or unreadable candidate counts as not found instead
    // of throwing. A folder with the page's name fails is_regular_file and is skipped.
    std::error_code ec;
    // lexically_normal drops the "..", so root/usr/bin/../share/doc/tabulon/x is returned as
    // root/usr/share/doc/tabulon/x.
    if (fs::is_regular_file(candidate, ec)) return utf8FromPath(candidate.lexically_normal());
  }
  return "";
}

std::string fileUrl(const std::string& path) {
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
      // Each byte is escaped on its own in upper-case hex: a space (0x20) gives %20 and "%" itself
      // gives %25, so a multi-byte UTF-8 character becomes several escapes.
      url += kHex[c >> 4];
      url += kHex[c & 0xF];
    }
  }
  return url;
}

std::string helpFileUrl(const std::string& fileName) {
  std::string page;
  try {
    page = findHelpFile(executableFolder(), fileName);
  } catch (const Error&) {
    return "";
  }
  return page.empty() ? "" : fileUrl(page);
}

}  // namespace tabulon

// The help page, tabulon.html: installed with the program and opened by the
// window's links. It is looked for relative to the executable, so it is found
// in an installed tree, in the build tree and beside tabulon.exe alike.
#ifndef TABULON_APP_HELPPAGE_H_
#define TABULON_APP_HELPPAGE_H_

#include <string>

namespace tabulon {

inline constexpr char kHelpPageFile[] = "tabulon.html";
// The id of the help page's section on reporting a problem.
inline constexpr char kReportingSection[] = "reporting";

// The help page for a program in exeFolder: exeFolder/tabulon.html (the build
// tree, Windows), else exeFolder/../share/doc/tabulon/tabulon.html (an
// installed tree, whatever its prefix); "" when neither is a file.
std::string findHelpPage(const std::string& exeFolder);

// The file: URL of the absolute path (UTF-8; on Windows "C:\..." with either
// separator): "file://" + the path with "/" separators, every byte other than
// letters, digits, "-._~/:" percent-encoded; "#" + section appended when
// section is not empty.
std::string fileUrl(const std::string& path, const std::string& section = "");

// fileUrl of this program's help page (with section), or "" when the page or
// the program's own folder cannot be found.
std::string helpPageUrl(const std::string& section = "");

}  // namespace tabulon

#endif  // TABULON_APP_HELPPAGE_H_

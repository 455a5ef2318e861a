// The help pages installed with the program and opened by the window's links:
// tabulon.html, and tabulon-reporting.html, which leads to its section on
// reporting a problem (a file handed to the desktop's default handler loses
// a "#section" of its address, so the section gets a page that leads there).
// They are looked for relative to the executable, so they are found in an
// installed tree, in the build tree and beside tabulon.exe alike.
#ifndef TABULON_APP_HELPPAGE_H_
#define TABULON_APP_HELPPAGE_H_

#include <string>

namespace tabulon {

inline constexpr char kHelpPageFile[] = "tabulon.html";
inline constexpr char kReportingPageFile[] = "tabulon-reporting.html";

// The help file fileName for a program in exeFolder: exeFolder/fileName (the
// build tree, Windows), else exeFolder/../share/doc/tabulon/fileName (an
// installed tree, whatever its prefix); "" when neither is a file.
std::string findHelpFile(const std::string& exeFolder, const std::string& fileName);

// The file: URL of the absolute path (UTF-8; on Windows "C:\..." with either
// separator): "file://" + the path with "/" separators, every byte other than
// letters, digits and "-._~/:" percent-encoded.
std::string fileUrl(const std::string& path);

// fileUrl of this program's help file fileName, or "" when it or the
// program's own folder cannot be found.
std::string helpFileUrl(const std::string& fileName);

}  // namespace tabulon

#endif  // TABULON_APP_HELPPAGE_H_

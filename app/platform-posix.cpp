/*
 * POSIX versions of the platform calls. The executable's folder comes from the /proc/self/exe
 * link, writability from access(), the config folder from XDG_CONFIG_HOME or HOME, and the
 * terminal width from ioctl. argv is taken as given, and the console set-up calls do nothing.
 */
#include "app/platform.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "textformats/errors.h"

namespace fs = std::filesystem;

namespace tabulon {

std::string executableFolder() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) throw OSError(ec.message() + ": /proc/self/exe");
  return exe.parent_path().string();
}

bool folderIsWritable(const std::string& folder) {
  // Creating entries in a folder needs search (X) as well as write permission.
  return access(folder.c_str(), W_OK | X_OK) == 0;
}

std::string userConfigFolder() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  // A relative XDG_CONFIG_HOME is ignored and the HOME fallback is used.
  if (xdg != nullptr && xdg[0] == '/') return (fs::path(xdg) / "tabulon").string();
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] != '\0') return (fs::path(home) / ".config" / "tabulon").string();
  return "";
}

std::vector<std::string> commandLineArguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

void useUtf8Console() {}

void useBinaryStdout() {}

bool stderrIsTerminal() { return isatty(STDERR_FILENO) == 1; }

int32_t stderrColumns() {
  winsize size{};
  // When the ioctl fails, e.g. because stderr is not a terminal, 0 reports an unknown width.
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

}  // namespace tabulon

/*
 * Windows versions of the platform calls. Paths and arguments are read through the wide-character
 * APIs and converted to UTF-8. Writability is tested by creating a probe file. The config folder
 * sits under APPDATA. The console is switched to UTF-8 output, stdout to binary mode, and the
 * terminal width is read from the console buffer.
 */
#include "app/platform.h"

#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "textformats/errors.h"
#include "textformats/paths.h"

namespace fs = std::filesystem;

namespace tabulon {

std::string executableFolder() {
  std::wstring buf(MAX_PATH, L'\0');
  // GetModuleFileNameW truncates and returns the full buffer size when the path does not fit, so
  // the buffer doubles, 260 then 520 and so on, until n is smaller than it.
  for (;;) {
    DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) throw OSError("cannot find the executable's path");
    if (n < buf.size()) {
      buf.resize(n);
      break;
    }
    buf.resize(buf.size() * 2);
  }
  return utf8FromPath(fs::path(buf).parent_path());
}

bool folderIsWritable(const std::string& folder) {
  // The only sure test on Windows is to try: create and delete a probe file.
  fs::path probe = pathFromUtf8(folder) / ".tabulon-write-probe";
  // CREATE_NEW also fails when a probe file is already there, which reports the folder as not
  // writable; FILE_FLAG_DELETE_ON_CLOSE removes the probe at CloseHandle.
  HANDLE h = CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  CloseHandle(h);
  return true;
}

std::string userConfigFolder() {
  const wchar_t* appData = _wgetenv(L"APPDATA");
  if (appData == nullptr || appData[0] == L'\0') return "";
  return utf8FromPath(fs::path(appData) / "tabulon");
}

std::vector<std::string> commandLineArguments(int argc, char** argv) {
  int count = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  // If the wide command line cannot be split, the narrow argv is returned as it is.
  if (wide == nullptr) return std::vector<std::string>(argv, argv + argc);
  std::vector<std::string> args;
  args.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) args.push_back(utf8FromPath(fs::path(wide[i])));
  // The array from CommandLineToArgvW has to be released with LocalFree.
  LocalFree(wide);
  return args;
}

void useUtf8Console() { SetConsoleOutputCP(CP_UTF8); }

void useBinaryStdout() { _setmode(_fileno(stdout), _O_BINARY); }

bool stderrIsTerminal() { return _isatty(_fileno(stderr)) != 0; }

int32_t stderrColumns() {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info)) return 0;
  // The window coordinates are inclusive, so Left 0 and Right 119 give 120 columns.
  return info.srWindow.Right - info.srWindow.Left + 1;
}

}  // namespace tabulon

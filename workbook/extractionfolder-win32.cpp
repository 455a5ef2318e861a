// The Windows side of the extraction folders. A folder's lock is a handle on
// the folder itself that does not share delete access: while it is open,
// nobody can open the folder for deleting or renaming it. A sweep opens a
// leftover with delete access, which fails on a folder in use and in turn
// keeps a read's handle from opening, and moves it to a fresh name before
// removing it, out of reach of the read that may have just made it.
#include <windows.h>
#include <aclapi.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "textformats/errors.h"
#include "textformats/paths.h"
#include "workbook/extractionfolder.h"

namespace tabulon {

namespace {

constexpr int kCreateAttempts = 100;

std::string joinPath(const std::string& parent, std::string_view name) {
  if (parent.empty()) return std::string(name);  // below the working folder
  const char last = parent.back();
  return (last == '\\' || last == '/') ? parent + std::string(name)
                                       : parent + "\\" + std::string(name);
}

std::wstring wide(const std::string& path) { return pathFromUtf8(path).wstring(); }

OSError lastError(DWORD err, const std::string& path) {
  return OSError(std::system_category().message(static_cast<int>(err)) + ": " + path);
}

struct HandleCloser {
  void operator()(void* h) const { CloseHandle(h); }
};
using HandlePtr = std::unique_ptr<void, HandleCloser>;

HandlePtr openHandle(const std::string& path, DWORD access, DWORD share, DWORD flags) {
  HANDLE h = CreateFileW(wide(path).c_str(), access, share, nullptr, OPEN_EXISTING, flags, nullptr);
  return HandlePtr(h == INVALID_HANDLE_VALUE ? nullptr : h);
}

// Six letters and digits, different in every process and thread.
std::string randomSuffix() {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  thread_local std::mt19937_64 random([] {
    std::random_device device;
    std::seed_seq seed{device(), device(), static_cast<unsigned>(GetCurrentProcessId()),
                       static_cast<unsigned>(GetCurrentThreadId()),
                       static_cast<unsigned>(
                           std::chrono::steady_clock::now().time_since_epoch().count())};
    return std::mt19937_64(seed);
  }());
  std::string suffix(6, ' ');
  for (char& c : suffix) c = kAlphabet[random() % (sizeof kAlphabet - 1)];
  return suffix;
}

// True when the current account owns the entry at path.
bool ownedByCurrentUser(const std::string& path) {
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetNamedSecurityInfoW(wide(path).c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner,
                            nullptr, nullptr, nullptr, &descriptor) != ERROR_SUCCESS) {
    return false;
  }
  bool owned = false;
  HANDLE token = nullptr;
  if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> buffer(size);
    if (size > 0 && GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) {
      owned = EqualSid(owner, reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid) != 0;
    }
    CloseHandle(token);
  }
  LocalFree(descriptor);
  return owned;
}

// Removes everything inside the folder at path, leaving the folder itself.
void removeContents(const std::string& path) {
  std::error_code ec;
  for (const FolderEntry& entry : listFolderEntries(pathFromUtf8(path), ec)) {
    if (entry.type == EntryClass::directory) {
      removeFolderTree(utf8FromPath(entry.path));
    } else if (entry.type != EntryClass::missing && !removeEntry(entry.path, entry.type, ec)) {
      throw OSError(ec.message() + ": " + utf8FromPath(entry.path));
    }
  }
}

bool isPlainFolder(DWORD attributes) {
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
         !(attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

// Gives the entry open as handle the new name, in the same folder; false
// when the name is taken or the rename fails.
bool renameOpenEntry(HANDLE handle, const std::string& newName) {
  const std::wstring name = pathFromUtf8(newName).wstring();
  std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + name.size() * sizeof(wchar_t));
  auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  info->ReplaceIfExists = FALSE;
  info->RootDirectory = nullptr;
  info->FileNameLength = static_cast<DWORD>(name.size() * sizeof(wchar_t));
  std::copy(name.begin(), name.end(), info->FileName);
  return SetFileInformationByHandle(handle, FileRenameInfo, info,
                                    static_cast<DWORD>(buffer.size())) != 0;
}

// Removes the leftover folder name in parent unless its read still holds it.
void sweepFolder(const std::string& parent, const std::string& name) {
  const std::string path = joinPath(parent, name);
  if (!isPlainFolder(GetFileAttributesW(wide(path).c_str())) || !ownedByCurrentUser(path)) return;
  // Fails with a sharing violation while the folder's read holds its handle;
  // while this one is open, a read that has just made the folder cannot open
  // its handle either, and makes another folder instead.
  HandlePtr held = openHandle(path, DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT);
  if (!held) return;
  // Moved to a fresh name first, so that no read can open it any more once
  // this handle is closed, and a sweep that stops half-way leaves a leftover
  // the next sweep still finds.
  const std::string moved = std::string(kExtractionFolderPrefix) + randomSuffix();
  if (!renameOpenEntry(held.get(), moved)) return;
  held.reset();
  try {
    removeFolderTree(joinPath(parent, moved));
  } catch (const Error&) {
    // What cannot be removed stays for a later sweep.
  }
}

// The folder and lock file of older versions, which locked the file for the
// whole of every read.
void sweepFixedFolder(const std::string& parent) {
  const std::string folder = joinPath(parent, kExtractionFolderPrefix);
  const std::string lockPath = folder + ".lock";
  HandlePtr lock;
  const DWORD lockAttributes = GetFileAttributesW(wide(lockPath).c_str());
  if (lockAttributes != INVALID_FILE_ATTRIBUTES) {
    if ((lockAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) ||
        !ownedByCurrentUser(lockPath)) {
      return;
    }
    lock = openHandle(lockPath, GENERIC_READ | DELETE,
                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      FILE_FLAG_OPEN_REPARSE_POINT);
    OVERLAPPED whole = {};
    if (!lock || !LockFileEx(lock.get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0,
                             MAXDWORD, MAXDWORD, &whole)) {
      return;  // a read of an older version is running
    }
  }
  if (isPlainFolder(GetFileAttributesW(wide(folder).c_str())) && ownedByCurrentUser(folder)) {
    try {
      removeFolderTree(folder);
    } catch (const Error&) {
      // What cannot be removed stays for a later sweep.
    }
  }
  if (lock) {
    FILE_DISPOSITION_INFO disposition = {TRUE};
    SetFileInformationByHandle(lock.get(), FileDispositionInfo, &disposition, sizeof disposition);
  }
}

}  // namespace

std::string extractionRootFor(const char* temp, const char* /*tmpdir*/) {
  if (temp == nullptr || *temp == '\0') return "";  // the working folder
  std::string root = temp;
  while (!root.empty() && (root.back() == '\\' || root.back() == '/')) root.pop_back();
  return root.empty() ? "\\" : root;
}

void sweepExtractionLeftovers(const std::string& parent) {
  const std::wstring pattern = wide(joinPath(parent, std::string(kExtractionFolderPrefix) + "*"));
  WIN32_FIND_DATAW found;
  HANDLE find = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch,
                                 nullptr, 0);
  if (find == INVALID_HANDLE_VALUE) return;
  std::vector<std::string> leftovers;
  bool fixed = false;
  do {
    const std::string name = utf8FromPath(std::filesystem::path(found.cFileName));
    if (isExtractionFolderName(name)) {
      leftovers.push_back(name);
    } else if (name == kExtractionFolderPrefix ||
               name == std::string(kExtractionFolderPrefix) + ".lock") {
      fixed = true;
    }
  } while (FindNextFileW(find, &found));
  FindClose(find);
  for (const std::string& name : leftovers) sweepFolder(parent, name);
  if (fixed) sweepFixedFolder(parent);
}

ExtractionFolder ExtractionFolder::createIn(const std::string& parent) {
  sweepExtractionLeftovers(parent);
  DWORD err = ERROR_ALREADY_EXISTS;
  std::string path;
  for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
    path = joinPath(parent, std::string(kExtractionFolderPrefix) + randomSuffix());
    // Fails on an existing name: a folder is never reused. Inherits TEMP's
    // permissions, which are the account's own.
    if (!CreateDirectoryW(wide(path).c_str(), nullptr)) {
      err = GetLastError();
      if (err == ERROR_ALREADY_EXISTS) continue;
      throw lastError(err, path);
    }
    // Between the creation and this handle another read's sweep may take the
    // new folder for a leftover: the handle then cannot be opened, or the
    // folder is about to go. Make another.
    HANDLE h = CreateFileW(wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      err = GetLastError();
      continue;
    }
    FILE_STANDARD_INFO standard;
    if (GetFileInformationByHandleEx(h, FileStandardInfo, &standard, sizeof standard) &&
        !standard.DeletePending) {
      return ExtractionFolder(path, reinterpret_cast<intptr_t>(h));
    }
    CloseHandle(h);
  }
  throw lastError(err, path);
}

void ExtractionFolder::remove() {
  if (lock_ == kNoLock) return;
  // The handle keeps the folder itself from being deleted: the contents go
  // first, then the handle, then the empty folder (which a sweep may take
  // away in between: a folder that is gone counts as removed).
  removeContents(path_);
  release();
  removeFolderTree(path_);
}

void ExtractionFolder::release() noexcept {
  if (lock_ != kNoLock) CloseHandle(reinterpret_cast<HANDLE>(std::exchange(lock_, kNoLock)));
}

}  // namespace tabulon

// The POSIX side of the extraction folders. A folder's lock is a flock on the
// folder itself, held through a descriptor opened on it; closing the
// descriptor, or the end of the process, releases it.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "textformats/errors.h"
#include "workbook/extractionfolder.h"

namespace tabulon {

namespace {

// How often a folder that a sweeper took away before it was locked is made again.
constexpr int kCreateAttempts = 100;

std::string joinPath(const std::string& parent, std::string_view name) {
  if (parent.empty()) return std::string(name);
  return parent.back() == '/' ? parent + std::string(name) : parent + "/" + std::string(name);
}

OSError errnoError(int err, const std::string& path) {
  return OSError(std::string(std::strerror(err)) + ": " + path);
}

bool sameEntry(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Takes the lock on fd without waiting; false when another holder has it.
bool tryLock(int fd) {
  int rc;
  do {
    rc = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  return rc == 0;
}

// Opens path, a folder of the current account that is no link, and takes its
// lock without waiting; -1 when any of that fails. The descriptor is then
// known to be the folder at path now, as lstat saw it.
int lockOwnFolder(const std::string& path) {
  struct stat seen;
  if (::lstat(path.c_str(), &seen) != 0 || !S_ISDIR(seen.st_mode) || seen.st_uid != ::geteuid()) {
    return -1;
  }
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat locked, now;
  if (!tryLock(fd) || ::fstat(fd, &locked) != 0 || !sameEntry(seen, locked) ||
      ::lstat(path.c_str(), &now) != 0 || !sameEntry(now, locked)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// The folder and lock file of older versions, which locked the file for the
// whole of every read.
void sweepFixedFolder(const std::string& parent) {
  const std::string folder = joinPath(parent, kExtractionFolderPrefix);
  const std::string lockPath = folder + ".lock";
  struct stat st;
  int lockFd = -1;
  if (::lstat(lockPath.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) return;
    lockFd = ::open(lockPath.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (lockFd < 0) return;
    if (!tryLock(lockFd)) {
      ::close(lockFd);  // a read of an older version is running
      return;
    }
  }
  if (::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid()) {
    try {
      removeFolderTree(folder);
    } catch (const Error&) {
      // What cannot be removed stays for a later sweep.
    }
  }
  if (lockFd >= 0) {
    ::unlink(lockPath.c_str());
    ::close(lockFd);
  }
}

}  // namespace

std::string extractionRootFor(const char* temp, const char* tmpdir) {
  std::string root = "/tmp";
  if (temp != nullptr && *temp != '\0') {
    root = temp;
  } else if (tmpdir != nullptr && *tmpdir != '\0') {
    root = tmpdir;
  }
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  return root;
}

void sweepExtractionLeftovers(const std::string& parent) {
  DIR* dir = ::opendir(parent.empty() ? "." : parent.c_str());
  if (dir == nullptr) return;
  std::vector<std::string> leftovers;
  bool fixed = false;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (isExtractionFolderName(name)) {
      leftovers.push_back(joinPath(parent, name));
    } else if (name == kExtractionFolderPrefix || name == std::string(kExtractionFolderPrefix) + ".lock") {
      fixed = true;
    }
  }
  ::closedir(dir);
  for (const std::string& path : leftovers) {
    const int fd = lockOwnFolder(path);
    if (fd < 0) continue;  // in use, another account's, a link, or gone
    try {
      removeFolderTree(path);
    } catch (const Error&) {
      // What cannot be removed stays for a later sweep.
    }
    ::close(fd);
  }
  if (fixed) sweepFixedFolder(parent);
}

ExtractionFolder ExtractionFolder::createIn(const std::string& parent) {
  sweepExtractionLeftovers(parent);
  const std::string pattern = joinPath(parent, std::string(kExtractionFolderPrefix) + "XXXXXX");
  for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
    std::vector<char> path(pattern.begin(), pattern.end());
    path.push_back('\0');
    // mkdtemp never reuses an existing name and makes the folder with mode 0700.
    if (::mkdtemp(path.data()) == nullptr) throw errnoError(errno, pattern);
    // Between mkdtemp and the lock, another read's sweep may take the new
    // folder for a leftover and remove it: then make another. The folder
    // locked must still be the one at the path.
    const int fd = ::open(path.data(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
      const int err = errno;
      if (err == ENOENT) continue;
      ::rmdir(path.data());
      throw errnoError(err, path.data());
    }
    if (!tryLock(fd)) {
      const int err = errno;
      ::close(fd);
      if (err == EWOULDBLOCK) continue;  // a sweep holds it and removes it
      ::rmdir(path.data());
      throw errnoError(err, path.data());
    }
    struct stat locked, now;
    if (::fstat(fd, &locked) == 0 && locked.st_nlink > 0 && ::lstat(path.data(), &now) == 0 &&
        sameEntry(locked, now)) {
      return ExtractionFolder(path.data(), fd);
    }
    ::close(fd);
  }
  throw errnoError(EEXIST, pattern);
}

void ExtractionFolder::remove() {
  if (lock_ == kNoLock) return;
  // Removed while still locked, so that no sweep can start on it meanwhile.
  removeFolderTree(path_);
  release();
}

void ExtractionFolder::release() noexcept {
  if (lock_ != kNoLock) ::close(static_cast<int>(std::exchange(lock_, kNoLock)));
}

}  // namespace tabulon

/*
 * Tests the extraction folder code on POSIX: the root rule from TEMP and TMPDIR, the folder-name
 * check, and an ExtractionFolder's life from createIn to remove() or its destructor. Each fixture
 * test works in a fresh "temp" folder inside a scoped directory, so entries() sees only what the
 * test and the code under test made there. Whether a leftover is swept hangs on flock locks, which
 * the tests take on descriptors of their own, or in a forked child, to stand for reads of other
 * processes. The last test runs three threads that create and remove folders at once.
 */
#include "workbook/extractionfolder.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <thread>
#include <vector>

#include "testutil.h"

namespace tabulon {
namespace {

namespace fs = std::filesystem;

// root() is the parent handed to createIn; dir_ / "outside" gives tests a place beside it that
// sweeps and removals must leave alone.
class ExtractionFolderTest : public ::testing::Test {
 protected:
  fs::path root() const { return dir_ / "temp"; }
  void SetUp() override { fs::create_directory(root()); }
  // Names of root()'s direct children, in a set so comparisons ignore order; a link is listed
  // under its own name, not entered.
  std::set<std::string> entries() const {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(root())) names.insert(e.path().filename().string());
    return names;
  }

  testutil::ScopedTempDir dir_;
};

// Each case traces extractionRootFor's POSIX rule: a set TEMP wins over TMPDIR ("/var/t" over
// "/ignored"), trailing slashes go ("/var/t//" gives "/var/t"), an empty TEMP falls through to
// TMPDIR, both unset or empty give "/tmp", and "/" keeps its one slash.
TEST(ExtractionRoot, FollowsTempThenTmpdirThenSlashTmp) {
  struct Case {
    const char* temp;
    const char* tmpdir;
    const char* expected;
  } cases[] = {
      {"/var/t", "/ignored", "/var/t"}, {"/var/t//", nullptr, "/var/t"},
      {"", "/scratch", "/scratch"},     {nullptr, "/scratch/", "/scratch"},
      {nullptr, "", "/tmp"},            {nullptr, nullptr, "/tmp"},
      {"/", nullptr, "/"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.expected, extractionRootFor(c.temp, c.tmpdir))
        << (c.temp ? c.temp : "(unset)") << " " << (c.tmpdir ? c.tmpdir : "(unset)");
  }
}

TEST(ExtractionRoot, FolderNamesAreThePrefixAndSixLettersOrDigits) {
  for (const char* name : {"xlsx_varno_tmpAbc123", "xlsx_varno_tmp000000"}) {
    EXPECT_TRUE(isExtractionFolderName(name)) << name;
  }
  // "Abc12" has five characters and "Abc1234" seven, '-' and '/' are not letters or digits, and
  // the prefix match is case-sensitive; the bare prefix and its ".lock" name are the fixed folder
  // and its lock file, which createIn never makes.
  for (const char* name : {"xlsx_varno_tmp", "xlsx_varno_tmp.lock", "xlsx_varno_tmpAbc12",
                           "xlsx_varno_tmpAbc1234", "xlsx_varno_tmpAb-123", "xlsx_varno_tmpAb/123",
                           "Xlsx_varno_tmpAbc123", "other"}) {
    EXPECT_FALSE(isExtractionFolderName(name)) << name;
  }
}

TEST_F(ExtractionFolderTest, EachFolderIsNewOwnerOnlyAndRemovedOnEveryPath) {
  std::string kept;
  {
    ExtractionFolder a = ExtractionFolder::createIn(root().string());
    ExtractionFolder b = ExtractionFolder::createIn(root().string());
    EXPECT_NE(a.path(), b.path());
    for (const ExtractionFolder* f : {&a, &b}) {
      const fs::path p = f->path();
      EXPECT_EQ(root(), p.parent_path());
      EXPECT_TRUE(isExtractionFolderName(p.filename().string())) << p;
      EXPECT_TRUE(fs::is_empty(p));
      // symlink_status reads the folder's own mode without following a link; only owner read,
      // write and execute may be set.
      EXPECT_EQ(fs::perms::owner_all, fs::symlink_status(p).permissions() & fs::perms::all);
    }
    testutil::writeFile(fs::path(a.path()) / "xl/worksheets/sheet1.xml", "s");
    a.remove();
    a.remove();  // done already: nothing happens
    EXPECT_EQ(std::set<std::string>{fs::path(b.path()).filename().string()}, entries());
    // The move hands the lock to moved and leaves b with kNoLock, so b's destructor does nothing
    // and moved's removes the folder once.
    ExtractionFolder moved = std::move(b);
    testutil::writeFile(fs::path(moved.path()) / "ro.xml", "r");
    // A read-only file inside, which the destructor's removal must still delete.
    fs::permissions(fs::path(moved.path()) / "ro.xml", fs::perms::owner_read);
    kept = moved.path();
  }
  EXPECT_FALSE(fs::exists(kept));  // the destructor's removal
  EXPECT_TRUE(entries().empty());
}

TEST_F(ExtractionFolderTest, RemovalTakesNestedFoldersAndNeverFollowsLinks) {
  const fs::path outside = dir_ / "outside";
  testutil::writeFile(outside / "precious.txt", "p");
  ExtractionFolder f = ExtractionFolder::createIn(root().string());
  // The nested folders need removal to recurse, and the link inside points outside root(): the
  // link itself goes, its target stays.
  testutil::writeFile(fs::path(f.path()) / "a/b/c.xml", "c");
  fs::create_directory_symlink(outside, fs::path(f.path()) / "a/link");
  f.remove();
  EXPECT_FALSE(fs::exists(f.path()));
  EXPECT_TRUE(fs::exists(outside / "precious.txt"));
}

TEST_F(ExtractionFolderTest, FolderThatCannotBeRemovedIsAnOSError) {
  // The superuser bypasses permission checks, so the removal would not fail.
  if (::geteuid() == 0) GTEST_SKIP() << "root may remove anything";
  ExtractionFolder f = ExtractionFolder::createIn(root().string());
  const fs::path locked = fs::path(f.path()) / "locked";
  testutil::writeFile(locked / "part.xml", "p");
  // Without owner write on locked, part.xml cannot be unlinked; the error is the platform text, ":
  // " and that file's path.
  fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
  EXPECT_ERROR(f.remove(), "OSError",
               std::make_error_code(std::errc::permission_denied).message() + ": " +
                   (locked / "part.xml").string());
  fs::permissions(locked, fs::perms::owner_all);
  // The failed call left the folder in place and owned, so with write permission back a second
  // remove() empties root().
  f.remove();  // a second try after a failure
  EXPECT_TRUE(entries().empty());
}

TEST_F(ExtractionFolderTest, ParentThatCannotHoldAFolderIsAnOSError) {
  testutil::writeFile(dir_ / "file", "f");
  // The parent is a regular file, so creation fails with not_a_directory and the message names the
  // pattern, XXXXXX standing where the suffix would be.
  EXPECT_ERROR(ExtractionFolder::createIn((dir_ / "file").string()), "OSError",
               std::make_error_code(std::errc::not_a_directory).message() + ": " +
                   (dir_ / "file" / "xlsx_varno_tmpXXXXXX").string());
}

// What a new folder sweeps: its own account's leftovers whose lock is free,
// nothing else.
TEST_F(ExtractionFolderTest, SweepTakesFreeLeftoversOnly) {
  const fs::path outside = dir_ / "outside";
  testutil::writeFile(outside / "precious.txt", "p");
  // A leftover with a valid name, no lock held and a read-only file deep inside: the sweep in the
  // next createIn must take it.
  testutil::writeFile(root() / "xlsx_varno_tmpAAAAAA/xl/worksheets/sheet1.xml", "stale");
  fs::permissions(root() / "xlsx_varno_tmpAAAAAA/xl/worksheets/sheet1.xml", fs::perms::owner_read);
  // A link and a file with valid names, a name one character too long, and an unrelated name: all
  // must stay.
  fs::create_directory_symlink(outside, root() / "xlsx_varno_tmpLINK00");
  testutil::writeFile(root() / "xlsx_varno_tmpFILE00", "a file, not a folder");
  testutil::writeFile(root() / "xlsx_varno_tmpTooLong/x", "x");
  testutil::writeFile(root() / "other/x", "x");
  // A folder of a running read: one of this process, one held as another process would.
  ExtractionFolder live = ExtractionFolder::createIn(root().string());
  testutil::writeFile(fs::path(live.path()) / "part.xml", "in use");
  testutil::writeFile(root() / "xlsx_varno_tmpHELD00/part.xml", "in use");
  const int held = ::open((root() / "xlsx_varno_tmpHELD00").c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(held, 0);
  // An exclusive flock on the folder's own descriptor stands for another process's read; while it
  // is held, the sweep passes the folder over.
  ASSERT_EQ(0, ::flock(held, LOCK_EX));

  ExtractionFolder fresh = ExtractionFolder::createIn(root().string());
  const std::string liveName = fs::path(live.path()).filename().string();
  const std::string freshName = fs::path(fresh.path()).filename().string();
  // Only the AAAAAA leftover is missing: fresh's sweep took nothing else.
  EXPECT_EQ((std::set<std::string>{"xlsx_varno_tmpLINK00", "xlsx_varno_tmpFILE00",
                                   "xlsx_varno_tmpTooLong", "other", "xlsx_varno_tmpHELD00",
                                   liveName, freshName}),
            entries());
  EXPECT_TRUE(fs::exists(outside / "precious.txt"));
  EXPECT_EQ("in use", testutil::readFile(fs::path(live.path()) / "part.xml"));

  ::close(held);  // its read ended without removing it
  // With held closed its lock is free, so this sweep takes HELD00, while live stays because its
  // ExtractionFolder still holds its lock.
  sweepExtractionLeftovers(root().string());
  EXPECT_FALSE(fs::exists(root() / "xlsx_varno_tmpHELD00"));
  EXPECT_TRUE(fs::exists(fs::path(live.path()) / "part.xml"));
}

// Older versions used one fixed folder, serialised by a lock file beside it.
TEST_F(ExtractionFolderTest, FixedFolderOfOlderVersionsGoesOnceItsLockIsFree) {
  testutil::writeFile(root() / "xlsx_varno_tmp/xl/x", "old");
  testutil::writeFile(root() / "xlsx_varno_tmp.lock", "");
  const int lock = ::open((root() / "xlsx_varno_tmp.lock").c_str(), O_RDONLY);
  ASSERT_GE(lock, 0);
  ASSERT_EQ(0, ::flock(lock, LOCK_EX));
  // While the lock file is locked, both the fixed folder and its lock file stay.
  sweepExtractionLeftovers(root().string());
  EXPECT_EQ((std::set<std::string>{"xlsx_varno_tmp", "xlsx_varno_tmp.lock"}), entries());
  ::close(lock);
  sweepExtractionLeftovers(root().string());
  EXPECT_TRUE(entries().empty());
  // Without its lock file, and as a link: only the real folder goes.
  testutil::writeFile(root() / "xlsx_varno_tmp/x", "old");
  // Without a lock file beside it, the fixed folder alone is swept.
  sweepExtractionLeftovers(root().string());
  EXPECT_TRUE(entries().empty());
  testutil::writeFile(dir_ / "outside/precious.txt", "p");
  fs::create_directory_symlink(dir_ / "outside", root() / "xlsx_varno_tmp");
  // The fixed name as a link to outside: the sweep must not follow it into outside's contents.
  sweepExtractionLeftovers(root().string());
  EXPECT_TRUE(fs::exists(dir_ / "outside/precious.txt"));
}

// A read of another process keeps its folder while it runs; once the process
// is gone without removing it (killed), the next read takes it away.
TEST_F(ExtractionFolderTest, FolderOfAProcessThatDiedIsSweptNotBefore) {
  // toParent tells the parent the child's folder is made; toChild lets the child exit only after
  // the parent's first sweep.
  int toParent[2], toChild[2];
  ASSERT_EQ(0, ::pipe(toParent));
  ASSERT_EQ(0, ::pipe(toChild));
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ExtractionFolder f = ExtractionFolder::createIn(root().string());
    testutil::writeFile(fs::path(f.path()) / "part.xml", "p");
    (void)!::write(toParent[1], "x", 1);
    char c;
    (void)!::read(toChild[0], &c, 1);
    ::_exit(0);  // no destructor runs, as when killed
  }
  char c;
  ASSERT_EQ(1, ::read(toParent[0], &c, 1));
  ASSERT_EQ(1u, entries().size());
  const fs::path theirs = root() / *entries().begin();
  // The child is alive and holds its lock, so its folder stays.
  sweepExtractionLeftovers(root().string());
  EXPECT_TRUE(fs::exists(theirs / "part.xml"));
  ASSERT_EQ(1, ::write(toChild[1], "x", 1));
  int status = 0;
  ASSERT_EQ(child, ::waitpid(child, &status, 0));
  // Exit closed the child's descriptors and so freed its lock, but nothing removed the folder.
  EXPECT_TRUE(fs::exists(theirs / "part.xml"));
  // This createIn's sweep is what takes the dead child's folder.
  ExtractionFolder mine = ExtractionFolder::createIn(root().string());
  EXPECT_FALSE(fs::exists(theirs));
  for (int fd : {toParent[0], toParent[1], toChild[0], toChild[1]}) ::close(fd);
}

// A leftover of another account is never touched, whatever its lock.
TEST_F(ExtractionFolderTest, OtherAccountsLeftoversStay) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to make another account's folder";
  const passwd* nobody = ::getpwnam("nobody");
  if (nobody == nullptr) GTEST_SKIP() << "no account nobody";
  // Both a suffixed folder and the fixed folder, owned by nobody with no lock held: the owner
  // alone must keep the sweep off them.
  for (const char* name : {"xlsx_varno_tmpOTHER0", "xlsx_varno_tmp"}) {
    testutil::writeFile(root() / name / "part.xml", "theirs");
    ASSERT_EQ(0, ::chown((root() / name).c_str(), nobody->pw_uid, nobody->pw_gid));
    ASSERT_EQ(0, ::chmod((root() / name).c_str(), 0700));
  }
  ExtractionFolder mine = ExtractionFolder::createIn(root().string());
  EXPECT_EQ("theirs", testutil::readFile(root() / "xlsx_varno_tmpOTHER0/part.xml"));
  EXPECT_EQ("theirs", testutil::readFile(root() / "xlsx_varno_tmp/part.xml"));
}

// Reads that start at once sweep while others make their folders: none may
// lose a folder it made.
TEST_F(ExtractionFolderTest, ConcurrentCreationNeverLosesAFolder) {
  // Each thread's createIn sweeps while the others make folders; a folder lost between its
  // creation and its lock shows up as a missing folder or an unreadable file.
  auto reads = [this] {
    for (int i = 0; i < 150; ++i) {
      ExtractionFolder f = ExtractionFolder::createIn(root().string());
      if (!fs::is_directory(f.path())) return false;
      testutil::writeFile(fs::path(f.path()) / "part.xml", "p");
      std::this_thread::yield();
      if (testutil::readFile(fs::path(f.path()) / "part.xml") != "p") return false;
      f.remove();
    }
    return true;
  };
  bool ok[3] = {};
  {
    // The jthreads join at the end of this block, so every ok entry is written before it is
    // checked.
    std::vector<std::jthread> threads;
    for (bool& result : ok) threads.emplace_back([&result, &reads] { result = reads(); });
  }
  for (bool result : ok) EXPECT_TRUE(result);
  // Every folder made in all 450 rounds is gone.
  EXPECT_TRUE(entries().empty());
}

}  // namespace
}  // namespace tabulon

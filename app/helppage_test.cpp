/*
 * Checks the help page's search order in a scratch tree, and checks how fileUrl encodes POSIX and
 * Windows paths.
 */
#include "app/helppage.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "testutil.h"

namespace tabulon {
namespace {

namespace fs = std::filesystem;

TEST(FindHelpPage, BesideTheProgramThenInTheInstalledTree) {
  testutil::ScopedTempDir dir;
  const fs::path bin = dir / "usr/bin";
  fs::create_directories(bin);
  // With no page in either place the result is empty.
  EXPECT_EQ("", findHelpFile(bin.string(), "tabulon.html"));
  const fs::path installed = dir / "usr/share/doc/tabulon/tabulon.html";
  testutil::writeFile(installed, "<html></html>");
  // Found through bin/.., and returned normalised to the installed path.
  EXPECT_EQ(installed.string(), findHelpFile(bin.string(), "tabulon.html"));
  testutil::writeFile(bin / "tabulon.html", "<html></html>");
  // Once both exist, the page beside the program wins over the installed one.
  EXPECT_EQ((bin / "tabulon.html").string(), findHelpFile(bin.string(), "tabulon.html"));
  // A folder of that name is no page.
  fs::remove(bin / "tabulon.html");
  fs::create_directory(bin / "tabulon.html");
  EXPECT_EQ(installed.string(), findHelpFile(bin.string(), "tabulon.html"));
}

TEST(FileUrl, EncodesWhatAUrlCannotHold) {
  EXPECT_EQ("file:///usr/share/doc/tabulon/tabulon.html",
            fileUrl("/usr/share/doc/tabulon/tabulon.html"));
  // A space, "#", "%" and each byte of a non-ASCII character are percent-encoded one byte at a
  // time.
  EXPECT_EQ("file:///home/a%20b/%C3%9Cber%23%25/tabulon.html",
            fileUrl("/home/a b/\xc3\x9c" "ber#%/tabulon.html"));
  // A drive letter gets a third "/" in front of it, and the backslashes become "/".
  EXPECT_EQ("file:///C:/Program%20Files/Tabulon/tabulon.html",
            fileUrl("C:\\Program Files\\Tabulon\\tabulon.html"));
}

}  // namespace
}  // namespace tabulon

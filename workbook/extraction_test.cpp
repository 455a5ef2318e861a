/*
 * Tests the package layer: part-name helpers, the inflate limits, extractXml with its errors,
 * PackageSession's folder lifetime, and the content-types parser. PackageTest points the
 * extraction root at a directory of each test's own in SetUp and builds .xlsx fixtures with
 * book(). Most tests finish by checking leftovers() is empty, so every failing read must also
 * remove the folder it made. ContentTypesTest reuses the fixture only to write XML into a file and
 * parse it.
 */
#include "workbook/contenttypes.h"
#include "workbook/extraction.h"
#include "workbook/partnames.h"

#include <filesystem>
#include <future>
#include <random>
#include <thread>

#include "testutil.h"
#include "workbook/xlsxerrors.h"
#include "xlsxfixture.h"

namespace tabulon {
namespace {

namespace fs = std::filesystem;
using testutil::XlsxFixture;
using testutil::XlsxPart;

// Every test extracts below a root of its own, so that the system-wide TEMP
// is never touched.
class PackageTest : public ::testing::Test {
 protected:
  // Runs before each test body, so every folder a read creates afterwards lands below root();
  // RootIsCreatedWhenMissing points it elsewhere mid-test.
  void SetUp() override { setExtractionRoot(root().string()); }

  fs::path root() const { return dir_ / "temp"; }
  // The root as messages name it, with the folders' suffix masked.
  std::string folderInMessages() const { return (root() / "xlsx_varno_tmpXXXXXX").string(); }
  // What the reads left in the root.
  std::vector<std::string> leftovers() const {
    std::vector<std::string> names;
    // The error_code overload makes a missing root yield no names instead of throwing, so a read
    // that failed before the root existed still counts as leaving nothing.
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(root(), ec)) names.push_back(e.path().filename().string());
    return names;
  }
  // Each call writes to the same path, replacing the previous fixture. With stored set, entry data
  // sits in the file verbatim, which lets tests patch header or payload bytes directly.
  std::string book(const std::vector<XlsxPart>& parts, bool stored = false) {
    fs::path path = dir_ / "in" / "book.xlsx";
    XlsxFixture::write(path, parts, stored);
    return path.string();
  }

  testutil::ScopedTempDir dir_;
};

// Backslashes separate components too, and only the last extension is dropped, so
// "workbook.xml.rels" gives "workbook.xml".
TEST(PartNames, ShortNameIsLastComponentWithoutExtension) {
  EXPECT_EQ("sheet1", shortPartName("/xl/worksheets/sheet1.xml"));
  EXPECT_EQ("workbook", shortPartName("/xl/workbook.xml"));
  EXPECT_EQ("sharedStrings", shortPartName("xl\\sharedStrings.xml"));
  EXPECT_EQ("workbook.xml", shortPartName("/xl/workbook.xml.rels"));
  EXPECT_EQ("noext", shortPartName("/a/noext"));
}

// "." and ".." are resolved and a leading slash is optional; any name that climbs out, is empty,
// is the root alone or carries a drive prefix is rejected, naming the file passed as the third
// argument.
TEST(PartNames, PathJoinResolvesInsideTheFolderOnly) {
  const std::string f = "/x/f";
  EXPECT_EQ("/x/f/xl/workbook.xml", partPath(f, "/xl/workbook.xml", "b.xlsx"));
  EXPECT_EQ("/x/f/xl/worksheets/sheet1.xml", partPath(f, "xl/./a/../worksheets/sheet1.xml", "b"));
  EXPECT_EQ("/x/f/xl/s.xml", partPath(f, "xl\\s.xml", "b"));
  for (const char* bad : {"/../../secret.xml", "xl/../../secret.xml", "..", "/", "", "C:/x.xml"}) {
    EXPECT_ERROR(partPath(f, bad, "b.xlsx"), "InvalidXlsxFileError",
                 std::string("[ZIP] unsafe part name in b.xlsx: ") + bad);
  }
}

TEST(InflateLimits, DefaultsBothSidesOfEachLimit) {
  const InflateLimits d;
  const int64_t mib = 1024 * 1024;
  EXPECT_FALSE(inflateLimitExceeded(INT32_MAX, INT32_MAX, d));
  EXPECT_TRUE(inflateLimitExceeded(int64_t{INT32_MAX} + 1, INT32_MAX, d));
  // Below 100 MiB any ratio is fine; above it, 1000 to 1 is the most.
  EXPECT_FALSE(inflateLimitExceeded(100 * mib, 1, d));
  EXPECT_TRUE(inflateLimitExceeded(100 * mib + 1, 1, d));
  EXPECT_FALSE(inflateLimitExceeded(200 * mib, 209716, d));  // 200 MiB / 1000, rounded up
  EXPECT_TRUE(inflateLimitExceeded(200 * mib, 209715, d));
}

// "docProps/" ends in a slash, so it is a directory entry and becomes a folder rather than a file.
TEST_F(PackageTest, ExtractsEveryEntryCreatingItsFolders) {
  std::string file = book({{"[Content_Types].xml", "<Types/>"},
                           {"xl/worksheets/sheet1.xml", "<worksheet/>"},
                           {"docProps/", ""},
                           {"customXml/item1.xml", std::string(20000, 'x')}});
  ExtractionFolder extracted = extractXml(file);
  const fs::path folder = extracted.path();
  EXPECT_EQ(root(), folder.parent_path());
  EXPECT_EQ("<Types/>", testutil::readFile(folder / "[Content_Types].xml"));
  EXPECT_EQ("<worksheet/>", testutil::readFile(folder / "xl/worksheets/sheet1.xml"));
  EXPECT_TRUE(fs::is_directory(folder / "docProps"));
  EXPECT_EQ(20000u, fs::file_size(folder / "customXml/item1.xml"));
  extracted.remove();
  EXPECT_TRUE(leftovers().empty());
}

// A directory given as the file counts as missing, and a non-ZIP fails at open; both happen before
// any folder is made.
TEST_F(PackageTest, MissingFileOrFolderOrNonZipMakesNoFolder) {
  const std::string missing = (dir_ / "none.xlsx").string();
  EXPECT_ERROR(extractXml(missing), "NotExistsXlsxFileError", "No such xlsx file: " + missing);
  EXPECT_ERROR(extractXml(dir_.str()), "NotExistsXlsxFileError", "No such xlsx file: " + dir_.str());
  const std::string text = (dir_ / "text.xlsx").string();
  testutil::writeFile(text, "this is not a zip archive");
  EXPECT_ERROR(extractXml(text), "InvalidXlsxFileError", "[ZIP] Can't open xlsx file: " + text);
  EXPECT_TRUE(leftovers().empty());
}

// Covers climbing names, an absolute name and a drive-relative one; each is rejected before
// anything is written.
TEST_F(PackageTest, UnsafeEntryNamesFailBeforeWritingAnything) {
  for (const char* name : {"../evil.xml", "xl/../../evil.xml", "/evil.xml", "C:evil.xml"}) {
    std::string file = book({{"[Content_Types].xml", "<Types/>"}, {name, "bad"}});
    EXPECT_ERROR(extractXml(file), "InvalidXlsxFileError",
                 "[ZIP] unsafe entry name in " + file + ": " + name);
    EXPECT_FALSE(fs::exists(dir_ / "evil.xml")) << name;
    EXPECT_TRUE(leftovers().empty()) << name;
  }
}

// Sets the compression method of every entry, in the local headers and the
// central directory, to one libzip does not support.
std::string withUnsupportedMethod(std::string zip) {
  // Offsets follow the ZIP format: the method field sits 8 bytes into a local header and 10 into a
  // central-directory header. Each search resumes past the signature just matched.
  for (size_t at = zip.find("PK\x03\x04"); at != std::string::npos; at = zip.find("PK\x03\x04", at + 4)) {
    zip[at + 8] = 97;
  }
  for (size_t at = zip.find("PK\x01\x02"); at != std::string::npos; at = zip.find("PK\x01\x02", at + 4)) {
    zip[at + 10] = 97;
  }
  return zip;
}

// The first entry in archive order is the one that fails, so the message names
// [Content_Types].xml; the folder made for the read is removed.
TEST_F(PackageTest, EntryThatCannotBeOpenedFailsTheRead) {
  std::string file = book({{"[Content_Types].xml", "<Types/>"}, {"xl/a.xml", "<a/>"}}, true);
  testutil::writeFile(file, withUnsupportedMethod(testutil::readFile(file)));
  EXPECT_ERROR(extractXml(file), "InvalidXlsxFileError",
               "[ZIP] unreadable entry in " + file + ": [Content_Types].xml");
  EXPECT_TRUE(leftovers().empty());
}

TEST_F(PackageTest, DamagedEntryDataFailsTheReadInsteadOfShorteningThePart) {
  const std::string payload(5000, 'q');
  std::string file = book({{"xl/a.xml", payload}}, true);
  std::string zip = testutil::readFile(file);
  // Stored mode puts the payload verbatim in the file, so one changed byte is detected only by the
  // CRC check at the end of the entry.
  zip[zip.find(payload) + 100] = 'Z';  // the stored bytes no longer match the CRC
  testutil::writeFile(file, zip);
  EXPECT_ERROR(extractXml(file), "InvalidXlsxFileError",
               "[ZIP] unreadable entry in " + file + ": xl/a.xml");
  EXPECT_TRUE(leftovers().empty());
}

// Noise from the fixed seed barely compresses, while 100000 zeros compress far beyond 20 to 1.
// With a 10000-byte floor, only zeros.xml passes the floor, so only it trips the ratio;
// noise.xml's 6000 bytes stay under it.
TEST_F(PackageTest, InflateGuardCountsInflatedBytes) {
  std::string noise(6000, ' ');
  std::mt19937 gen(7);
  for (char& ch : noise) ch = static_cast<char>('a' + gen() % 26);
  std::string file = book({{"noise.xml", noise}, {"zeros.xml", std::string(100000, '0')}});
  InflateLimits ratio;
  ratio.ratioFloorBytes = 10000;
  ratio.maxRatio = 20;
  EXPECT_ERROR(extractXml(file, ratio), "InvalidXlsxFileError",
               "[ZIP] entry too large in " + file + ": zeros.xml");
  EXPECT_TRUE(leftovers().empty());

  InflateLimits size;
  // One byte below noise.xml's size; 100000 later admits both entries, zeros.xml exactly at the
  // limit, since the limit is inclusive.
  size.maxEntryBytes = 5999;
  EXPECT_ERROR(extractXml(file, size), "InvalidXlsxFileError",
               "[ZIP] entry too large in " + file + ": noise.xml");
  EXPECT_TRUE(leftovers().empty());

  size.maxEntryBytes = 100000;
  ExtractionFolder extracted = extractXml(file, size);
  EXPECT_EQ(noise, testutil::readFile(fs::path(extracted.path()) / "noise.xml"));
}

TEST_F(PackageTest, FileWhereAFolderBelongsAndFolderWhereAFileBelongs) {
  std::string file = book({{"xl", "a file"}, {"xl/workbook.xml", "<workbook/>"}});
  // A file named xl blocks the directory xl/workbook.xml needs; the second archive has the
  // reverse, a directory where the file xl must go.
  EXPECT_FOLDER_ERROR(extractXml(file), "IOError", "Failed to create '" + folderInMessages() + "/xl'");
  EXPECT_TRUE(leftovers().empty());

  file = book({{"xl/", ""}, {"xl", "a file"}});
  EXPECT_FOLDER_ERROR(extractXml(file), "IOError",
                      "Failed to create output file: " + folderInMessages() + "/xl: Is a directory");
  EXPECT_TRUE(leftovers().empty());
}

TEST_F(PackageTest, DirectoryThatCannotBeCreatedIsAnOSError) {
  const std::string longName(300, 'd');
  // A 300-character component is expected to exceed the platform's name length, which yields
  // OSError with the platform's text rather than IOError.
  std::string file = book({{longName + "/x.xml", "x"}});
  EXPECT_FOLDER_ERROR(extractXml(file), "OSError",
                      std::make_error_code(std::errc::filename_too_long).message() + ": " +
                          folderInMessages() + "/" + longName);
  EXPECT_TRUE(leftovers().empty());
}

TEST_F(PackageTest, RootIsCreatedWhenMissing) {
  // Two levels of the root are missing here; finish() removes the session's folder but leaves the
  // root it created.
  setExtractionRoot((dir_ / "new" / "temp").string());
  PackageSession session(book({{"[Content_Types].xml", "<Types/>"}}));
  EXPECT_EQ(dir_ / "new" / "temp", fs::path(session.folder()).parent_path());
  EXPECT_TRUE(fs::exists(fs::path(session.folder()) / "[Content_Types].xml"));
  session.finish();
  EXPECT_TRUE(fs::is_empty(dir_ / "new" / "temp"));
}

TEST_F(PackageTest, SessionRemovesTheFolderWhenLeftByAnError) {
  std::string file = book({{"[Content_Types].xml", "<Types/>"}});
  // The exception leaves the scope, so the destructor alone must remove the folder. pathOf drops
  // the part name's leading slash when joining it to the folder.
  try {
    PackageSession session(file);
    EXPECT_TRUE(fs::exists(fs::path(session.folder()) / "[Content_Types].xml"));
    EXPECT_EQ(session.folder() + "/xl/workbook.xml", session.pathOf("/xl/workbook.xml"));
    throw KeyError("boom");
  } catch (const KeyError&) {
  }
  EXPECT_TRUE(leftovers().empty());
  {
    PackageSession session(file);
    session.finish();
    EXPECT_TRUE(leftovers().empty());
  }
}

// Reads never wait for each other: each has a folder of its own, in this
// thread and in others alike.
TEST_F(PackageTest, ReadsAtOnceEachHaveTheirOwnFolder) {
  const std::string first = book({{"[Content_Types].xml", "<Types/>"}, {"a.xml", "first"}});
  const std::string second = (dir_ / "second.xlsx").string();
  XlsxFixture::write(second, {{"[Content_Types].xml", "<Types/>"}, {"a.xml", "second"}});
  PackageSession a(first);
  PackageSession b(second);
  EXPECT_NE(a.folder(), b.folder());
  EXPECT_EQ("first", testutil::readFile(a.pathOf("a.xml")));
  EXPECT_EQ("second", testutil::readFile(b.pathOf("a.xml")));
  // The third session runs on another thread. Its creation sweeps leftovers, but a and b still
  // hold their folders' locks, so the sweep must pass them by.
  auto other = std::async(std::launch::async, [&first] {
    PackageSession c(first);
    const std::string text = testutil::readFile(c.pathOf("a.xml"));
    c.finish();
    return text;
  });
  EXPECT_EQ("first", other.get());
  a.finish();
  // b's folder is still intact after a finished and the other thread's sweep ran.
  EXPECT_EQ("second", testutil::readFile(b.pathOf("a.xml")));
  b.finish();
  EXPECT_TRUE(leftovers().empty());
}

// ---- The content-types part --------------------------------------------------

class ContentTypesTest : public PackageTest {
 protected:
  // Each call overwrites the same ct.xml.
  PartDirectory parse(const std::string& xml) {
    fs::path path = dir_ / "ct.xml";
    testutil::writeFile(path, xml);
    return parseContentTypes(path.string());
  }
};

// Keys are short part names, so the chartsheet's sheet1 replaces the worksheet's, leaving 3
// entries. Default elements add nothing, attribute order does not matter, and an Override with a
// closing tag counts too.
TEST_F(ContentTypesTest, OverridesByShortNameLaterOnesReplace) {
  PartDirectory d = parse(
      "<?xml version=\"1.0\"?><Types xmlns=\"ct\"><Default Extension=\"xml\" ContentType=\"x\"/>"
      "<Override PartName=\"/xl/workbook.xml\" ContentType=\"w\"/>"
      "<Override ContentType=\"s\" PartName=\"/xl/worksheets/sheet1.xml\"/>"
      "<Override PartName=\"/xl/styles.xml\" ContentType=\"y\"></Override>"
      "<Override PartName=\"/xl/chartsheets/sheet1.xml\" ContentType=\"c\"/></Types>");
  EXPECT_EQ(3u, d.size());
  EXPECT_EQ("/xl/workbook.xml", d["workbook"]);
  EXPECT_EQ("/xl/chartsheets/sheet1.xml", d["sheet1"]);
  EXPECT_EQ("/xl/styles.xml", d["styles"]);
}

TEST_F(ContentTypesTest, WorkbookDefaultsWhenMissingOrEmpty) {
  // An empty file gives the same default, which has no leading slash.
  EXPECT_EQ("xl/workbook.xml", parse("<Types xmlns=\"ct\"></Types>")["workbook"]);
  EXPECT_EQ("xl/workbook.xml", parse("")["workbook"]);
}

// The unprefixed Override under the prefixed root is ignored.
TEST_F(ContentTypesTest, PrefixedRootNeedsPrefixedOverrides) {
  PartDirectory d = parse(
      "<x:Types xmlns:x=\"ct\"><Override PartName=\"/xl/styles.xml\"/>"
      "<x:Override PartName=\"/xl/book.xml\"/></x:Types>");
  EXPECT_EQ(0u, d.count("styles"));
  EXPECT_EQ("/xl/book.xml", d["book"]);
}

TEST_F(ContentTypesTest, DocumentEndingInsideAnOverrideEnds) {
  // The document ends mid-attribute, yet the PartName already read is kept.
  PartDirectory d = parse("<Types a=\"1\"><Override PartName=\"/xl/s.xml\" ContentType=");
  EXPECT_EQ("/xl/s.xml", d["s"]);
}

TEST_F(ContentTypesTest, UnopenablePartIsAnIOError) {
  const std::string path = (dir_ / "missing.xml").string();
  EXPECT_ERROR(parseContentTypes(path), "IOError", "Unable to read file: " + path);
}

TEST(PartDirectoryEntry, MissingKeyIsKeyError) {
  PartDirectory d{{"sheet1", "/xl/worksheets/sheet1.xml"}};
  EXPECT_EQ("/xl/worksheets/sheet1.xml", directoryEntry(d, "sheet1"));
  // The message names the missing key.
  EXPECT_ERROR(directoryEntry(d, "sheet3"), "KeyError", "key not found: sheet3");
}

}  // namespace
}  // namespace tabulon

/*
 * Checks parseSharedStrings against small parts written to a temporary directory, along with the
 * quoting option and the error for a missing file. It also tests SharedStringStore with one thread
 * adding items while another looks them up, and tests escapeText byte by byte. Each table test
 * runs every case and labels any failure with that case's name or input.
 */
#include "workbook/sharedstrings.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "textformats/errors.h"

#include "testutil.h"

namespace tabulon {
namespace {

const std::string kDecl = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n";
const std::string kSst =
    "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" ";

// Each call writes its own temporary directory, so cases never share a file. It goes through the
// path overload, the same one that raises the IOError tested below.
std::vector<std::string> read(const std::string& xml, bool quote = false) {
  testutil::ScopedTempDir dir;
  testutil::writeFile(dir / "sharedStrings.xml", xml);
  return parseSharedStrings((dir / "sharedStrings.xml").string(), quote);
}

using List = std::vector<std::string>;

// The expected lists also pin reader behaviour: \r\n inside text comes back as \n, a document cut
// off inside an item still yields that item as "", and a zero-byte part yields no items.
TEST(SharedStrings, Items) {
  struct Case {
    const char* what;
    std::string xml;
    List list;
  } cases[] = {
      {"plain", kDecl + kSst + "count=\"3\" uniqueCount=\"3\"><si><t>Name</t></si><si><t>Age</t>"
                "</si><si><t/></si></sst>",
       {"Name", "Age", ""}},
      {"preserved blanks and line breaks",
       kDecl + kSst + "uniqueCount=\"1\"><si><t xml:space=\"preserve\">  x\r\n y </t></si></sst>",
       {"  x\n y "}},
      {"all runs joined",
       kDecl + kSst + "uniqueCount=\"1\"><si><r><rPr><b/><sz val=\"11\"/></rPr><t>Bold</t></r>"
                      "<r><t xml:space=\"preserve\"> normal</t></r></si></sst>",
       {"Bold normal"}},
      {"direct text then runs",
       kDecl + kSst + "uniqueCount=\"1\"><si><t>a</t><r><t>b</t></r></si></sst>", {"ab"}},
      {"phonetic runs left out",
       kDecl + kSst + "uniqueCount=\"2\"><si><t>\xE6\xBC\xA2</t><rPh sb=\"0\" eb=\"1\"><t>kan</t>"
                      "</rPh><phoneticPr fontId=\"1\"/></si><si><t>next</t></si></sst>",
       {"\xE6\xBC\xA2", "next"}},
      {"item without text keeps its place",
       kDecl + kSst + "uniqueCount=\"4\"><si><t>a</t></si><si/><si><r><rPr/></r></si>"
                      "<si><t>d</t></si></sst>",
       {"a", "", "", "d"}},
      {"more items than uniqueCount", kDecl + kSst +
           "uniqueCount=\"2\"><si><t>a</t></si><si><t>b</t></si><si><t>c</t></si></sst>",
       {"a", "b", "c"}},
      {"fewer items than uniqueCount",
       kDecl + kSst + "uniqueCount=\"5\"><si><t>a</t></si></sst>", {"a"}},
      {"bad uniqueCount is only a hint",
       kDecl + kSst + "uniqueCount=\"many\"><si><t>a</t></si></sst>", {"a"}},
      {"sst without attributes", kDecl + "<sst><si><t>a</t></si></sst>", {"a"}},
      {"references", kDecl + "<sst><si><t>a&amp;b &#65;&#x20AC;</t></si></sst>",
       {"a&b A\xE2\x82\xAC"}},
      {"unresolved reference loses nothing",
       kDecl + "<sst><si><t>a &nbsp; b</t></si><si><t>c</t></si></sst>", {"a &nbsp; b", "c"}},
      {"CDATA is text", kDecl + "<sst><si><t>x<![CDATA[<1>]]>y</t></si></sst>", {"x<1>y"}},
      {"prefixed part",
       kDecl + "<x:sst xmlns:x=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
               "uniqueCount=\"2\"><x:si><x:t>a</x:t></x:si><x:si><x:r><x:t>b</x:t></x:r>"
               "<x:r><x:t>c</x:t></x:r></x:si></x:sst>",
       {"a", "bc"}},
      {"empty sst", kDecl + kSst + "count=\"0\" uniqueCount=\"0\"/>", {}},
      {"document ends inside an item", kDecl + "<sst><si><t>a</t></si><si><r>", {"a", ""}},
      {"empty part", "", {}},
  };
  for (const Case& c : cases) {
    // Runs every case even after a failure, so one run reports every broken case.
    EXPECT_EQ(c.list, read(c.xml)) << c.what;
  }
}

TEST(SharedStrings, Quoted) {
  // The text a"b becomes "a\"b" and the empty item becomes "".
  EXPECT_EQ((List{"\"a\\\"b\"", "\"\""}),
            read("<sst><si><t>a\"b</t></si><si><t></t></si></sst>", true));
}

TEST(SharedStrings, UnreadablePart) {
  testutil::ScopedTempDir dir;
  const std::string path = (dir / "missing.xml").string();
  // The expected message carries the exact path that was passed in.
  EXPECT_ERROR(parseSharedStrings(path, false), "IOError", "Unable to read file: " + path);
}

// Looked up on another thread while they are added: every item, in order,
// as soon as it is published, and nothing past the last once the parse has
// ended.
TEST(SharedStringStore, LookupsWaitForTheItemsTheyName) {
  // maxSharedStrings(100000) is 20000, which reserves 20000/4096 + 1 = 5 blocks of 4096. That is
  // exactly enough for 20000 items.
  constexpr size_t kItems = 20000;
  SharedStringStore store(maxSharedStrings(int64_t{kItems} * 5));
  std::string seen;
  // The reader starts before any add, so its early lookups go through find's waiting path.
  std::thread reader([&] {
    // Looks up indices 0, 997, up to 19940: 21 lookups spread across blocks and publish batches.
    for (size_t i = 0; i < kItems; i += 997) {
      const std::string* item = store.find(i);
      seen += item != nullptr ? *item + "," : "missing,";
    }
    // find(kItems) can only return after end(), and then returns nullptr; size then reports all
    // 20000.
    seen += store.find(kItems) == nullptr ? "end " + std::to_string(store.size()) : "past the end";
  });
  std::string expected;
  for (size_t i = 0; i < kItems; ++i) {
    store.add() = "item" + std::to_string(i);
    if (i % 997 == 0) expected += "item" + std::to_string(i) + ",";
  }
  store.end();
  // seen is written only by the reader thread, so it is read only after join.
  reader.join();
  EXPECT_EQ(expected + "end " + std::to_string(kItems), seen);

  // Past the room it was made with, which never moves once made.
  SharedStringStore small(1);
  // small(1) reserves one block of 4096 items, so the 4097th add needs a second block and throws.
  EXPECT_THROW(
      for (int i = 0; i < 5000; ++i) small.add(), RangeError);
}

TEST(EscapeText, Bytes) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"abc", "\"abc\""},
      {"", "\"\""},
      {"a\nb", "\"a\\x0Ab\""},
      {"\t\x1F\x7F", "\"\\x09\\x1F\\x7F\""},
      {"\xC3\xA9", "\"\\xC3\\xA9\""},
      {"\"'\\", "\"\\\"\\'\\\\\""},
      {" ~", "\" ~\""},
  };
  // Control bytes, DEL and UTF-8 bytes come out as hex. Quote, apostrophe and backslash are
  // backslashed. Space and tilde, the printable bounds, pass unchanged.
  for (const Case& c : cases) EXPECT_EQ(c.out, escapeText(c.in)) << c.in;
}

}  // namespace
}  // namespace tabulon

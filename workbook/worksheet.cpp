#include "workbook/worksheet.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "textformats/errors.h"
#include "textformats/paths.h"
#include "textformats/numbers.h"
#include "textformats/xmlreader.h"
#include "workbook/localtime.h"
#include "workbook/partreader.h"
#include "workbook/styles.h"
#include "workbook/xlsxerrors.h"

namespace tabulon {

namespace {

constexpr int64_t kSecondsPerDay = 86400;

// Days from 1970-01-01 to the given date of the proleptic Gregorian calendar.
int64_t daysFromCivil(int64_t y, int64_t m, int64_t d) {
  y -= m <= 2 ? 1 : 0;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

struct CivilDate {
  int64_t year;
  int32_t month, day;
};

CivilDate civilFromDays(int64_t z) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const auto day = static_cast<int32_t>(doy - (153 * mp + 2) / 5 + 1);
  const auto month = static_cast<int32_t>(mp < 10 ? mp + 3 : mp - 9);
  return {yoe + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

int64_t floorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0 && (a < 0) != (b < 0)) ? 1 : 0); }

inline bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view trimBlanks(std::string_view text) {
  if (text.empty() || (!isBlank(text.front()) && !isBlank(text.back()))) return text;
  const char* blanks = " \t\r\n";
  size_t first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// A whole text as a finite double, without exceptions.
bool tryParseDouble(std::string_view text, double& out) {
  if (text.empty()) return false;
  const char* begin = text.data();
  if (*begin == '+') ++begin;  // from_chars takes no plus sign
  auto [end, ec] = std::from_chars(begin, text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size() && std::isfinite(out);
}

bool allDigits(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A run of decimal digits only (no sign, no separator) as an int32; false
// for an empty run, another byte or a value past 32 bits. Leading zeros are
// allowed. One pass, for the row numbers and style indices of every cell.
bool tryParseDigits(std::string_view text, int32_t& out) {
  if (text.empty()) return false;
  if (text.size() <= 9) {  // nine digits always fit
    uint32_t value = 0;
    for (char c : text) {
      const auto digit = static_cast<unsigned>(static_cast<unsigned char>(c)) - '0';
      if (digit > 9) return false;
      value = value * 10 + digit;
    }
    out = static_cast<int32_t>(value);
    return true;
  }
  uint64_t value = 0;
  for (char c : text) {
    const auto digit = static_cast<unsigned>(static_cast<unsigned char>(c)) - '0';
    if (digit > 9) return false;
    value = value * 10 + digit;
    if (value > INT32_MAX) return false;
  }
  out = static_cast<int32_t>(value);
  return true;
}

// The seconds of a serial relative to its epoch, rounded to the nearest second.
int64_t serialSeconds(std::string_view serial) {
  const size_t dot = serial.find('.');
  const std::string_view dayPart = serial.substr(0, dot);
  const std::string_view fraction =
      dot == std::string_view::npos ? std::string_view() : serial.substr(dot + 1);
  int32_t days = 0;
  if ((tryParseDigits(dayPart, days) || tryParseInt32(dayPart, days)) && allDigits(fraction)) {
    if (fraction.empty()) return int64_t{days} * kSecondsPerDay;  // a plain date, the usual case
    // Only the first 17 digits of the fraction carry any precision.
    char buffer[24] = "0.";
    const size_t digits = std::min<size_t>(fraction.size(), 17);
    if (digits > 0) std::memcpy(buffer + 2, fraction.data(), digits);
    double dayFraction = 0;
    std::from_chars(buffer, buffer + 2 + digits, dayFraction);
    return int64_t{days} * kSecondsPerDay + std::llround(dayFraction * kSecondsPerDay);
  }
  // Scientific notation ("4.5123E4") and the like: read the whole serial.
  double value = 0;
  if (tryParseDouble(serial, value) && std::fabs(value) < 1e9) {
    return std::llround(value * kSecondsPerDay);
  }
  if (!tryParseInt32(dayPart, days)) throw ValueError("invalid integer: " + std::string(dayPart));
  throw ValueError("invalid float: " + std::string(serial));
}

}  // namespace

int32_t LocalOffsets::offsetAt(int64_t wallSeconds) {
  const int64_t day = floorDiv(wallSeconds, kSecondsPerDay);
  if (slots_.empty()) {
    loadLocalZone();
    slots_.resize(kFirstSlots);
  }
  Slot* slot = &slotOf(day);
  if (!slot->used || slot->day != day) {
    // Dates over many years get a larger table; a small sheet keeps a small
    // one (a table is made for every read).
    if (++misses_ > slots_.size() && slots_.size() < kMaxSlots) {
      slots_.assign(slots_.size() * 4, Slot());
      misses_ = 0;
      slot = &slotOf(day);
    }
    const int64_t start = day * kSecondsPerDay;
    slot->day = day;
    slot->used = true;
    slot->steady = localUtcOffsetSteady(start, start + kSecondsPerDay - 1, slot->offset);
  }
  return slot->steady ? slot->offset : localUtcOffsetAt(wallSeconds);
}

namespace {

// Writes the last width decimal digits of value (value >= 0).
template <int width>
char* putDigits(char* p, int64_t value) {
  auto v = static_cast<uint32_t>(value);
  if constexpr (width == 2) {
    p[0] = static_cast<char>('0' + v / 10 % 10);
    p[1] = static_cast<char>('0' + v % 10);
  } else {
    for (int i = width - 1; i >= 0; --i, v /= 10) p[i] = static_cast<char>('0' + v % 10);
  }
  return p + width;
}

}  // namespace

int64_t serialWallSeconds(std::string_view serial, bool date1904) {
  const int64_t epochDays = date1904 ? daysFromCivil(1904, 1, 1) : daysFromCivil(1899, 12, 30);
  return epochDays * kSecondsPerDay + serialSeconds(trimBlanks(serial));
}

void formatWallSeconds(int64_t wall, LocalOffsets& offsets, std::string& out) {
  const int64_t days = floorDiv(wall, kSecondsPerDay);
  const int64_t secondOfDay = wall - days * kSecondsPerDay;
  const CivilDate date = civilFromDays(days);
  const int32_t offset = offsets.offsetAt(wall);
  const int32_t offsetMinutes = std::abs(offset) / 60;
  char buffer[64];
  char* p = buffer;
  if (date.year < 0 || date.year > 9999) {
    p += std::snprintf(buffer, 32, "%04lld", static_cast<long long>(date.year));
  } else {
    p = putDigits<4>(p, date.year);
  }
  *p++ = '-';
  p = putDigits<2>(p, date.month);
  *p++ = '-';
  p = putDigits<2>(p, date.day);
  *p++ = 'T';
  p = putDigits<2>(p, secondOfDay / 3600);
  *p++ = ':';
  p = putDigits<2>(p, secondOfDay / 60 % 60);
  *p++ = ':';
  p = putDigits<2>(p, secondOfDay % 60);
  *p++ = offset < 0 ? '-' : '+';
  p = putDigits<2>(p, offsetMinutes / 60);
  *p++ = ':';
  p = putDigits<2>(p, offsetMinutes % 60);
  out.assign(buffer, static_cast<size_t>(p - buffer));
}

namespace {

void formatSerialTime(std::string_view text, std::string& out) {
  const std::string_view value = trimBlanks(text);
  const double serial = parseFloat(value);
  if (!(serial >= 0) || !std::isfinite(serial)) {
    throw RangeError("value out of range: " + std::string(value));
  }
  const double seconds = std::fmod(std::round(serial * kSecondsPerDay), double(kSecondsPerDay));
  const auto s = static_cast<int32_t>(seconds);
  char buffer[8];
  char* p = putDigits<2>(buffer, s / 3600);
  *p++ = ':';
  p = putDigits<2>(p, s / 60 % 60);
  *p++ = ':';
  p = putDigits<2>(p, s % 60);
  out.assign(buffer, static_cast<size_t>(p - buffer));
}

// Element names of one worksheet part, with its namespace prefix.
struct SheetNames {
  explicit SheetNames(const std::string& p)
      : dimension(p + "dimension"), sheetData(p + "sheetData"), row(p + "row"), c(p + "c"),
        v(p + "v"), f(p + "f"), is(p + "is"), t(p + "t"), rPh(p + "rPh") {}
  std::string dimension, sheetData, row, c, v, f, is, t, rPh;
};

// What one c element holds, gathered before its kind is applied.
struct CellParts {
  std::string v, f, is;
  bool hasV = false, hasF = false, hasIs = false;
};

}  // namespace

namespace {

// The kind of a t attribute's text; false for a text that names none.
bool tryDataKind(std::string_view t, SheetDataKind& kind) {
  if (t.size() == 1) {
    switch (t[0]) {
      case 'b': kind = SheetDataKind::Boolean; return true;
      case 'd': kind = SheetDataKind::Date; return true;
      case 'e': kind = SheetDataKind::Error; return true;
      case 'n': kind = SheetDataKind::Num; return true;
      case 's': kind = SheetDataKind::SharedString; return true;
      default: return false;
    }
  }
  if (t == "inlineStr") {
    kind = SheetDataKind::InlineStr;
    return true;
  }
  if (t == "str") {
    kind = SheetDataKind::Formula;
    return true;
  }
  return false;
}

}  // namespace

SheetDataKind parseDataKind(std::string_view t) {
  SheetDataKind kind = SheetDataKind::Initial;
  if (!tryDataKind(t, kind)) throw UnKnownSheetDataKindError("unsupport sheet data kind");
  return kind;
}

int32_t columnNumber(std::string_view letters) {
  int32_t n = 0;
  // Six letters (ZZZZZZ is 321,272,406) cannot overflow; every sheet's columns
  // fit in three.
  if (letters.size() <= 6) {
    for (char c : letters) n = n * 26 + (c - 'A' + 1);
    return n;
  }
  for (char c : letters) n = checkedAdd(checkedMul(n, 26), c - 'A' + 1);
  return n;
}

std::string columnLetters(int32_t col) {
  std::string letters;
  while (col > 0) {
    --col;
    letters.insert(letters.begin(), static_cast<char>('A' + col % 26));
    col /= 26;
  }
  return letters;
}

namespace {

bool tryParseCellRef(std::string_view text, CellRef& out) {
  size_t i = 0;
  while (i < text.size() && text[i] >= 'A' && text[i] <= 'Z') ++i;
  int32_t row = 0;
  if (i == 0 || !tryParseDigits(text.substr(i), row) || row < 1) return false;
  out = {row, columnNumber(text.substr(0, i))};
  return true;
}

}  // namespace

CellRef parseCellRef(std::string_view text) {
  CellRef ref;
  if (!tryParseCellRef(text, ref)) throw ValueError("invalid cell reference: " + std::string(text));
  return ref;
}

std::string serialDateText(std::string_view serial, bool date1904) {
  LocalOffsets offsets;
  std::string out;
  formatWallSeconds(serialWallSeconds(serial, date1904), offsets, out);
  return out;
}

std::string serialTimeText(std::string_view value) {
  std::string out;
  formatSerialTime(value, out);
  return out;
}

namespace {

// Byte classes of the scan. Attribute names are a subset of the XML
// reader's names (no bytes from 0x80), so that a name the scan takes is the
// reader's name, and a longer name of the reader's ends the scan at the byte
// after the subset. A plain attribute value ends at what the XML reader reads
// on its own way (whitespace, references, refill bytes, quotes) and at '<'.
enum : uint8_t { kScanNameStart = 1, kScanNameChar = 2, kScanValueStop = 4 };

constexpr std::array<uint8_t, 256> makeScanClasses() {
  std::array<uint8_t, 256> t{};
  for (int c = 0; c < 256; ++c) {
    const bool start = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':';
    const bool name = start || (c >= '0' && c <= '9') || c == '.' || c == '-';
    uint8_t v = 0;
    if (start) v |= kScanNameStart;
    if (name) v |= kScanNameChar;
    if (c == 0 || c == '\r' || c == '\n' || c == '/' || c == '&' || c == ' ' || c == '\t' ||
        c == '"' || c == '\'' || c == '<')
      v |= kScanValueStop;
    t[c] = v;
  }
  return t;
}

constexpr std::array<uint8_t, 256> kScanClass = makeScanClasses();

inline bool isScan(char c, uint8_t classes) {
  return (kScanClass[static_cast<unsigned char>(c)] & classes) != 0;
}
inline bool isScanNameStart(char c) { return isScan(c, kScanNameStart); }
inline bool isScanNameChar(char c) { return isScan(c, kScanNameChar); }
inline bool isScanValueStop(char c) { return isScan(c, kScanValueStop); }

// A byte that ends the name of a start tag and may follow it in the scan's shape.
inline bool isScanTagEnd(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '>' || c == '/';
}

// A place in the XML reader's window while the scan reads ahead of the
// reader: end is the sentinel, lines and lineStart count the LFs passed.
struct ScanCursor {
  const char* p;
  int32_t pos;
  int32_t end;
  int32_t lines;
  int32_t lineStart;
};

// Passes spaces, TABs and LFs. False at a CR (the reader turns it into an
// LF) and at an LF that is the sentinel (passing it refills the window).
inline bool passBlanks(ScanCursor& s) {
  for (;;) {
    const char ch = s.p[s.pos];
    if (ch == ' ' || ch == '\t') {
      ++s.pos;
    } else if (ch == '\n') {
      if (s.pos >= s.end) return false;
      ++s.lines;
      s.lineStart = ++s.pos;
    } else {
      return ch != '\r';
    }
  }
}

// Passes text when it stands at the cursor. text holds no refill byte and no
// 0, so the comparison, stopping at the first mismatch, stays in the window.
inline bool passText(ScanCursor& s, std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    if (s.p[s.pos + static_cast<int32_t>(i)] != text[i]) return false;
  }
  s.pos += static_cast<int32_t>(text.size());
  return true;
}

// Passes "</" when it stands at the cursor and the '/' is not the sentinel.
inline bool passEndTagOpen(ScanCursor& s) {
  if (s.p[s.pos] != '<' || s.p[s.pos + 1] != '/' || s.pos + 1 >= s.end) return false;
  s.pos += 2;
  return true;
}

// One attribute as it stands in the window.
struct ScanAttribute {
  int32_t name, nameLength, value, valueLength;
};

// The attributes of a scanned start tag, in document order.
struct ScanAttributes {
  static constexpr int kMax = 16;
  ScanAttribute items[kMax];
  int count = 0;
  bool empty = false;  // the tag ended with />
};

// After the name of a start tag (at a byte isScanTagEnd accepts): attributes
// written name="value" or name='value' with plain values, up to > or />.
bool scanAttributes(ScanCursor& s, ScanAttributes& out) {
  out.count = 0;
  for (;;) {
    if (!passBlanks(s)) return false;
    const char ch = s.p[s.pos];
    if (ch == '>') {
      ++s.pos;
      out.empty = false;
      return true;
    }
    if (ch == '/') {
      if (s.pos >= s.end || s.p[s.pos + 1] != '>') return false;
      s.pos += 2;
      out.empty = true;
      return true;
    }
    if (!isScanNameStart(ch) || out.count == ScanAttributes::kMax) return false;
    ScanAttribute& a = out.items[out.count++];
    a.name = s.pos;
    while (isScanNameChar(s.p[++s.pos])) {
    }
    // '=' and the quote are no refill bytes: the byte after each is in the window.
    if (s.p[s.pos] != '=') return false;
    const char quote = s.p[s.pos + 1];
    if (quote != '"' && quote != '\'') return false;
    a.nameLength = s.pos - a.name;
    s.pos += 2;
    a.value = s.pos;
    while (!isScanValueStop(s.p[s.pos])) ++s.pos;
    if (s.p[s.pos] != quote) return false;
    a.valueLength = s.pos - a.value;
    ++s.pos;
  }
}

// Reads the cells of one worksheet part and hands each to a sink.
class SheetReader {
 public:
  SheetReader(XmlReader& r, const std::string& prefix, const std::vector<std::string>& styles,
              bool date1904, CellSink& sink, const SheetReadOptions& options)
      : r_(r),
        names_(prefix),
        date1904_(date1904),
        sink_(sink),
        path_(options.path),
        offsets_(options.offsets != nullptr ? *options.offsets : ownOffsets_),
        sinkShowsDates_(sink.showsDates()) {
    styleKinds_.reserve(styles.size());
    for (const std::string& code : styles) styleKinds_.push_back(cellKindOfFormat(code));
  }

  SheetExtent read();

 private:
  // What the attributes of one c element say, gathered in document order.
  struct CellStart {
    CellRef at;
    SheetDataKind fromStyle = SheetDataKind::Initial, fromType = SheetDataKind::Initial;
    bool typed = false, knownType = true;
  };

  void readDimension();
  void declareDimension();
  void readSheetData();
  void nextInSheetData();
  void readRow();
  void readCell();
  CellRef readCellAttributes(SheetDataKind& kind, bool& isoDate);
  SheetDataKind styleKind(std::string_view index) const;
  void readCellContent(SheetDataKind kind);
  // v: the text of the cell's v element (parts_.v, or the scan's bytes).
  void storeCell(CellRef at, SheetDataKind kind, bool isoDate, std::string_view v);

  // The rules of rows and cells, one implementation for events and scan.
  static void rowAttribute(std::string_view name, std::string_view value, int32_t& row);
  void beginRow(int32_t row);
  CellStart beginCell() const;
  void cellAttribute(CellStart& cell, std::string_view name, std::string_view value) const;
  CellRef endCellAttributes(const CellStart& cell, SheetDataKind& kind, bool& isoDate) const;
  void clearParts();
  void endCell(CellRef at, SheetDataKind kind, bool isoDate, std::string_view v);

  // The scan.
  void scanSheetData();
  bool scanRow(ScanCursor& s);
  bool scanCell(ScanCursor& s);
  void takeScanned(const ScanCursor& s);

  XmlReader& r_;
  const SheetNames names_;
  std::vector<SheetDataKind> styleKinds_;
  const bool date1904_;
  CellSink& sink_;
  const SheetReadPath path_;
  LocalOffsets ownOffsets_;  // unless the read shares its own
  LocalOffsets& offsets_;
  const bool sinkShowsDates_;

  bool hasDimension_ = false, singleDimension_ = false;
  CellRef dimFirst_, dimLast_;
  int32_t currentRow_ = 0;
  CellRef previous_;  // the cell before the next one in its row (col 0 at a row's start)
  CellRef lastCell_;  // the cell read last
  bool anyCell_ = false;
  CellRef boxFirst_, boxLast_;  // bounding box of the cells read
  CellParts parts_;
  ScanAttributes scanned_;
  std::string text_;
};

void SheetReader::readDimension() {
  if (r_.kind != xmlElementOpen) return;
  for (nextXmlEvent(r_); r_.kind == xmlAttribute; nextXmlEvent(r_)) {
    if (attributeName(r_) != "ref") continue;
    const std::string& ref = attributeValue(r_);
    const size_t colon = ref.find(':');
    CellRef first, last;
    // A dimension that cannot be read is left out: the cells give the extent.
    if (!tryParseCellRef(std::string_view(ref).substr(0, colon), first)) continue;
    if (colon != std::string::npos &&
        !tryParseCellRef(std::string_view(ref).substr(colon + 1), last)) {
      continue;
    }
    if (colon == std::string::npos) last = first;
    if (last.row < first.row || last.col < first.col) {
      throw RangeError("invalid sheet extent: " + ref);
    }
    // A range of more cells than 32 bits count (A1:XFD1048576, which some
    // writers give a sheet with a comment in its last cell) says nothing
    // useful: the cells present give the extent, as without a dimension.
    const int64_t cells = (int64_t{last.row} - first.row + 1) * (int64_t{last.col} - first.col + 1);
    hasDimension_ = cells <= INT32_MAX;
    if (!hasDimension_) continue;
    singleDimension_ = colon == std::string::npos;
    dimFirst_ = first;
    dimLast_ = last;
  }
}

// A range dimension read before the cells is the extent a sink may lay the
// rows out in as they come.
void SheetReader::declareDimension() {
  if (!hasDimension_ || singleDimension_) return;
  sink_.declared(dimFirst_, dimLast_.row - dimFirst_.row + 1, dimLast_.col - dimFirst_.col + 1);
}

void SheetReader::readSheetData() {
  declareDimension();
  for (skipAttributes(r_); r_.kind != xmlEof && !isEndTag(r_, names_.sheetData);
       nextInSheetData()) {
    if (isStartTag(r_, names_.row)) {
      readRow();
    } else if (isStartTag(r_, names_.c)) {
      readCell();
    }
  }
}

// The next event of sheetData the loop above looks at. Between tokens the
// scan first takes the rows and cells it reads whole, with their rules.
void SheetReader::nextInSheetData() {
  if (path_ == SheetReadPath::scan && r_.state == stateNormal) scanSheetData();
  nextXmlEvent(r_);
}

// A row without r is the one after the previous row.
void SheetReader::readRow() {
  int32_t row = 0;
  if (r_.kind == xmlElementOpen) {
    for (nextXmlEvent(r_); r_.kind == xmlAttribute; nextXmlEvent(r_)) {
      rowAttribute(attributeName(r_), attributeValue(r_), row);
    }
  }
  beginRow(row);
}

void SheetReader::rowAttribute(std::string_view name, std::string_view value, int32_t& row) {
  if (name == "r" && !value.empty()) row = parseInt32(value);
}

void SheetReader::beginRow(int32_t row) {
  currentRow_ = row > 0 ? row : checkedAdd(currentRow_, 1);
  previous_ = {currentRow_, 0};
}

SheetDataKind SheetReader::styleKind(std::string_view index) const {
  // Some writers write s="" for the default style.
  int32_t i = 0;
  if (!index.empty() && !tryParseDigits(index, i)) i = parseInt32(index);
  // A workbook without a styles part: every cell has the General format.
  if (styleKinds_.empty()) return SheetDataKind::Num;
  if (i < 0 || static_cast<size_t>(i) >= styleKinds_.size()) {
    throw indexOutOfRange(i, static_cast<long long>(styleKinds_.size()));
  }
  return styleKinds_[static_cast<size_t>(i)];
}

// The kind comes from t unless t is absent or "n"; then from the style.
// An unknown t fails once every attribute is read, so that a bad reference
// or style index before or after it is reported first, as it always was.
CellRef SheetReader::readCellAttributes(SheetDataKind& kind, bool& isoDate) {
  CellStart cell = beginCell();
  if (r_.kind == xmlElementOpen) {
    for (nextXmlEvent(r_); r_.kind == xmlAttribute; nextXmlEvent(r_)) {
      cellAttribute(cell, attributeName(r_), attributeValue(r_));
    }
  }
  return endCellAttributes(cell, kind, isoDate);
}

SheetReader::CellStart SheetReader::beginCell() const {
  CellStart cell;
  cell.at = {currentRow_ > 0 ? currentRow_ : 1, checkedAdd(previous_.col, 1)};
  return cell;
}

void SheetReader::cellAttribute(CellStart& cell, std::string_view name,
                                std::string_view value) const {
  // Attribute names compared by length, then bytes.
  if (name.size() != 1) return;
  if (name[0] == 'r') {
    if (!tryParseCellRef(value, cell.at)) {
      throw ValueError("invalid cell reference: " + std::string(value));
    }
  } else if (name[0] == 's') {
    cell.fromStyle = styleKind(value);
  } else if (name[0] == 't' && value != "n") {
    cell.typed = true;
    cell.knownType = tryDataKind(value, cell.fromType);
  }
}

CellRef SheetReader::endCellAttributes(const CellStart& cell, SheetDataKind& kind,
                                       bool& isoDate) const {
  if (cell.typed && !cell.knownType) throw UnKnownSheetDataKindError("unsupport sheet data kind");
  kind = cell.typed ? cell.fromType : cell.fromStyle;
  isoDate = cell.typed && kind == SheetDataKind::Date;
  return cell.at;
}

void SheetReader::clearParts() {
  parts_.v.clear();
  parts_.f.clear();
  parts_.is.clear();
  parts_.hasV = parts_.hasF = parts_.hasIs = false;
}

void SheetReader::readCellContent(SheetDataKind kind) {
  clearParts();
  // A c written empty (<c .../>) gets its end event next.
  for (nextXmlEvent(r_); r_.kind != xmlEof && !isEndTag(r_, names_.c); nextXmlEvent(r_)) {
    if (isStartTag(r_, names_.v)) {
      skipAttributes(r_);
      parts_.hasV = true;
      appendElementText(r_, names_.v, parts_.v);
    } else if (isStartTag(r_, names_.f)) {
      skipAttributes(r_);
      parts_.hasF = true;
      if (kind == SheetDataKind::Formula) {
        appendElementText(r_, names_.f, parts_.f);
      } else {
        skipElement(r_, names_.f);
      }
    } else if (isStartTag(r_, names_.is)) {
      skipAttributes(r_);
      parts_.hasIs = true;
      appendItemText(r_, names_.is, names_.t, names_.rPh, parts_.is);
    }
  }
}

void SheetReader::readCell() {
  SheetDataKind kind = SheetDataKind::Initial;
  bool isoDate = false;
  const CellRef at = readCellAttributes(kind, isoDate);
  readCellContent(kind);
  endCell(at, kind, isoDate, parts_.v);
}

void SheetReader::endCell(CellRef at, SheetDataKind kind, bool isoDate, std::string_view v) {
  storeCell(at, kind, isoDate, v);

  previous_ = lastCell_ = at;
  currentRow_ = at.row;
  if (!anyCell_) {
    boxFirst_ = boxLast_ = at;
    anyCell_ = true;
  }
  boxFirst_ = {std::min(boxFirst_.row, at.row), std::min(boxFirst_.col, at.col)};
  boxLast_ = {std::max(boxLast_.row, at.row), std::max(boxLast_.col, at.col)};
}

// Takes, straight from the XML reader's window, the constructs of sheetData
// in their common shape: whitespace runs, <row ...> and <row .../> start
// tags, </row>, and whole cells, <c .../> or <c ...> holding whitespace and
// at most one <v>plain text</v> before </c>. Each is taken only when it lies
// whole before the sentinel and reads as the XML reader would read it
// without any error; its rules then run as for its events. The scan stops
// before anything else (references, CR, comments, CDATA, other elements,
// attributes in another shape, a construct cut by the window, ...), and the
// events go on from there.
void SheetReader::scanSheetData() {
  for (;;) {
    ScanCursor s{r_.buf.data(), r_.bufpos, r_.sentinel, 0, r_.lineStart};
    const char ch = s.p[s.pos];
    if (ch == '<') {
      if (s.p[s.pos + 1] == '/') {
        if (!passEndTagOpen(s) || !passText(s, names_.row) || s.p[s.pos] != '>') return;
        ++s.pos;
        takeScanned(s);
        noteScannedToken(r_, xmlElementEnd);
        continue;
      }
      ++s.pos;
      if (passText(s, names_.c)) {
        if (!isScanTagEnd(s.p[s.pos]) || !scanCell(s)) return;
      } else if (passText(s, names_.row)) {
        if (!isScanTagEnd(s.p[s.pos]) || !scanRow(s)) return;
      } else {
        return;
      }
    } else if (ch == ' ' || ch == '\t' || ch == '\n') {
      if (!passBlanks(s)) return;
      takeScanned(s);
      noteScannedToken(r_, xmlWhitespace);
    } else {
      return;
    }
  }
}

// The rest of a row's start tag after its name; false, with nothing taken,
// when it is not in the scan's shape.
bool SheetReader::scanRow(ScanCursor& s) {
  if (!scanAttributes(s, scanned_)) return false;
  takeScanned(s);
  noteScannedStartTag(r_, names_.row, scanned_.count > 0, scanned_.empty);
  int32_t row = 0;
  for (int i = 0; i < scanned_.count; ++i) {
    const ScanAttribute& a = scanned_.items[i];
    rowAttribute({s.p + a.name, static_cast<size_t>(a.nameLength)},
                 {s.p + a.value, static_cast<size_t>(a.valueLength)}, row);
  }
  beginRow(row);
  return true;
}

// The rest of a cell after the name of its start tag, up to its end; false,
// with nothing taken, when it is not in the scan's shape.
bool SheetReader::scanCell(ScanCursor& s) {
  if (!scanAttributes(s, scanned_)) return false;
  const bool withAttributes = scanned_.count > 0;
  const bool empty = scanned_.empty;
  int32_t value = 0, valueLength = 0;
  bool hasV = false;
  while (!empty) {
    if (!passBlanks(s)) return false;
    if (passEndTagOpen(s)) {
      if (!passText(s, names_.c) || s.p[s.pos] != '>') return false;
      ++s.pos;
      break;
    }
    // One <v> without attributes, holding text without references, CR or 0.
    if (hasV || s.p[s.pos] != '<') return false;
    ++s.pos;
    if (!passText(s, names_.v) || s.p[s.pos] != '>') return false;
    value = ++s.pos;
    // The value's bytes are the scan's busiest loop: its place stays in a
    // register until the loop ends.
    int32_t at = s.pos;
    for (;; ++at) {
      const char ch = s.p[at];
      if (ch == '<') break;
      if (ch == 0 || ch == '&' || ch == '\r') return false;
      if (ch == '\n' || ch == '/') {
        if (at >= s.end) return false;
        if (ch == '\n') ++s.lines, s.lineStart = at + 1;
      }
    }
    s.pos = at;
    valueLength = s.pos - value;
    if (!passEndTagOpen(s) || !passText(s, names_.v) || s.p[s.pos] != '>') return false;
    ++s.pos;
    hasV = true;
  }
  takeScanned(s);
  noteScannedStartTag(r_, names_.c, withAttributes, empty);
  if (!empty) noteScannedToken(r_, xmlElementEnd);

  CellStart cell = beginCell();
  for (int i = 0; i < scanned_.count; ++i) {
    const ScanAttribute& a = scanned_.items[i];
    cellAttribute(cell, {s.p + a.name, static_cast<size_t>(a.nameLength)},
                  {s.p + a.value, static_cast<size_t>(a.valueLength)});
  }
  SheetDataKind kind = SheetDataKind::Initial;
  bool isoDate = false;
  const CellRef at = endCellAttributes(cell, kind, isoDate);
  clearParts();
  parts_.hasV = hasV;
  // The value stays in the window, which is not refilled before the cell
  // is stored.
  endCell(at, kind, isoDate, std::string_view(s.p + value, static_cast<size_t>(valueLength)));
  return true;
}

// Moves the XML reader past what the cursor has read. The window is not
// refilled: the bytes the cursor points at stay where they are.
void SheetReader::takeScanned(const ScanCursor& s) {
  passScannedBytes(r_, s.pos, s.lines, s.lineStart);
}

void SheetReader::storeCell(CellRef at, SheetDataKind kind, bool isoDate, std::string_view v) {
  switch (kind) {
    case SheetDataKind::Error:
      sink_.cell(at, kind, {});
      return;
    case SheetDataKind::InlineStr:
      if (parts_.hasIs) sink_.cell(at, kind, parts_.is);
      else if (parts_.hasV) sink_.cell(at, kind, v);
      return;
    case SheetDataKind::Formula:
      // The cached result is the value, whatever form the formula takes.
      if (parts_.hasV || parts_.hasF) sink_.cell(at, kind, v);
      return;
    default:
      break;
  }
  if (!parts_.hasV) return;
  switch (kind) {
    case SheetDataKind::Date:
      if (isoDate) {
        sink_.cell(at, kind, v);
      } else if (const int64_t wall = serialWallSeconds(v, date1904_); sinkShowsDates_) {
        sink_.dateCell(at, wall);
      } else {
        formatWallSeconds(wall, offsets_, text_);
        sink_.cell(at, kind, text_);
      }
      return;
    case SheetDataKind::Time:
      formatSerialTime(v, text_);
      sink_.cell(at, kind, text_);
      return;
    case SheetDataKind::Boolean:
    case SheetDataKind::SharedString:
      sink_.cell(at, kind, v);
      return;
    default:  // Num, and Initial (no type, or a percentage style), read as a number
      sink_.cell(at, SheetDataKind::Num, v);
      return;
  }
}

SheetExtent SheetReader::read() {
  while (r_.kind != xmlEof) {
    if (isStartTag(r_, names_.dimension)) {
      readDimension();
    } else if (isStartTag(r_, names_.sheetData)) {
      readSheetData();
      break;  // nothing after the cells matters
    }
    nextXmlEvent(r_);
  }

  SheetExtent extent;
  extent.anyCell = anyCell_;
  extent.lastCell = lastCell_;
  CellRef first = boxFirst_, last = boxLast_;
  if (hasDimension_ && (anyCell_ || !singleDimension_)) {
    if (!anyCell_) first = dimFirst_, last = dimLast_;
    first = {std::min(first.row, dimFirst_.row), std::min(first.col, dimFirst_.col)};
    last = {std::max(last.row, dimLast_.row), std::max(last.col, dimLast_.col)};
  } else if (!anyCell_) {
    return extent;  // an empty sheet: 0 x 0
  }
  extent.rows = checkedAdd(checkedSub(last.row, first.row), 1);
  extent.cols = checkedAdd(checkedSub(last.col, first.col), 1);
  checkedMul(extent.rows, extent.cols);
  extent.first = first;
  return extent;
}

// Keeps every cell, for a table built once the whole part is read.
class CellCollector : public CellSink {
 public:
  explicit CellCollector(CellList& cells) : cells_(cells) {}
  void cell(CellRef at, SheetDataKind kind, std::string_view text) override {
    cells_.add(at.row, at.col, kind, text);
  }

 private:
  CellList& cells_;
};

// Room for the cells a part of that size can hold: a stored cell takes at
// least 16 bytes of XML (<c><v>1</v></c>). Only reserved, so untouched room
// costs no memory; capped for huge parts, which then grow as needed.
void reserveFor(CellList& cells, int64_t partBytes) {
  constexpr int64_t kCap = int64_t{1} << 28;
  cells.reserve(static_cast<size_t>(std::min(partBytes / 16, kCap / 16)),
                static_cast<size_t>(std::min(partBytes / 2, kCap)));
}

}  // namespace

SheetCells parseSheet(const std::string& path, const std::vector<std::string>& styles,
                      bool date1904, bool trimTrailing) {
  PartInput input{path};
  std::error_code error;
  const uintmax_t partBytes = std::filesystem::file_size(pathFromUtf8(path), error);
  if (!error) input.sizeHint = static_cast<int64_t>(partBytes);
  return parseSheet(std::move(input), styles, date1904, trimTrailing);
}

SheetCells parseSheet(PartInput input, const std::vector<std::string>& styles, bool date1904,
                      bool trimTrailing) {
  SheetCells result;
  result.date1904 = date1904;
  if (input.sizeHint >= 0) reserveFor(result.cells, input.sizeHint);
  CellCollector collector(result.cells);
  const SheetExtent extent = readSheet(std::move(input), styles, date1904, collector);
  if (extent.rows == 0) {
    result.cells = CellList();
    return result;
  }
  result.rows = extent.rows;
  result.cols = extent.cols;
  result.startRef = columnLetters(extent.first.col) + std::to_string(extent.first.row);
  result.cells.shift(-extent.first.row, -extent.first.col);
  if (trimTrailing) {
    // cols is at least 1 here: an empty sheet returned 0 x 0 above.
    const int64_t length =
        extent.anyCell ? int64_t{extent.lastCell.row - extent.first.row} * result.cols +
                             (extent.lastCell.col - extent.first.col) + 1
                       : 1;
    result.rows = static_cast<int32_t>(length / result.cols);
  }
  return result;
}

SheetExtent readSheet(PartInput input, const std::vector<std::string>& styles, bool date1904,
                      CellSink& sink, const SheetReadOptions& options) {
  XmlReader r;
  openPart(r, std::move(input), reportWhitespace);
  const std::string prefix = rootPrefix(r);
  SheetReader reader(r, prefix, styles, date1904, sink, options);
  const SheetExtent extent = reader.read();
  closeXmlReader(r);
  return extent;
}

}  // namespace tabulon

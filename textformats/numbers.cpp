/*
 * Turns text into int32, double and bool values, and does int32 arithmetic that throws
 * OverflowError instead of wrapping. tryParseInt32 does the integer work without throwing, and
 * parseInt32 turns its failure into a ValueError.
 */
#include "textformats/numbers.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

#include "textformats/errors.h"

namespace tabulon {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

[[noreturn]] void overflow() { throw OverflowError("over- or underflow"); }

}  // namespace

// A quick path handles 1 to 9 plain digits; anything else, such as a sign, an underscore or ten
// digits, falls through to the general loop.
bool tryParseInt32(std::string_view text, int32_t& out) {
  // The common case in workbooks: up to 9 plain digits, which always fit.
  if (!text.empty() && text.size() <= 9) {
    uint32_t value = 0;
    size_t k = 0;
    for (; k < text.size(); ++k) {
      // A byte below '0' wraps to a large unsigned value, so the single test against 9 rejects
      // bytes on both sides of the digits.
      const auto digit = static_cast<uint32_t>(static_cast<unsigned char>(text[k]) - '0');
      if (digit > 9) break;
      value = value * 10 + digit;
    }
    if (k == text.size()) {
      out = static_cast<int32_t>(value);
      return true;
    }
  }
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  // After the optional sign a digit must come first, so "", "-", "_1" and "+_1" all fail.
  if (i >= text.size() || !isDigit(text[i])) return false;
  // Accumulate as a negative number so that INT32_MIN is representable.
  int64_t value = 0;
  while (i < text.size()) {
    if (isDigit(text[i])) {
      value = value * 10 - (text[i] - '0');
      // "-2147483648" just reaches the limit and is kept, while "2147483648" passes here and is
      // rejected after negation.
      if (value < -int64_t{1} - std::numeric_limits<int32_t>::max()) return false;
      ++i;
    } else if (text[i] == '_' && isDigit(text[i - 1])) {
      while (i < text.size() && text[i] == '_') ++i;
    } else {
      return false;
    }
  }
  if (!negative) {
    value = -value;
    if (value > std::numeric_limits<int32_t>::max()) return false;
  }
  out = static_cast<int32_t>(value);
  return true;
}

int32_t parseInt32(std::string_view text) {
  int32_t value = 0;
  if (!tryParseInt32(text, value)) throw ValueError("invalid integer: " + std::string(text));
  return value;
}

double parseFloat(std::string_view text) {
  // strtod accepts leading blanks and hexadecimal forms; the file formats do not.
  auto bad = [&] { return ValueError("invalid float: " + std::string(text)); };
  if (text.empty() || text.front() == ' ' || text.front() == '\t' || text.front() == '\n') {
    throw bad();
  }
  std::string copy(text);
  // Any x, X, p or P rejects the hexadecimal forms that strtod accepts, for example "0x1p3".
  if (copy.find_first_of("xXpP") != std::string::npos) throw bad();
  const char* begin = copy.c_str();
  char* end = nullptr;
  double value = std::strtod(begin, &end);
  // strtod must use up the whole copy, so trailing text fails, and so does an embedded 0 byte,
  // because c_str ends the scan there.
  if (end != begin + copy.size()) throw bad();
  return value;
}

bool parseBool(std::string_view text) {
  // Workbooks write their booleans as 1 and 0.
  if (text == std::string_view("1", 1)) return true;
  if (text == std::string_view("0", 1)) return false;
  // Other spellings are compared with underscores dropped and ASCII letters lowercased, so "True",
  // "O_N" and "NO" are accepted.
  std::string norm;
  norm.reserve(text.size());
  for (char c : text) {
    if (c == '_') continue;
    norm.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  }
  if (norm == "y" || norm == "yes" || norm == "true" || norm == "1" || norm == "on") return true;
  if (norm == "n" || norm == "no" || norm == "false" || norm == "0" || norm == "off") return false;
  throw ValueError("cannot interpret as a bool: " + std::string(text));
}

int32_t checkedAdd(int32_t a, int32_t b) {
  int32_t r;
  // For example, checkedAdd(INT32_MAX, 1) throws instead of returning INT32_MIN.
  if (__builtin_add_overflow(a, b, &r)) overflow();
  return r;
}

int32_t checkedSub(int32_t a, int32_t b) {
  int32_t r;
  if (__builtin_sub_overflow(a, b, &r)) overflow();
  return r;
}

int32_t checkedMul(int32_t a, int32_t b) {
  int32_t r;
  if (__builtin_mul_overflow(a, b, &r)) overflow();
  return r;
}

}  // namespace tabulon

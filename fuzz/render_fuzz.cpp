// The cell field on arbitrary bytes, in both width units. The first byte
// gives the width (0..63) and the unit (its top bit), the rest is the text.
// A field is always a start of the text followed by blanks; in bytes it is
// exactly width bytes, in columns exactly width display columns; it is valid
// UTF-8 whenever the text is, and a row line is its fields between bars.
#include <unistr.h>
#include <uniwidth.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "convert/render.h"

using namespace tabulon;

namespace {

bool validUtf8(std::string_view s) {
  return u8_check(reinterpret_cast<const uint8_t*>(s.data()), s.size()) == nullptr;
}

// Display columns of s: each character's uc_width, an invalid sequence
// (decoded as U+FFFD) and a control character (NUL included) 1.
size_t columnsOf(std::string_view s) {
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  size_t total = 0;
  for (size_t pos = 0; pos < s.size();) {
    ucs4_t uc;
    pos += static_cast<size_t>(u8_mbtouc(&uc, p + pos, s.size() - pos));
    int w = uc < 0x20 || (uc >= 0x7F && uc < 0xA0) ? 1 : uc_width(uc, "UTF-8");
    total += w < 0 ? 1 : static_cast<size_t>(w);
  }
  return total;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t width = data[0] & 0x3F;
  const WidthUnit unit = (data[0] & 0x80) != 0 ? WidthUnit::columns : WidthUnit::bytes;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);

  std::string field;
  appendField(field, text, width, unit);
  size_t taken = 0;
  while (taken < field.size() && taken < text.size() && field[taken] == text[taken]) ++taken;
  // What follows the taken start of the text is blanks only.
  if (field.find_first_not_of(' ', taken) != std::string::npos) __builtin_trap();
  if (unit == WidthUnit::bytes) {
    if (field.size() != width) __builtin_trap();
    // At most one character (up to 3 of its bytes) gives way to blanks.
    if (taken + 3 < std::min(text.size(), width)) __builtin_trap();
  } else if (columnsOf(field) != width) {
    __builtin_trap();
  }
  if (validUtf8(text) && !validUtf8(field)) __builtin_trap();

  const std::string_view cells[] = {text, text};
  std::string line;
  appendRowLine(line, cells, 2, width, unit);
  if (line != "|" + field + "|" + field + "|\n") __builtin_trap();
  return 0;
}

/*
 * Converts names in both directions, collecting the result in a string before copying it,
 * terminator included, into an owned array. EscapeGroupLength recognises the groups
 * EscapeChunkName writes; other text passes through UnescapeChunkName unchanged.
 */
#include "voice/base/ChunkNames.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

std::unique_ptr<char[]> ToOwnedText(const std::string& text) {
  auto owned = std::make_unique<char[]>(text.size() + 1);
  std::memcpy(owned.get(), text.c_str(), text.size() + 1);
  return owned;
}

// Length of a "%<digits>%" group at text (a leading minus allowed), 0 when there is none.
size_t EscapeGroupLength(const char* text, int& code) {
  size_t i = 1;
  bool negative = text[i] == '-';
  if (negative) ++i;
  size_t digitsStart = i;
  long value = 0;
  while (text[i] >= '0' && text[i] <= '9') {
    value = value * 10 + (text[i] - '0');
    // Giving up here also keeps a long run of digits from overflowing value.
    if (value > 255) return 0;
    ++i;
  }
  if (i == digitsStart || text[i] != '%') return 0;
  code = static_cast<int>(negative ? -value : value);
  return i + 1;
}

}  // namespace

std::unique_ptr<char[]> EscapeChunkName(const char* text) {
  std::string out;
  for (const char* p = text ? text : ""; *p != 0; ++p) {
    if (*p >= 'a' && *p <= 'z') {
      out += *p;
    } else {
      char group[8];
      // The signed cast gives the same code whether or not char is signed: byte 0xE9 becomes
      // "%-23%". The longest group, "%-128%", fits the buffer.
      std::snprintf(group, sizeof group, "%%%d%%", static_cast<int>(static_cast<signed char>(*p)));
      out += group;
    }
  }
  return ToOwnedText(out);
}

std::unique_ptr<char[]> UnescapeChunkName(const char* text) {
  std::string out;
  const char* p = text ? text : "";
  while (*p != 0) {
    int code = 0;
    size_t length = *p == '%' ? EscapeGroupLength(p, code) : 0;
    // A "%0%" stays as text, since a zero character would cut the name short.
    if (length > 0 && code != 0) {
      out += static_cast<char>(code);
      p += length;
    } else {
      out += *p++;
    }
  }
  return ToOwnedText(out);
}

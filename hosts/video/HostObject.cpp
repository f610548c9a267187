/*
 * Turns a plug-in's 16-bit text into UTF-8 in two steps, first a bounded copy and then an encoding
 * of each code point in one to four bytes.
 */
#include "hosts/video/HostObject.h"

namespace videohost {

namespace {

std::u16string CopyWide(const char16_t* text) {
  std::u16string copy;
  if (text == nullptr) return copy;
  // The limit ends the read even when no terminator turns up.
  for (size_t i = 0; i < kMaxWideText && text[i] != 0; ++i) copy.push_back(text[i]);
  return copy;
}

}  // namespace

std::string ToUtf8(const char16_t* text) {
  const std::u16string wide = CopyWide(text);
  std::string out;
  for (size_t i = 0; i < wide.size(); ++i) {
    uint32_t c = wide[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 && wide[i + 1] <= 0xDFFF) {
      // Joins a surrogate pair: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. A surrogate
      // without its partner skips this and is encoded alone in three bytes.
      c = 0x10000 + ((c - 0xD800) << 10) + (wide[i + 1] - 0xDC00);
      ++i;
    }
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (c >> 18)));
      out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

}  // namespace videohost

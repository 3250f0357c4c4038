/*
 * Writes a JSON string by copying each run of plain bytes in one piece, breaking the run only
 * where short_escape gives a letter to put after a backslash.
 */
#include "platform/json/writer.hpp"

namespace platform::json {

namespace {

// The escape of a byte that cannot stand in a string as it is; 0 for one that can.
char short_escape(unsigned char byte) {
  switch (byte) {
    case '"':
      return '"';
    case '\\':
      return '\\';
    case '\b':
      return 'b';
    case '\f':
      return 'f';
    case '\n':
      return 'n';
    case '\r':
      return 'r';
    case '\t':
      return 't';
    default:
      // `byte` is unsigned, so bytes from 0x80 up, as in UTF-8 text, stay above this limit and
      // pass unchanged.
      return byte < 0x20 ? 'u' : 0;
  }
}

}  // namespace

void append_string(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.reserve(out.size() + text.size() + 2);
  out.push_back('"');
  auto plain_end = text.begin();
  for (auto it = text.begin(); it != text.end(); ++it) {
    const char escape = short_escape(static_cast<unsigned char>(*it));
    if (escape == 0) continue;
    out.append(plain_end, it);
    plain_end = it + 1;
    out.push_back('\\');
    out.push_back(escape);
    if (escape == 'u') {
      const auto byte = static_cast<unsigned char>(*it);
      out += "00";
      out.push_back(kHex[byte >> 4]);
      out.push_back(kHex[byte & 15]);
    }
  }
  out.append(plain_end, text.end());
  out.push_back('"');
}

}  // namespace platform::json

/*
 * Turns a raw query string into decoded pairs: split_query cuts the text at its separators first
 * and passes each key and value to form_decode, which ends in valid_utf8. Cutting before decoding
 * keeps an escaped "%26" or "%3D" as data within its key or value.
 */
#include "platform/http/query.hpp"

#include "platform/utf8/utf8.hpp"

namespace platform::http {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string valid_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  while (!bytes.empty()) {
    const utf8::Sequence sequence = utf8::front(bytes);
    if (sequence.well_formed) {
      out.append(bytes.substr(0, sequence.length));
    } else {
      out.append(kReplacement);
    }
    bytes.remove_prefix(sequence.length);
  }
  return out;
}

std::string form_decode(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+') {
      bytes.push_back(' ');
    } else if (c == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
      // Both digits have been checked, so neither call yields -1 here: "%C3" gives 12 * 16 + 3 =
      // 195.
      bytes.push_back(static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
      i += 2;
    } else {
      bytes.push_back(c);
    }
  }
  // Checked only once all bytes are decoded, since one character may span several escapes:
  // "%C3%A9" is a single two-byte sequence.
  return valid_utf8(bytes);
}

QueryPairs split_query(std::string_view query) {
  QueryPairs pairs;
  while (!query.empty()) {
    const auto amp = query.find('&');
    const std::string_view piece = query.substr(0, amp);
    query.remove_prefix(amp == std::string_view::npos ? query.size() : amp + 1);
    if (piece.empty()) continue;
    const auto eq = piece.find('=');
    const std::string_view key = piece.substr(0, eq);
    // Later '=' signs stay in the value: "a=b=c" gives "a" and "b=c".
    const std::string_view value = eq == std::string_view::npos ? std::string_view{} : piece.substr(eq + 1);
    pairs.emplace_back(form_decode(key), form_decode(value));
  }
  return pairs;
}

}  // namespace platform::http

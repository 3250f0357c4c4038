// Well-formed UTF-8: the one check of the tree, for the JSON reader, the
// decoding of query strings, WebSocket text and the start-up settings.
// Overlong forms, surrogates and code points past U+10FFFF are not UTF-8.
#pragma once

#include <cstddef>
#include <string_view>

namespace platform::utf8 {

// What the front of some bytes holds: a well-formed sequence, or the maximal
// invalid subpart that stands in its place (a lead byte with the
// continuation bytes that still fit it, or a lone byte). One U+FFFD replaces
// such a subpart, as the Unicode standard recommends; its bytes past the
// first are all continuation bytes (0x80 to 0xBF), never ASCII.
struct Sequence {
  std::size_t length;  // 1 to 4
  bool well_formed;
};

// The sequence at the front of `bytes`, which must not be empty.
inline Sequence front(std::string_view bytes) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return {1, true};
  std::size_t length = 0;
  // The second byte's range is narrower after the leads that would start an
  // overlong form (E0, F0), a surrogate (ED) or a code point past U+10FFFF (F4).
  unsigned char low = 0x80, high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return {1, false};  // a continuation byte, or a lead no code point has
  }
  for (std::size_t i = 1; i < length; ++i) {
    if (i == bytes.size() || byte(i) < low || byte(i) > high) return {i, false};
    low = 0x80, high = 0xBF;
  }
  return {length, true};
}

// Whether `bytes` as a whole is well-formed UTF-8.
inline bool is_utf8(std::string_view bytes) {
  while (!bytes.empty()) {
    const Sequence sequence = front(bytes);
    if (!sequence.well_formed) return false;
    bytes.remove_prefix(sequence.length);
  }
  return true;
}

}  // namespace platform::utf8

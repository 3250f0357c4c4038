// WebSocket frames as a client sends them, for the tests of the frame reader
// and of the link.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace test_support {

// A client frame whose first byte (FIN and opcode) is `first_byte`, masked
// with a fixed key unless `masked` is false; payloads under 64 KiB.
inline std::string client_frame(unsigned char first_byte, std::string_view payload, bool masked = true) {
  const unsigned char key[4] = {0x12, 0x34, 0x56, 0x78};
  std::string frame(1, static_cast<char>(first_byte));
  unsigned char mask_bit = masked ? 0x80 : 0;
  if (payload.size() < 126) {
    frame.push_back(static_cast<char>(mask_bit | payload.size()));
  } else {
    frame.push_back(static_cast<char>(mask_bit | 126));
    frame.push_back(static_cast<char>(payload.size() >> 8));
    frame.push_back(static_cast<char>(payload.size() & 0xFF));
  }
  if (masked) frame.append(reinterpret_cast<const char*>(key), 4);
  for (std::size_t i = 0; i < payload.size(); ++i) {
    frame.push_back(masked ? static_cast<char>(payload[i] ^ key[i % 4]) : payload[i]);
  }
  return frame;
}

// The payload of a close frame carrying `code` and no reason.
inline std::string close_code(unsigned code) { return {static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)}; }

}  // namespace test_support

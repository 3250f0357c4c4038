#include "velmora_backend/settings.hpp"

#include <cstdlib>

namespace startup {

bool is_utf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto byte = static_cast<unsigned char>(text[i]);
    std::size_t length;
    char32_t code;
    if (byte < 0x80) {
      ++i;
      continue;
    } else if ((byte & 0xE0) == 0xC0) {
      length = 2, code = byte & 0x1F;
    } else if ((byte & 0xF0) == 0xE0) {
      length = 3, code = byte & 0x0F;
    } else if ((byte & 0xF8) == 0xF0) {
      length = 4, code = byte & 0x07;
    } else {
      return false;
    }
    if (i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < kSmallest[length] || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) return false;
    i += length;
  }
  return true;
}

DatabaseSettings DatabaseSettings::from(const std::function<std::optional<std::string>(const char*)>& lookup) {
  auto text = [&](const char* name) -> std::optional<std::string> {
    auto value = lookup(name);
    if (value && !is_utf8(*value)) return std::nullopt;
    return value;
  };
  DatabaseSettings settings;
  if (auto host = text("PGHOST")) settings.host = *host;
  if (auto user = text("PGUSER")) settings.user = *user;
  if (auto password = text("PGPASSWORD")) settings.password = *password;
  if (auto port = text("PGPORT")) settings.port = *port;
  settings.database = text("PGDATABASE");
  return settings;
}

DatabaseSettings DatabaseSettings::from_environment() {
  return from([](const char* name) -> std::optional<std::string> {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  });
}

std::string DatabaseSettings::url() const {
  std::string url = "postgres://" + user + ":" + password + "@" + host + ":" + port;
  if (database) url += "/" + *database;
  return url;
}

std::string DatabaseSettings::printed_url() const {
  std::string url = "postgres://" + user + "@" + host + ":" + port;
  if (database) url += "/" + *database;
  return url;
}

}  // namespace startup

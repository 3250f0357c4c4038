#include "velmora_backend/settings.hpp"

#include <cstdlib>

#include "platform/utf8/utf8.hpp"

namespace startup {

DatabaseSettings DatabaseSettings::from(const std::function<std::optional<std::string>(const char*)>& lookup) {
  auto text = [&](const char* name) -> std::optional<std::string> {
    auto value = lookup(name);
    if (value && !platform::utf8::is_utf8(*value)) return std::nullopt;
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

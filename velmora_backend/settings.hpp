// The server's only configuration: the database settings from the
// environment (which a .env file may fill in beforehand).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace startup {

struct DatabaseSettings {
  static constexpr std::string_view kDefaultHost = "localhost";
  static constexpr std::string_view kDefaultUser = "localhost";  // the same text as the host default
  static constexpr std::string_view kDefaultPort = "5432";

  std::string host{kDefaultHost};
  std::string user{kDefaultUser};
  std::string password;
  std::string port{kDefaultPort};
  std::optional<std::string> database;

  // Reads PGHOST, PGUSER, PGPASSWORD, PGPORT and PGDATABASE. A variable that
  // is unset or not valid UTF-8 takes its default; a set one is used as it is
  // (also when empty).
  static DatabaseSettings from_environment();
  // The same from any lookup (for tests): returns the raw value or nullopt.
  static DatabaseSettings from(const std::function<std::optional<std::string>(const char*)>& lookup);

  // "postgres://user:password@host:port[/database]", values unescaped.
  std::string url() const;
  // The URL without ":password": the only form that is ever printed.
  std::string printed_url() const;
};

}  // namespace startup

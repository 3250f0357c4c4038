/*
 * Checks the two connection URLs that the database settings yield when variables are looked up in
 * a map instead of the process environment. The helper answers an absent name with nullopt, so a
 * set but empty value stays distinct from an unset one. A table test then compares the full URL
 * with the printed form, which leaves out the password and its colon.
 */
#include "velmora_backend/settings.hpp"

#include <gtest/gtest.h>

#include <map>

namespace {

startup::DatabaseSettings settings(std::map<std::string, std::string> env) {
  return startup::DatabaseSettings::from([&](const char* name) -> std::optional<std::string> {
    auto found = env.find(name);
    if (found == env.end()) return std::nullopt;
    return found->second;
  });
}

}  // namespace

TEST(DatabaseSettings, UrlAndPrintedForm) {
  struct Case {
    std::map<std::string, std::string> env;
    std::string url;
    std::string printed;
  };
  // With nothing set, user and host are both localhost and the port is 5432; the slash appears
  // once PGDATABASE is set, even to an empty text.
  const Case cases[] = {
      {{}, "postgres://localhost:@localhost:5432", "postgres://localhost@localhost:5432"},
      {{{"PGHOST", "db"}, {"PGUSER", "race"}, {"PGPASSWORD", "s3cret"}, {"PGPORT", "6543"}, {"PGDATABASE", "velmora"}},
       "postgres://race:s3cret@db:6543/velmora",
       "postgres://race@db:6543/velmora"},
      // Set but empty values are used as they are; special characters are not escaped.
      {{{"PGHOST", ""}, {"PGPORT", "x"}, {"PGDATABASE", ""}, {"PGPASSWORD", "p@ss:/?#%"}},
       "postgres://localhost:p@ss:/?#%@:x/",
       "postgres://localhost@:x/"},
      // Not valid UTF-8: the default.
      {{{"PGUSER", "\xff"}, {"PGDATABASE", "\xc0\xaf"}},
       "postgres://localhost:@localhost:5432",
       "postgres://localhost@localhost:5432"},
  };
  for (const auto& c : cases) {
    auto s = settings(c.env);
    EXPECT_EQ(s.url(), c.url);
    EXPECT_EQ(s.printed_url(), c.printed);
  }
}

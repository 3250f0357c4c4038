// A failure that ends the start-up: its text is the whole line written to
// standard error before the process exits with status 1.
#pragma once

#include <exception>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/pg/pg.hpp"
#include "velmora_backend/failure_texts.hpp"

namespace startup {

// Prefix of the failure line for errors that have no fixed text of their own.
inline constexpr std::string_view kFailurePrefix = "Error: ";

// What an error says on the failure line: a database error with its SQLSTATE.
inline std::string describe(const std::exception& error) {
  if (const auto* database = dynamic_cast<const platform::pg::Error*>(&error))
    return failure_texts::cause_of(*database);
  return error.what();
}

class StartupFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
  // "Error: <description>".
  static StartupFailure generic(std::string_view description) {
    return StartupFailure(std::string(kFailurePrefix) + std::string(description));
  }
};

}  // namespace startup

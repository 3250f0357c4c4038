// A failure that ends the start-up: its text is the whole line written to
// standard error before the process exits with status 1.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace startup {

// Prefix of the failure line for errors that have no fixed text of their own.
inline constexpr std::string_view kFailurePrefix = "Error: ";

class Failure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
  // "Error: <description>".
  static Failure generic(std::string_view description) {
    return Failure(std::string(kFailurePrefix) + std::string(description));
  }
};

}  // namespace startup

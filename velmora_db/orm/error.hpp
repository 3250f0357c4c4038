// Failures of the mapping layer. They are database errors to the callers, who
// treat them like a failed statement; failures of the database itself arrive
// as platform::pg::Error (and platform::pg::ConversionError for a value of an
// unexpected type).
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace velmora_db::orm {

class Error : public std::runtime_error {
 public:
  enum class Kind {
    missing_value,       // a non-optional column of a row was missing or NULL
    nested_null,         // every column of a record without optional fields was missing or NULL
    key_not_set,         // an update whose key slots do not all hold a value
    record_not_updated,  // an update whose key selects no row
    schema_unreadable,   // the current schema of the connection could not be determined
  };

  static Error missing_value(std::string_view column);
  static Error nested_null();
  static Error key_not_set();
  static Error record_not_updated();
  static Error schema_unreadable();

  Kind kind() const noexcept { return kind_; }

 private:
  Error(Kind kind, std::string message) : std::runtime_error(std::move(message)), kind_(kind) {}
  Kind kind_;
};

}  // namespace velmora_db::orm

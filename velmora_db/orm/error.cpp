/*
 * Builds the errors of the mapping layer. The constructor is private, so callers go through these
 * factories, each of which ties one Kind to its text and keeps the two in step.
 */
#include "velmora_db/orm/error.hpp"

namespace velmora_db::orm {
namespace {
constexpr std::string_view kMissingValuePrefix = "Missing value for column '";
constexpr std::string_view kNestedNull = "All fields of nested model are null";
constexpr std::string_view kKeyNotSet = "Primary key value is not set";
constexpr std::string_view kRecordNotUpdated = "None of the records are updated";
constexpr std::string_view kSchemaUnreadable = "The current schema of the connection cannot be determined";
}  // namespace

// Puts the column name between the prefix's opening quote and a closing one: `car` gives "Missing
// value for column 'car'".
Error Error::missing_value(std::string_view column) {
  std::string message(kMissingValuePrefix);
  message.append(column).push_back('\'');
  return Error(Kind::missing_value, std::move(message));
}

Error Error::nested_null() { return Error(Kind::nested_null, std::string(kNestedNull)); }
Error Error::key_not_set() { return Error(Kind::key_not_set, std::string(kKeyNotSet)); }
Error Error::record_not_updated() { return Error(Kind::record_not_updated, std::string(kRecordNotUpdated)); }
Error Error::schema_unreadable() { return Error(Kind::schema_unreadable, std::string(kSchemaUnreadable)); }

}  // namespace velmora_db::orm

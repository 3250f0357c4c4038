/*
 * Turns a caught database error into a RequestFailure carrying the fixed message and the cause.
 */
#include "velmora_backend/api/failure.hpp"

namespace api {

void fail(std::string_view message, const platform::pg::Error& error) {
  throw RequestFailure(message, cause_of(error));
}

void fail(std::string_view message, const platform::pg::ConversionError& error) {
  throw RequestFailure(message, error.what());
}

void fail(std::string_view message, const velmora_db::orm::Error& error) {
  throw RequestFailure(message, error.what());
}

void fail_on_database_failure(std::string_view message) {
  try {
    // Rethrows the exception in flight to sort it by type; an unlisted type passes on to the
    // caller. Outside a catch block this ends in std::terminate.
    throw;
  } catch (const platform::pg::Error& error) {
    fail(message, error);
  } catch (const platform::pg::ConversionError& error) {
    fail(message, error);
  } catch (const velmora_db::orm::Error& error) {
    fail(message, error);
  }
}

}  // namespace api

#include "velmora_backend/api/driver.hpp"

namespace api::driver {

Answer get_all(const AppState&) { co_return platform::http::bare_response(platform::http::Status::not_implemented); }

}  // namespace api::driver

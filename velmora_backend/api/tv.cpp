#include "velmora_backend/api/tv.hpp"

namespace api::tv {

Answer tv_data(const AppState&) { co_return platform::http::bare_response(platform::http::Status::not_implemented); }

}  // namespace api::tv

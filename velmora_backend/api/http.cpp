#include "velmora_backend/api/http.hpp"

namespace api::http {

Answer api_get_lap(const AppState&, LapQuery) {
  co_return platform::http::bare_response(platform::http::Status::not_implemented);
}

Answer api_get_laps(const AppState&, MultiLapsQuery) {
  co_return platform::http::bare_response(platform::http::Status::not_implemented);
}

}  // namespace api::http

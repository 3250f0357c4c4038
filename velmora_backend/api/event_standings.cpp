#include "velmora_backend/api/events.hpp"

namespace api::events {

Answer get_event_v3(const AppState&, SingleEventQuery) {
  co_return platform::http::bare_response(platform::http::Status::not_implemented);
}

Answer get_event_standings(const AppState&, std::int64_t) {
  co_return platform::http::bare_response(platform::http::Status::not_implemented);
}

}  // namespace api::events

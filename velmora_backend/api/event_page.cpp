#include "velmora_backend/api/events.hpp"

namespace api::events {

Answer get_event_v4(const AppState&, SingleEventQuery) {
  co_return platform::http::bare_response(platform::http::Status::not_implemented);
}

}  // namespace api::events

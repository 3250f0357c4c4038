#include "velmora_backend/api/events.hpp"

namespace api::events {

Answer get_event(const AppState&, EventQuery) {
  co_return platform::http::bare_response(platform::http::Status::not_implemented);
}

}  // namespace api::events

#include "velmora_backend/api/best.hpp"

namespace api::best {

Answer get_track_best(const AppState&, TrackBestQuery) {
  co_return platform::http::bare_response(platform::http::Status::not_implemented);
}

Answer get_driver_best(const AppState&, DriverBestQuery) {
  co_return platform::http::bare_response(platform::http::Status::not_implemented);
}

Answer get_event_best(const AppState&, EventBestQuery) {
  co_return platform::http::bare_response(platform::http::Status::not_implemented);
}

}  // namespace api::best

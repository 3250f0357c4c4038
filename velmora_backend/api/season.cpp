#include "velmora_backend/api/season.hpp"

namespace api::season {

Answer get_season(const AppState&, SeasonQuery) {
  co_return platform::http::bare_response(platform::http::Status::not_implemented);
}

Answer get_standings(const AppState&, SeasonStandingQuery) {
  co_return platform::http::bare_response(platform::http::Status::not_implemented);
}

}  // namespace api::season

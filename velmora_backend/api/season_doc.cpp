#include "velmora_backend/api/season.hpp"

namespace api::season {

OperationDoc get_season_doc() { return {{{"operationId", "get_season"}}, {}}; }

OperationDoc get_standings_doc() { return {{{"operationId", "get_standings"}}, {}}; }

}  // namespace api::season

#include "velmora_backend/api/doc_components.hpp"
#include "velmora_backend/api/season.hpp"

namespace api::season {

OperationDoc get_season_doc() {
  return doc::read_operation<std::optional<velmora_db::entity::seasons::Model>>(
      "get_season", doc::query_parameters<SeasonQuery>({{"id", "Season ID, returns latest season if not specified"}}));
}

OperationDoc get_standings_doc() {
  return doc::read_operation(
      "get_standings",
      doc::query_parameters<SeasonStandingQuery>(
          {{"id", "Season ID, optional, uses latest Season if not specified"}, {"driver", "Driver ID, optional"}}),
      doc::Use{});
}

}  // namespace api::season

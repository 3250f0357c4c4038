/*
 * Describes the two season operations for the API document, each from its answer type and query
 * struct, and names the standings row as a schema component.
 */
#include "velmora_backend/api/doc_components.hpp"
#include "velmora_backend/api/season.hpp"

namespace platform::openapi {

template <>
struct Component<api::season::DriverSeasonStanding> {
  static std::string name() { return "DriverSeasonStanding"; }
};

}  // namespace platform::openapi

namespace api::season {

OperationDoc get_season_doc() {
  return doc::read_operation<std::optional<velmora_db::entity::seasons::Model>>(
      "get_season", doc::query_parameters<SeasonQuery>({{"id", "Season ID, returns latest season if not specified"}}));
}

OperationDoc get_standings_doc() {
  // The names given here are those of SeasonStandingQuery's members, so both must change together.
  return doc::read_operation<std::vector<DriverSeasonStanding>>(
      "get_standings",
      doc::query_parameters<SeasonStandingQuery>(
          {{"id", "Season ID, optional, uses latest Season if not specified"}, {"driver", "Driver ID, optional"}}));
}

}  // namespace api::season

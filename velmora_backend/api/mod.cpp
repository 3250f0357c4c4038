/*
 * Builds the router and the OpenAPI document from one route table, so that an entry is both served
 * and described. `http_router` starts from the document frame, walks the table once and, for each
 * entry, gives the operation and its schemas to the document and then the handler to the router.
 * The handlers hold their own copy of the state and decode whatever parameters or body the
 * endpoint takes before its function runs, so a refused request never reaches that function.
 */
#include "velmora_backend/api/mod.hpp"

#include <vector>

#include "velmora_backend/api/best.hpp"
#include "velmora_backend/api/cars.hpp"
#include "velmora_backend/api/data_interface/body.hpp"
#include "velmora_backend/api/data_interface/data_interface.hpp"
#include "velmora_backend/api/data_interface/doc.hpp"
#include "velmora_backend/api/doc_components.hpp"
#include "velmora_backend/api/driver.hpp"
#include "velmora_backend/api/events.hpp"
#include "velmora_backend/api/http.hpp"
#include "velmora_backend/api/route.hpp"
#include "velmora_backend/api/season.hpp"
#include "velmora_backend/api/tracks.hpp"
#include "velmora_backend/api/tv.hpp"
#include "velmora_db/entity/cars.hpp"
#include "velmora_db/entity/drivers.hpp"
#include "velmora_db/entity/events.hpp"
#include "velmora_db/entity/seasons.hpp"

namespace api {
namespace {

namespace web = platform::http;
namespace openapi = platform::openapi;
using web::Method;

// Knows only the methods the table uses; a route with another one makes `http_router` throw before
// it returns, so a new method needs its case here first.
std::string_view method_name(Method method) {
  switch (method) {
    case Method::get:
      return "get";
    case Method::post:
      return "post";
    default:
      throw std::invalid_argument("no route uses this method");
  }
}

// POST "/api/v2/events": the body is decoded before the intake runs; a body
// that does not decode or fit is refused with its status and reason.
web::Handler data_interface_handler(AppState state) {
  // The coroutine reaches `state` through this closure, not through a copy in its own frame, so
  // the handler has to outlive the answer it is producing.
  return [state = std::move(state)](web::RequestContext& context) -> Answer {
    auto decoded = data_interface::decode_wrapper(context.request.body());
    if (auto* refusal = std::get_if<data_interface::BodyRefusal>(&decoded)) {
      co_return web::text_response(static_cast<web::Status>(refusal->status), std::move(refusal->text));
    }
    co_return co_await data_interface::post(state, std::move(std::get<data_interface::Wrapper>(decoded)));
  };
}

// The routes in the order in which they are registered (and their
// operations enter the document).
std::vector<Route> routes(const AppState& state) {
  // Only the intake takes this policy, with a limit of 2 * 1024 * 1024 = 2097152 bytes; the other
  // entries leave out the fifth field and get the default of Route.
  const web::BodyPolicy json_body{.require_json = true, .max_body = kMaxBody};
  std::vector<Route> list;
  // Shares its path with the next entry; the method alone tells the two apart.
  list.push_back(
      {Method::post, "/api/v2/events", data_interface_handler(state), data_interface::post_doc(), json_body});
  list.push_back({Method::get, "/api/v2/events", query_handler(state, events::get_event), events::get_event_doc()});
  list.push_back(
      {Method::get, "/api/v3/event", query_handler(state, events::get_event_v3), events::get_event_v3_doc()});
  list.push_back(
      {Method::get, "/api/v4/event", query_handler(state, events::get_event_v4), events::get_event_v4_doc()});
  // The placeholder must be spelled {id}, since `path_id_handler` looks the segment up under that
  // name.
  list.push_back({Method::get, "/api/v3/event/{id}/standings", path_id_handler(state, events::get_event_standings),
                  events::get_event_standings_doc()});
  list.push_back({Method::get, "/api/v2/tv_data", plain_handler(state, tv::tv_data), tv::tv_data_doc()});
  list.push_back(
      {Method::get, "/api/v2/track_best", query_handler(state, best::get_track_best), best::get_track_best_doc()});
  list.push_back(
      {Method::get, "/api/v2/driver_best", query_handler(state, best::get_driver_best), best::get_driver_best_doc()});
  list.push_back({Method::get, "/api/v2/lap", query_handler(state, http::api_get_lap), http::api_get_lap_doc()});
  list.push_back(
      {Method::get, "/api/v2/event_best", query_handler(state, best::get_event_best), best::get_event_best_doc()});
  list.push_back({Method::get, "/api/v2/track", query_handler(state, tracks::get_track), tracks::get_track_doc()});
  list.push_back({Method::get, "/api/v2/tracks", plain_handler(state, tracks::get_tracks), tracks::get_tracks_doc()});
  list.push_back({Method::get, "/api/v2/laps", query_handler(state, http::api_get_laps), http::api_get_laps_doc()});
  list.push_back({Method::get, "/api/v2/drivers", plain_handler(state, driver::get_all), driver::get_all_doc()});
  list.push_back({Method::get, "/api/v2/season", query_handler(state, season::get_season), season::get_season_doc()});
  // Needs the form-style decoding because `driver` may repeat: driver=4&driver=7 becomes the list
  // 4, 7, whereas the ordinary decoding refuses a repeated key.
  list.push_back({Method::get, "/api/v2/season/standings", form_query_handler(state, season::get_standings),
                  season::get_standings_doc()});
  list.push_back({Method::get, "/api/v1/car", query_handler(state, cars::get_car), cars::get_car_doc()});
  return list;
}

// Enters a record of the data model as a component of its own.
template <class Model>
void add_record(openapi::Document& document) {
  using Component = openapi::Component<Model>;
  document.add_schema(Component::name(), Component::schema());
}

}  // namespace

openapi::Document document_frame() {
  // The constants are string views, hence the explicit strings; `kLicense` fills both fields of
  // the license.
  openapi::Document document(openapi::Info{.title = std::string(kTitle),
                                           .description = std::string(kDescription),
                                           .contact = openapi::Contact{std::string(kContactName)},
                                           .license = openapi::License{std::string(kLicense), std::string(kLicense)},
                                           .version = std::string(kVersion)});
  namespace entity = velmora_db::entity;
  add_record<entity::seasons::Model>(document);
  add_record<entity::events::Model>(document);
  add_record<entity::drivers::Model>(document);
  add_record<entity::cars::Model>(document);
  return document;
}

RouterAndDocument http_router(AppState state) {
  RouterAndDocument built{web::Router{}, document_frame()};
  // The table is a temporary that lives until the loop ends, so its entries can be emptied by
  // moves.
  for (Route& route : routes(state)) {
    built.document.add_operation(route.path, method_name(route.method), std::move(route.doc.operation));
    built.document.add_schemas(route.doc.schemas);
    // Comes last because it moves the path out: done before `add_operation`, the operation could
    // be entered under an emptied path.
    built.router.add(route.method, std::move(route.path), std::move(route.handler), route.body);
  }
  return built;
}

}  // namespace api

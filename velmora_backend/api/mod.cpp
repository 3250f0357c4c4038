#include "velmora_backend/api/mod.hpp"

#include "velmora_backend/api/data_interface.hpp"
#include "velmora_backend/api/data_interface_body.hpp"
#include "velmora_backend/api/data_interface_doc.hpp"
#include "velmora_db/entity/cars.hpp"
#include "velmora_db/entity/drivers.hpp"
#include "velmora_db/entity/events.hpp"
#include "velmora_db/entity/seasons.hpp"

namespace api {
namespace {

namespace asio = boost::asio;
namespace http = platform::http;
namespace openapi = platform::openapi;

// The router and the document under construction.
struct Registration {
  http::Router router;
  openapi::Document document;

  // Adds a route together with its operation (`Path` is the operation type of
  // the handler) and the component schemas the operation refers to.
  template <typename Path>
  void route(http::Method method, std::string path, http::Handler handler, http::BodyPolicy body = {}) {
    document.add_operation(path, method_name(method), Path::operation());
    document.add_schemas(Path::schemas());
    router.add(method, std::move(path), std::move(handler), body);
  }

  static std::string_view method_name(http::Method method) {
    switch (method) {
      case http::Method::get:
        return "get";
      case http::Method::post:
        return "post";
      case http::Method::put:
        return "put";
      case http::Method::delete_:
        return "delete";
      default:
        throw std::invalid_argument("no route uses this method");
    }
  }
};

// POST "/api/v2/events": the timing client's events.
http::Handler data_interface_handler(AppState state) {
  return [state = std::move(state)](http::RequestContext& context) -> asio::awaitable<http::Response> {
    auto decoded = data_interface::decode_wrapper(context.request.body());
    if (auto* refusal = std::get_if<data_interface::BodyRefusal>(&decoded)) {
      co_return http::text_response(static_cast<http::Status>(refusal->status), std::move(refusal->text));
    }
    co_return co_await data_interface::post(state, std::move(std::get<data_interface::Wrapper>(decoded)));
  };
}

}  // namespace

openapi::Document document_frame() {
  openapi::Document document(openapi::Info{.title = std::string(kTitle),
                                           .description = std::string(kDescription),
                                           .contact = openapi::Contact{std::string(kContactName)},
                                           .license = openapi::License{std::string(kLicense), std::string(kLicense)},
                                           .version = std::string(kVersion)});
  namespace entity = velmora_db::entity;
  document.add_schema(std::string(entity::seasons::schema_name), entity::seasons::schema());
  document.add_schema(std::string(entity::events::schema_name), entity::events::schema());
  document.add_schema(std::string(entity::drivers::schema_name), entity::drivers::schema());
  document.add_schema(std::string(entity::cars::schema_name), entity::cars::schema());
  return document;
}

RouterAndDocument http_router(AppState state) {
  Registration registration{http::Router{}, document_frame()};
  registration.route<data_interface::path_post>(http::Method::post, "/api/v2/events", data_interface_handler(state),
                                                http::BodyPolicy{.require_json = true, .max_body = kMaxBody});
  return {std::move(registration.router), std::move(registration.document)};
}

}  // namespace api

#include "velmora_backend/startup.hpp"

#include <malloc.h>

#include <algorithm>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/beast/http/field.hpp>
#include <boost/system/system_error.hpp>
#include <charconv>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/dotenv/dotenv.hpp"
#include "platform/openapi/swagger_ui.hpp"
#include "platform/runtime/open_files.hpp"
#include "platform/socketio/socketio.hpp"
#include "velmora_backend/api/mod.hpp"
#include "velmora_backend/settings.hpp"
#include "velmora_db/entity/registry.hpp"
#include "velmora_db/migration/migrator.hpp"
#include "velmora_db/orm/schema.hpp"

namespace startup {
namespace {

namespace asio = boost::asio;
namespace http = platform::http;
using asio::ip::tcp;

// Not open yet when the open-file limit is checked, but counted among the
// descriptors the server keeps.
constexpr std::size_t kFirstDatabaseConnection = 1;

// "[v6]:port" or "v4:port" as an endpoint.
tcp::endpoint parse_address(std::string_view text) {
  const auto colon = text.rfind(':');
  if (colon == std::string_view::npos) throw StartupFailure::generic("invalid socket address syntax");
  std::string_view host = text.substr(0, colon);
  const std::string_view port_text = text.substr(colon + 1);
  if (host.starts_with('[') && host.ends_with(']')) host = host.substr(1, host.size() - 2);
  unsigned short port = 0;
  auto [end, error] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
  boost::system::error_code ec;
  auto address = asio::ip::make_address(std::string(host), ec);
  if (error != std::errc{} || end != port_text.data() + port_text.size() || ec) {
    throw StartupFailure::generic("invalid socket address syntax");
  }
  return {address, port};
}

http::Response asset_response(const platform::openapi::Asset& asset) {
  http::Response response{http::Status::ok, 11};
  response.set(boost::beast::http::field::content_type, asset.content_type);
  response.body() = std::string(asset.body);
  response.prepare_payload();
  return response;
}

}  // namespace

std::size_t least_open_file_limit(std::size_t open_now) { return open_now + kDescriptorReserve + kFewestConnections; }

ConnectionPlan plan_connections(std::size_t open_file_limit, std::size_t open_now) {
  const std::size_t kept = open_now + kDescriptorReserve;
  ConnectionPlan plan;
  auto& [per_address, total] = plan.connections;
  total = std::max(open_file_limit > kept ? open_file_limit - kept : 0, kFewestConnections);
  per_address = std::min(total / 4 * 3, kConnectionsPerAddress);
  auto& hub = plan.hub;
  hub.connections_per_address = per_address - per_address / kLeftBesideSessions;
  hub.connections_total = total - total / kLeftBesideSessions;
  hub.sessions_per_address = std::min(hub.sessions_per_address, hub.connections_per_address);
  hub.sessions_total = std::min(hub.sessions_total, hub.connections_total);
  hub.waiting_per_address = std::min(hub.waiting_per_address, hub.sessions_per_address);
  hub.waiting_total = std::min(hub.waiting_total, hub.sessions_total);
  return plan;
}

http::Router documentation_router(std::shared_ptr<const platform::openapi::Document> document) {
  http::Router router;
  auto json = std::make_shared<const std::string>(document->serialize());
  router.add(
      http::Method::get, std::string(kDocumentPath),
      [json](http::RequestContext&) -> asio::awaitable<http::Response> { co_return http::json_response(*json); });

  auto ui = std::make_shared<const platform::openapi::SwaggerUi>(std::string(kDocumentationPage), kDocumentPath);
  auto index = [ui](http::RequestContext&) -> asio::awaitable<http::Response> {
    co_return asset_response(ui->index());
  };
  router.add(http::Method::get, std::string(kDocumentationPage), index);
  router.add(http::Method::get, std::string(kDocumentationPage) + "/", index);
  router.add(http::Method::get, std::string(kDocumentationPage) + "/{file}",
             [ui](http::RequestContext& context) -> asio::awaitable<http::Response> {
               auto asset = ui->file(context.path_params.at("file"));
               if (!asset) co_return http::bare_response(http::Status::not_found);
               co_return asset_response(*asset);
             });
  return router;
}

asio::awaitable<std::unique_ptr<Running>> start(platform::runtime::EventLoops& loops, Options options) {
  std::ostream& out = *options.out;
  std::ostream& err = *options.err;

  // Below the least limit the server would start only to fail its first
  // clients: it says so instead, before doing anything else.
  const std::size_t open_file_limit = platform::runtime::raise_open_file_limit();
  const std::size_t least = least_open_file_limit(platform::runtime::open_descriptors() + kFirstDatabaseConnection);
  if (open_file_limit < least) {
    throw StartupFailure::generic(
        "the open-file limit is " + std::to_string(open_file_limit) + ", and the server needs at least " +
        std::to_string(least) +
        " (raise it with `ulimit -n`, a unit's LimitNOFILE= or a container's --ulimit nofile=)");
  }
  velmora_db::entity::register_all();
  if (options.load_dotenv) platform::dotenv::load();
  const DatabaseSettings settings = DatabaseSettings::from_environment();
  out << kConnectionLine << settings.printed_url() << std::endl;

  std::shared_ptr<platform::pg::Pool> db;
  try {
    db = co_await platform::pg::Pool::open(settings.url());
  } catch (const std::exception& e) {
    throw StartupFailure::generic(describe(e));
  }

  try {
    co_await velmora_db::orm::sync_schema(*db, velmora_db::orm::global_registry(), kEntityPattern);
  } catch (const std::exception& e) {
    throw StartupFailure::generic(describe(e));
  }

  std::optional<std::string> migration_error;
  try {
    migration_error = (co_await velmora_db::migration::Migrator::up(*db)).error;
  } catch (const std::exception& e) {
    migration_error = e.what();
  }
  if (migration_error) {
    err << kMigrationFailure << *migration_error << std::endl;
  } else {
    out << kMigrationSuccess << std::endl;
  }

  const ConnectionPlan plan = plan_connections(open_file_limit, platform::runtime::open_descriptors());
  auto hub = platform::socketio::Hub::create(loops, plan.hub);
  AppState state = co_await load_app_state(db, hub);

  auto [router, document] = api::http_router(state);
  auto shared_document = std::make_shared<platform::openapi::Document>(std::move(document));
  router.merge(documentation_router(shared_document));

  const tcp::endpoint endpoint = parse_address(options.listen_address);
  out << kListeningLine << options.listen_address << std::endl;
  auto server = std::make_unique<http::Server>(loops, std::move(router), hub->layer(),
                                               http::ServerOptions{.connections = plan.connections});
  try {
    server->listen(endpoint);
  } catch (const boost::system::system_error& e) {
    throw StartupFailure::generic(e.code().message());
  }
  co_return std::make_unique<Running>(Running{std::move(state), std::move(shared_document), std::move(server)});
}

void keep_freed_memory() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Large blocks come from the heaps (32 MB is the largest bound the
    // allocator itself would move to), and the heaps are not trimmed as
    // blocks are freed.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    // Instead, what is free goes back to the kernel every few seconds, holes
    // inside the heaps included.
    std::thread([] {
      for (;;) {
        std::this_thread::sleep_for(kReturnFreedMemoryEvery);
        malloc_trim(0);
      }
    }).detach();
  });
}

int run_program(Options options) {
  keep_freed_memory();
  std::ostream& err = *options.err;
  std::unique_ptr<platform::runtime::EventLoops> loops;
  try {
    loops = std::make_unique<platform::runtime::EventLoops>(std::max(1u, std::thread::hardware_concurrency()));
  } catch (const std::exception& e) {
    err << kRuntimeFailure << ": " << e.what() << std::endl;
    return 1;
  }

  int status = 0;
  std::unique_ptr<Running> running;
  asio::co_spawn(loops->primary(), start(*loops, options),
                 [&](std::exception_ptr failure, std::unique_ptr<Running> started) {
                   if (!failure) {
                     running = std::move(started);
                     return;
                   }
                   try {
                     std::rethrow_exception(failure);
                   } catch (const StartupFailure& e) {
                     err << e.what() << std::endl;
                   } catch (const std::exception& e) {
                     err << kFailurePrefix << describe(e) << std::endl;
                   }
                   status = 1;
                   loops->stop();
                 });
  try {
    loops->run();
  } catch (const std::system_error& e) {
    err << kRuntimeFailure << ": " << e.what() << std::endl;
    return 1;
  }
  running.reset();
  return status;
}

}  // namespace startup

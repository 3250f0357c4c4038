// The start-up sequence of the server: settings, database, schema, state,
// router, listener. The program runs it on the fixed address; tests run it
// in-process on another address.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <iostream>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>

#include "platform/http/http.hpp"
#include "platform/openapi/openapi.hpp"
#include "platform/socketio/socketio.hpp"
#include "velmora_backend/app_state.hpp"
#include "velmora_backend/failure.hpp"

namespace startup {

inline constexpr std::string_view kListenAddress = "[::]:3000";
inline constexpr std::string_view kDocumentPath = "/api/openapi.json";
inline constexpr std::string_view kDocumentationPage = "/api/swagger-ui";
// Selects the entities to synchronise: none of the data model's, which are
// registered under velmora_db::entity::, so the step only reads the schema.
inline constexpr std::string_view kEntityPattern = "velmora-backend::entity::*";

inline constexpr std::string_view kRuntimeFailure = "Failed building the Runtime";
inline constexpr std::string_view kConnectionLine = "Database connection string: ";
inline constexpr std::string_view kMigrationSuccess = "Database migration successful";
inline constexpr std::string_view kMigrationFailure = "Error during database migration: ";
inline constexpr std::string_view kListeningLine = "Listening on ";

struct Options {
  // "[v6-address]:port" or "v4-address:port".
  std::string listen_address{kListenAddress};
  std::ostream* out = &std::cout;
  std::ostream* err = &std::cerr;
  // Whether to read a .env file from the working folder upward first.
  bool load_dotenv = true;
};

// How the process's descriptors are shared out. It keeps for itself those
// it holds when it starts serving (the standard streams, the event loops'
// own, the first database connection) and kDescriptorReserve more, which
// connections never take: the other nine connections of the database pool,
// what opening one takes for a moment (a name lookup's socket, the password
// file, certificates), the listening socket and the spare descriptor that
// lets it close connections when it has none left, with room to spare for
// what libpq or the C library open on their own. The rest is for the
// clients' connections, of which one peer address may hold three quarters,
// and kConnectionsPerAddress at most: three for each of the hub's 10,000
// sessions per address, as a long-polling page holds its wait and a post at
// once and opens its WebSocket beside them, with room to spare. The hub's
// sessions may count on all but a sixteenth of those connections, per
// address and in all (see socketio::Options): the rest is left for what no
// session accounts for, such as handshakes about to be refused and requests
// to the read API, so that they never take the connections of the pages
// admitted.
inline constexpr std::size_t kDescriptorReserve = 64;
inline constexpr std::size_t kConnectionsPerAddress = 32'000;
inline constexpr std::size_t kLeftBesideSessions = 16;  // one part in this many

// The least open-file limit to serve with, when `open_now` descriptors are
// open: what the server keeps, and kFewestConnections for the clients.
inline constexpr std::size_t kFewestConnections = 16;
std::size_t least_open_file_limit(std::size_t open_now);

struct ConnectionPlan {
  platform::http::ConnectionCount::Limits connections;
  platform::socketio::Options hub;
};
ConnectionPlan plan_connections(std::size_t open_file_limit, std::size_t open_now);

// A server that has started and is serving.
struct Running {
  AppState state;
  std::shared_ptr<platform::openapi::Document> document;
  std::unique_ptr<platform::http::Server> server;  // destroy before the event loops
};

// The router of the documentation page: GET "/api/openapi.json" (the
// document as JSON) and the page at "/api/swagger-ui" with its files below it.
platform::http::Router documentation_router(std::shared_ptr<const platform::openapi::Document> document);

// Runs the start-up sequence on the primary of `loops` (which the caller
// runs) and returns once the listener is bound. Writes the start-up lines to
// options.out / options.err. Throws StartupFailure with the line to write when a
// step fails that ends the start-up.
boost::asio::awaitable<std::unique_ptr<Running>> start(platform::runtime::EventLoops& loops, Options options);

// Keeps memory that the process frees for its next use instead of handing it
// back to the kernel at once. A read of a season's laps allocates some 10 MB;
// given back after every request and faulted in again on the next one, that
// cost about two thirds of such a request's time. What is free goes back
// every kReturnFreedMemoryEvery instead (a thread of its own does it), so the
// program's size follows its load rather than the highest peak it has seen.
// Called before any other thread starts; later calls do nothing.
inline constexpr std::chrono::seconds kReturnFreedMemoryEvery{5};
void keep_freed_memory();

// The whole program: builds the runtime (a pool of worker threads), starts and
// serves until the process is killed. Returns the exit status (1 after a
// failure, whose line it has written).
int run_program(Options options = {});

}  // namespace startup

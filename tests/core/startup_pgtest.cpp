// The start-up sequence in-process against the throwaway cluster: its output
// lines, its failures, the initial state and the routing defaults.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/json/parse.hpp>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include "tests/support/postgres.hpp"
#include "tests/support/run.hpp"
#include "velmora_backend/startup.hpp"

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using asio::ip::tcp;

namespace {

// Reads the file byte for byte, line ends included. A file that cannot be opened yields an empty
// string rather than an error.
std::string repo_file(const std::string& relative) {
  std::ifstream file(std::string(VELMORA_SOURCE_DIR) + "/" + relative);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// A fresh database, made the one the PG* variables name.
std::string use_fresh_database() {
  const std::string url = test_support::fresh_database_url();
  // Takes what follows the last slash, so the URL must end in the database name: one ending in
  // /abc gives abc.
  const std::string name = url.substr(url.rfind('/') + 1);
  // The environment belongs to the whole process, so these settings also reach the programs a test
  // starts. PGPASSWORD is dropped with them, which keeps one test's password from reaching the
  // next.
  test_support::export_pg_environment(name);
  ::unsetenv("PGPASSWORD");
  return url;
}

// Runs statements (several separated by ';') on the database at `url`.
void sql(const std::string& url, const std::string& text) {
  // The coroutine reaches url and text through the closure, a temporary that lives until the end
  // of this statement. That is sound as long as run drives the coroutine to its end before it
  // returns.
  test_support::run([&]() -> asio::awaitable<void> {
    auto pool = co_await platform::pg::Pool::open(url);
    auto lease = co_await pool->acquire();
    co_await lease->simple(text);
  }());
}

// A database in its first form with tracks 1..n_tracks.
std::string bootstrapped_database(int tracks) {
  std::string url = use_fresh_database();
  sql(url, repo_file("db/bootstrap.sql"));
  // The ids are given explicitly, so a test can count on a track 1. With 0 tracks the loop does
  // not run and the table stays empty, which is the state the start-up refuses.
  for (int id = 1; id <= tracks; ++id) {
    sql(url, "INSERT INTO tracks (id, name) VALUES (" + std::to_string(id) + ", 'Track " + std::to_string(id) + "')");
  }
  return url;
}

// The server started in-process on a loopback port, with its output captured.
struct Started {
  // Members are destroyed in reverse order, so the loops and both streams outlive the running
  // server, which was started with references to them.
  platform::runtime::EventLoops loops{4};
  std::ostringstream out, err;
  std::unique_ptr<startup::Running> running;
  std::string failure;  // the failure line when the start-up ended

  // Blocks until the start-up has either succeeded or failed: afterwards running is set and
  // failure is empty, or the reverse. Port 0 lets the system choose a free port, so servers of
  // different tests do not collide.
  explicit Started(std::string address = "127.0.0.1:0") {
    loops.start();
    // load_dotenv is off so that the settings come from the PG* variables the test has exported,
    // whatever .env file lies in the working directory.
    startup::Options options{.listen_address = std::move(address), .out = &out, .err = &err, .load_dotenv = false};
    // The coroutine runs on a loop thread while this thread waits. use_future carries an exception
    // thrown there over to get(), which throws it again here, where the catch turns a
    // StartupFailure into the failure text.
    auto future = asio::co_spawn(loops.primary(), startup::start(loops, options), asio::use_future);
    try {
      running = future.get();
    } catch (const startup::StartupFailure& e) {
      failure = e.what();
    }
  }
  ~Started() {
    // The order matters: the server stops first, then the loops are stopped and their threads
    // joined, and the server object goes last, when no loop thread can still be using it. After a
    // failed start-up running is null and just the loops are wound down.
    if (running) running->server->stop();
    loops.stop();
    loops.join();
    running.reset();
  }

  // Asks the socket for the port it was really given, since the configured address says 0. It
  // needs a started server, which is why tests assert an empty failure before they send requests.
  unsigned short port() const { return running->server->local_endpoint().port(); }

  // Sends one HTTP/1.1 request over a connection of its own and blocks until the answer is
  // complete. No state passes from one call to the next, and a connection or read error leaves as
  // an exception that fails the test.
  http::response<http::string_body> request(http::verb method, std::string target, std::string body = {},
                                            std::string content_type = {}) {
    asio::io_context client;
    tcp::socket socket(client);
    socket.connect({asio::ip::make_address("127.0.0.1"), port()});
    http::request<http::string_body> req{method, target, 11};
    req.set(http::field::host, "localhost");
    if (!content_type.empty()) req.set(http::field::content_type, content_type);
    req.body() = std::move(body);
    // Derives the Content-Length from the body, so it has to come after the body is set.
    req.prepare_payload();
    http::write(socket, req);
    beast::flat_buffer buffer;
    http::response_parser<http::string_body> parser;
    // The header may still announce the length GET would have; without the skip, the read would
    // wait for bytes that do not come.
    parser.skip(method == http::verb::head);  // an answer to HEAD has no body
    http::read(socket, buffer, parser);
    return parser.release();
  }
};

}  // namespace

// A failed migration does not end the start-up: it is reported on the error stream and the
// sequence goes on to load the initial state. That query fails on the missing tables, and this
// second failure is what ends it.
TEST(Startup, EmptyDatabaseFailsMigrationThenInitialLoad) {
  use_fresh_database();
  Started server;
  EXPECT_TRUE(server.out.str().starts_with("Database connection string: postgres://postgres@127.0.0.1:"));
  EXPECT_TRUE(server.err.str().starts_with("Error during database migration: ")) << server.err.str();
  EXPECT_TRUE(server.failure.starts_with("DB Query should not fail: ")) << server.failure;
  const std::string out = server.out.str();
  // One line means that the connection string was printed, but neither the migration's success nor
  // the listening line.
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1);
}

// The tables exist here, so the migration succeeds and the initial load gets as far as finding no
// track.
TEST(Startup, EmptyTracksTableEndsStartup) {
  bootstrapped_database(0);
  Started server;
  EXPECT_EQ(server.failure, "There should be a track available");
  EXPECT_NE(server.out.str().find("Database migration successful\n"), std::string::npos);
}

// Port 1 stands for a server that does not answer. The password is set just to prove that it stays
// out of the output, and is removed again before the checks.
TEST(Startup, UnreachableDatabaseEndsAfterTheConnectionLine) {
  use_fresh_database();
  ::setenv("PGPORT", "1", 1);
  ::setenv("PGPASSWORD", "top-secret", 1);
  Started server;
  ::unsetenv("PGPASSWORD");
  EXPECT_TRUE(server.failure.starts_with("Error: ")) << server.failure;
  EXPECT_EQ(server.out.str().find("top-secret"), std::string::npos);
  EXPECT_TRUE(server.out.str().ends_with("@127.0.0.1:1/" + std::string(std::getenv("PGDATABASE")) + "\n"))
      << server.out.str();
  // An empty error stream shows that the sequence ended at the connection, before a migration was
  // tried and could report its own error.
  EXPECT_TRUE(server.err.str().empty());
}

// Compares the output as a whole, so an extra line or a changed order fails too. The listening
// line repeats the configured address, hence port 0 and not the port the system chose.
TEST(Startup, NormalStartWritesThreeLines) {
  bootstrapped_database(2);
  Started server;
  ASSERT_EQ(server.failure, "");
  const std::string database = std::getenv("PGDATABASE");
  EXPECT_EQ(server.out.str(),
            "Database connection string: postgres://postgres@127.0.0.1:" + std::string(std::getenv("PGPORT")) + "/" +
                database + "\nDatabase migration successful\nListening on 127.0.0.1:0\n");
  EXPECT_EQ(server.err.str(), "");
}

TEST(Startup, PortTakenEndsAfterTheListeningLine) {
  bootstrapped_database(1);
  asio::io_context io;
  // Binds and listens on a free port and holds it until the test ends, so the server's own bind to
  // the same address must fail.
  tcp::acceptor taken(io, {asio::ip::make_address("127.0.0.1"), 0});
  const std::string address = "127.0.0.1:" + std::to_string(taken.local_endpoint().port());
  Started server(address);
  EXPECT_EQ(server.failure, "Error: Address already in use");
  // The listening line is written before the port is bound, so its presence does not prove that
  // the server accepts connections; ask_program has to allow for that.
  EXPECT_TRUE(server.out.str().ends_with("Listening on " + address + "\n"));
}

TEST(Startup, RoutingDefaultsAndTheDocument) {
  bootstrapped_database(1);
  Started server;
  ASSERT_EQ(server.failure, "");

  auto missing = server.request(http::verb::get, "/api/v2/nothing");
  EXPECT_EQ(missing.result_int(), 404);
  EXPECT_EQ(missing.body(), "");
  // The path is known but the method is not served, so the answer is 405 with an Allow header,
  // unlike the 404 for an unknown path.
  for (auto method : {http::verb::put, http::verb::delete_, http::verb::options}) {
    auto refused = server.request(method, "/api/v2/events");
    EXPECT_EQ(refused.result_int(), 405) << method;
    EXPECT_EQ(std::string(refused[http::field::allow]), "GET, HEAD, POST") << method;
  }

  // The body is well-formed JSON, so the refusal comes from the content type alone, before the
  // members of the body are judged.
  auto refused = server.request(http::verb::post, "/api/v2/events", "{}", "text/plain");
  EXPECT_EQ(refused.result_int(), 415);
  EXPECT_EQ(refused.body(), "Expected request with `Content-Type: application/json`");

  auto document = server.request(http::verb::get, "/api/openapi.json");
  EXPECT_EQ(document.result_int(), 200);
  EXPECT_EQ(document[http::field::content_type], "application/json");
  auto json = boost::json::parse(document.body()).as_object();
  EXPECT_EQ(json.at("openapi"), "3.1.0");
  EXPECT_EQ(json.at("info").at("title"), "velmora-backend");
  EXPECT_EQ(json.at("info").at("version"), "0.15.6");
  EXPECT_TRUE(json.at("paths").at("/api/v2/events").as_object().contains("post"));
  // Clients refer to these schemas by name, so a renamed schema changes the published document
  // even if its content stays the same.
  for (auto name : {"entity.seasons.Season", "entity.events.Event", "entity.drivers.Driver", "Model"}) {
    EXPECT_TRUE(json.at("components").at("schemas").as_object().contains(name)) << name;
  }

  auto page = server.request(http::verb::get, "/api/swagger-ui");
  EXPECT_EQ(page.result_int(), 200);
  EXPECT_TRUE(page[http::field::content_type].starts_with("text/html"));
  auto initializer = server.request(http::verb::get, "/api/swagger-ui/swagger-initializer.js");
  EXPECT_NE(initializer.body().find("/api/openapi.json"), std::string::npos);
  EXPECT_EQ(server.request(http::verb::get, "/api/swagger-ui/nothing.js").result_int(), 404);
  // HEAD on the document and the page: what GET answers, without the body.
  for (auto target : {"/api/openapi.json", "/api/swagger-ui", "/api/swagger-ui/index.css", "/api/swagger-ui/x.js"}) {
    // HEAD is compared with what GET answers at that moment, not with fixed values, so the loop
    // holds for whatever status, type and length each target has.
    auto get = server.request(http::verb::get, target);
    auto head = server.request(http::verb::head, target);
    EXPECT_EQ(head.result_int(), get.result_int()) << target;
    EXPECT_EQ(std::string(head[http::field::content_type]), get[http::field::content_type]) << target;
    EXPECT_EQ(std::string(head[http::field::content_length]), get[http::field::content_length]) << target;
  }

  // Requests no route matches reach the Socket.IO layer: an Engine.IO handshake.
  auto handshake = server.request(http::verb::get, "/socket.io/?EIO=4&transport=polling");
  EXPECT_EQ(handshake.result_int(), 200);
  // In the Engine.IO protocol the leading 0 marks an open packet, whose JSON carries the new
  // session's id.
  EXPECT_TRUE(handshake.body().starts_with("0{\"sid\":")) << handshake.body();
  // A GET there opens a session; HEAD, which must change nothing, is refused
  // as any other handshake method is.
  auto head = server.request(http::verb::head, "/socket.io/?EIO=4&transport=polling");
  EXPECT_EQ(head.result_int(), 400);
  EXPECT_EQ(std::string(head[http::field::content_type]), "application/json");
}

namespace {

// What a run of the program left behind. From run_program, status is the exit code, or -1 when
// there was no normal exit; ask_program does not collect it and puts 0 there.
struct ProgramRun {
  int status;
  std::string out, err;
};

// A file that does not exist yet reads as empty, which ask_program relies on while it polls for
// output the shell may not have created.
std::string file_text(const std::filesystem::path& path) {
  std::ifstream file(path);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The shell command that runs the server program in `dir`, under an
// open-file limit (soft and hard) when one is given, for at most `seconds`.
std::string program_command(const std::filesystem::path& dir, std::optional<std::size_t> open_file_limit, int seconds) {
  // The && keeps the program from starting at all if the shell cannot set the limit, so a run
  // never goes ahead under a different one.
  const std::string limit = open_file_limit ? "ulimit -n " + std::to_string(*open_file_limit) + " && " : "";
  // exec replaces the shell with timeout, so the process id noted for a background run is that of
  // timeout, which passes a termination signal on to the server. Paths are in single quotes
  // because callers wrap the whole command in double quotes. The redirections come after the cd,
  // so out and err land in the run's folder.
  return "cd '" + dir.string() + "' && " + limit + "exec timeout " + std::to_string(seconds) + " '" + VELMORA_PROGRAM +
         "' >out 2>err";
}

// Runs the server program in a fresh folder holding `dotenv` as its .env
// file (none when empty) with the current environment.
ProgramRun run_program(const std::string& dotenv = {}, std::optional<std::size_t> open_file_limit = {}) {
  // mkdtemp writes the folder's unique name over the X characters, so the pattern has to be a
  // writable array and not a pointer to a literal.
  char pattern[] = "/tmp/velmora-program-XXXXXX";
  const std::filesystem::path dir = ::mkdtemp(pattern);
  // The temporary stream is closed at the end of this statement, so the file is complete on disk
  // before the program starts.
  if (!dotenv.empty()) std::ofstream(dir / ".env") << dotenv;
  // Waits for the program to end. One that goes on serving is stopped by timeout after 60 seconds
  // and yields 124, timeout's own code, so a test that expects 1 fails instead of hanging.
  const int status = std::system(("sh -c \"" + program_command(dir, open_file_limit, 60) + "\"").c_str());
  ProgramRun run{WIFEXITED(status) ? WEXITSTATUS(status) : -1, file_text(dir / "out"), file_text(dir / "err")};
  std::filesystem::remove_all(dir);
  return run;
}

// Starts the server program under `open_file_limit`, asks it for `target` on
// its port once it listens, stops it and gives back the answer's status (0
// when none came) with what the program wrote.
std::pair<int, ProgramRun> ask_program(std::size_t open_file_limit, const std::string& target) {
  char pattern[] = "/tmp/velmora-program-XXXXXX";
  const std::filesystem::path dir = ::mkdtemp(pattern);
  // The trailing & lets the call return while the server runs, and $! is the id of that background
  // process, kept in a file for the kill below.
  std::system(
      ("sh -c \"" + program_command(dir, open_file_limit, 30) + "\" & echo $! >'" + dir.string() + "/pid'").c_str());
  int status = 0;
  // 200 attempts with a pause of 50 ms make about 10 seconds of waiting, well within the 30
  // seconds after which timeout ends the server. The loop also ends on the first answer, whatever
  // its status.
  for (int attempt = 0; attempt < 200 && status == 0; ++attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The listening line comes before the bind, so a connection may still be refused after it was
    // seen. The catch below then leaves status at 0 and the next attempt tries again.
    if (file_text(dir / "out").find(startup::kListeningLine) == std::string::npos) continue;
    try {
      asio::io_context client;
      tcp::socket socket(client);
      // The program is started without a listen address and is expected on port 3000, so that port
      // must be free on the machine that runs the test.
      socket.connect({asio::ip::make_address("127.0.0.1"), 3000});
      http::request<http::string_body> request{http::verb::get, target, 11};
      request.set(http::field::host, "localhost");
      http::write(socket, request);
      beast::flat_buffer buffer;
      http::response<http::string_body> response;
      http::read(socket, buffer, response);
      status = response.result_int();
    } catch (const std::exception&) {
      // not listening yet
    }
  }
  // The pause gives the server a second to end and write its last output before the files are read
  // and the folder is removed.
  std::system(("kill $(cat '" + dir.string() + "/pid') 2>/dev/null; sleep 1").c_str());
  ProgramRun run{0, file_text(dir / "out"), file_text(dir / "err")};
  std::filesystem::remove_all(dir);
  return {status, run};
}

}  // namespace

// Runs the real program twice, once failing on the empty tracks table and once on the connection,
// and checks the exit status and both streams. Unlike Started, this covers how a failure becomes
// the process's status and error text.
TEST(Program, FailuresEndWithStatusOneAndNeverShowThePassword) {
  bootstrapped_database(0);
  const std::string database = std::getenv("PGDATABASE");
  const std::string port = std::getenv("PGPORT");
  ::setenv("PGPASSWORD", "hunter2", 1);

  // The password is set although this run does not show it: the exact comparisons below would
  // catch it in either stream.
  auto no_track = run_program();
  EXPECT_EQ(no_track.status, 1);
  EXPECT_EQ(no_track.out, "Database connection string: postgres://postgres@127.0.0.1:" + port + "/" + database +
                              "\nDatabase migration successful\n");
  EXPECT_EQ(no_track.err, "There should be a track available\n");

  // The environment wins over .env; .env fills in what the environment lacks.
  ::setenv("PGPORT", "1", 1);
  ::unsetenv("PGDATABASE");
  // The .env file offers the working port and a database name. The run shows port 1 from the
  // environment and from_dotenv from the file, so each value is settled on its own and not file
  // against environment as a whole.
  auto unreachable = run_program("PGPORT=" + port + "\nPGDATABASE=from_dotenv\n");
  ::unsetenv("PGPASSWORD");
  EXPECT_EQ(unreachable.status, 1);
  EXPECT_EQ(unreachable.out, "Database connection string: postgres://postgres@127.0.0.1:1/from_dotenv\n");
  EXPECT_TRUE(unreachable.err.starts_with("Error: ")) << unreachable.err;
  EXPECT_EQ(unreachable.err.find("hunter2"), std::string::npos);
}

// The limit found and the least needed, as the one line of a refusal to start
// under a low open-file limit names them; nullopt for any other output.
std::optional<std::pair<std::size_t, std::size_t>> open_file_refusal(const std::string& err) {
  std::size_t found = 0, least = 0;
  int end = 0;
  // The two %zu are what the return value counts: %*[^)] skips the text up to the closing bracket
  // without storing it, and %n stores the position reached. end therefore stays 0 unless the
  // bracket was matched as well.
  const int read =
      std::sscanf(err.c_str(), "Error: the open-file limit is %zu, and the server needs at least %zu (%*[^)])%n",
                  &found, &least, &end);
  // What follows the bracket must be exactly one line end, so further output after the refusal
  // makes the whole text count as something else.
  if (read != 2 || end == 0 || err.substr(static_cast<std::size_t>(end)) != "\n") return std::nullopt;
  return std::pair{found, least};
}

TEST(Program, RefusesToStartUnderAnOpenFileLimitTooLowToServeAndServesAtTheLeastItNeeds) {
  bootstrapped_database(1);
  // Enough for the event loops, not for the connections.
  const std::size_t low = 3 * std::thread::hardware_concurrency() + 20;
  auto too_low = run_program({}, low);
  EXPECT_EQ(too_low.status, 1);
  EXPECT_EQ(too_low.out, "");
  const auto named = open_file_refusal(too_low.err);
  ASSERT_TRUE(named) << too_low.err;
  EXPECT_EQ(named->first, low);
  const std::size_t least = named->second;
  ASSERT_GT(least, low);

  // Checks the limit from both sides: one file fewer than the least is refused and names the same
  // least again, and the least itself must then be enough to serve.
  auto just_under = run_program({}, least - 1);
  EXPECT_EQ(just_under.status, 1);
  EXPECT_EQ(just_under.out, "");
  EXPECT_EQ(open_file_refusal(just_under.err), std::pair(least - 1, least)) << just_under.err;

  // The 200 shows that a request is answered under the smallest permitted limit, not merely that
  // the start-up gets through.
  auto [status, serving] = ask_program(least, "/api/v2/tracks");
  EXPECT_EQ(status, 200) << serving.out << serving.err;
  EXPECT_EQ(std::ranges::count(serving.out, '\n'), 3) << serving.out;
  EXPECT_NE(serving.out.find(startup::kListeningLine), std::string::npos) << serving.out;
}

// The role that must give its password, a superuser (so that it may run the
// migrations), now with `password`. It stays from one test to the next: it
// owns what its migrations made.
void create_password_role(const std::string& url, const std::string& password) {
  const std::string& role = test_support::cluster().password_role;
  // Roles belong to the cluster and not to a database, so the role may be left from an earlier
  // test even though the database is fresh. CREATE ROLE has no IF NOT EXISTS, hence the block that
  // swallows the duplicate.
  sql(url, "DO $$BEGIN CREATE ROLE " + role + " SUPERUSER LOGIN; EXCEPTION WHEN duplicate_object THEN NULL; END$$");
  // Sets the password on every call, as an existing role still has the one from before. The text
  // goes between single quotes unescaped, so it must not contain one.
  sql(url, "ALTER ROLE " + role + " PASSWORD '" + password + "'");
}

TEST(Program, NoPieceOfAPasswordWithUrlCharactersIsShown) {
  create_password_role(bootstrapped_database(1), "Kq7Zw9");
  ::setenv("PGUSER", test_support::cluster().password_role.c_str(), 1);
  // The settings put the password into the URL unescaped, so these characters move the borders
  // between its parts. With an @ inside, a reader that splits at the first @ takes the rest of the
  // password for part of the host, and an error naming that host would show it.
  for (const char* password : {"Kq7@Zw9", "Kq7/Zw9", "Kq7%Zw9", "Kq7:Zw9?Kq7#Zw9", "@Kq7/Zw9%"}) {
    ::setenv("PGPASSWORD", password, 1);
    auto run = run_program();
    EXPECT_EQ(run.status, 1) << password;
    // Each password contains both pieces, so finding either one in the combined output means that
    // a part of it got out, even if the whole did not.
    for (const char* piece : {"Kq7", "Zw9"}) {
      EXPECT_EQ((run.out + run.err).find(piece), std::string::npos) << run.out << run.err;
    }
  }
  ::unsetenv("PGPASSWORD");
}

// The counterpart of the test above: the role has the plain password, and the environment holds it
// percent-encoded, with @ as %40 and % as %25. Connecting succeeds because the password is decoded
// after the URL has been split.
TEST(Startup, APercentEncodedPasswordWithUrlCharactersConnects) {
  const std::string password = "Kq7@Zw9/:?#%";
  create_password_role(bootstrapped_database(1), password);
  const std::string& role = test_support::cluster().password_role;
  ::setenv("PGUSER", role.c_str(), 1);
  ::setenv("PGPASSWORD", "Kq7%40Zw9%2F%3A%3F%23%25", 1);
  Started server;
  ::unsetenv("PGPASSWORD");
  EXPECT_EQ(server.failure, "");
  EXPECT_TRUE(server.out.str().starts_with("Database connection string: postgres://" + role + "@")) << server.out.str();
  EXPECT_NE(server.out.str().find("Listening on"), std::string::npos);
  EXPECT_EQ(server.err.str(), "");
}

TEST(Startup, DatabaseFailureInARequestAnswers500AndServingGoesOn) {
  const std::string url = bootstrapped_database(1);
  Started server;
  ASSERT_EQ(server.failure, "");
  // Removes the table behind the server's back, over a separate connection, once the start-up has
  // succeeded. CASCADE also takes what depends on it, such as foreign keys.
  sql(url, "DROP TABLE events CASCADE");
  // The body is a complete event.start, so it passes the decoding and the failure arises in the
  // database work.
  auto failed = server.request(
      http::verb::post, "/api/v2/events",
      R"({"time":1,"event_type":"event.start","event_data":{"type":"race","track":{"id":1,"name":"T"},"event_id":5}})",
      "application/json");
  EXPECT_EQ(failed.result_int(), 500);
  EXPECT_FALSE(failed.body().empty());
  // A second request proves that the failure stayed within the first one and did not take the
  // server down.
  EXPECT_EQ(server.request(http::verb::get, "/api/openapi.json").result_int(), 200);
}

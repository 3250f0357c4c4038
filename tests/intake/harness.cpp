/*
 * Prepares a database and runs the server in-process on loopback, then talks to both from the
 * calling thread. prepare_database() has to come before a Server is built, because it exports the
 * environment that names the database. execute() and rows() reach the database through a pool of
 * their own, bypassing the server. HTTP calls go through exchange(), which blocks until the whole
 * answer is read.
 */
#include "tests/intake/harness.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/json/parse.hpp>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "platform/pg/pg.hpp"
#include "tests/support/postgres.hpp"
#include "tests/support/run.hpp"

namespace intake_test {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using asio::ip::tcp;

std::string repo_file(const std::string& relative) {
  std::ifstream file(std::string(VELMORA_SOURCE_DIR) + "/" + relative);
  if (!file) throw std::runtime_error("cannot read " + relative);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

}  // namespace

std::string prepare_database() {
  const std::string url = test_support::fresh_database_url();
  // The database name is what follows the last slash: a URL ending in "/abc" exports "abc".
  test_support::export_pg_environment(url.substr(url.rfind('/') + 1));
  ::unsetenv("PGPASSWORD");
  execute(url, repo_file("db/bootstrap.sql"));
  execute(url, "INSERT INTO tracks (id, name) VALUES (1, 'Home')");
  return url;
}

void execute(const std::string& url, const std::string& sql) {
  test_support::run([&]() -> asio::awaitable<void> {
    auto pool = co_await platform::pg::Pool::open(url);
    auto lease = co_await pool->acquire();
    co_await lease->simple(sql);
  }());
}

boost::json::array rows(const std::string& url, const std::string& query) {
  const std::string text = test_support::run([&]() -> asio::awaitable<std::string> {
    auto pool = co_await platform::pg::Pool::open(url);
    // json_agg over no rows yields NULL, so coalesce turns it into "[]" and the dereference below
    // has a value. The query is embedded as a subquery, so it must be a single one without a
    // closing semicolon.
    auto result = co_await pool->execute("SELECT coalesce(json_agg(t), '[]'::json)::text FROM (" + query + ") AS t");
    co_return *result.get<std::string>(0, 0);
  }());
  return boost::json::parse(text).as_array();
}

Server::Server(unsigned threads) : loops_(threads) {
  loops_.start();
  startup::Options options{.listen_address = "127.0.0.1:0", .out = &out_, .err = &err_, .load_dotenv = false};
  try {
    // The loops must already be running here: get() blocks until startup finishes and rethrows its
    // exception.
    running_ = asio::co_spawn(loops_.primary(), startup::start(loops_, options), asio::use_future).get();
  } catch (...) {
    // A throwing constructor never reaches ~Server, so the threads are ended here.
    loops_.stop();
    loops_.join();
    throw;
  }
}

Server::~Server() {
  running_->server->stop();
  loops_.stop();
  loops_.join();
  // Released only after the join, when no loop thread can still be using it.
  running_.reset();
}

unsigned short Server::port() const { return running_->server->local_endpoint().port(); }

// Opens a new connection for each call; use one Poster to keep a connection across requests.
Answer Server::post(std::string_view json) const { return Poster(port()).post(json); }

Answer Server::get(std::string_view target) const { return Poster(port()).get(target); }

struct Poster::Impl {
  asio::io_context io;
  tcp::socket socket{io};
  // Lives as long as the connection, since a read may take in bytes beyond the current answer.
  beast::flat_buffer buffer;
};

Poster::Poster(unsigned short port) : impl_(std::make_unique<Impl>()) {
  impl_->socket.connect({asio::ip::make_address("127.0.0.1"), port});
}

// Defined here because unique_ptr needs the complete Impl to delete it.
Poster::~Poster() = default;

namespace {

Answer exchange(Poster::Impl& connection, http::request<http::string_body>& request) {
  request.set(http::field::host, "localhost");
  // Sets Content-Length from the body, so the body must be filled in before.
  request.prepare_payload();
  http::write(connection.socket, request);
  http::response<http::string_body> response;
  http::read(connection.socket, connection.buffer, response);
  return {static_cast<int>(response.result_int()), response.body(),
          std::string(response[http::field::content_type])};
}

}  // namespace

Answer Poster::post(std::string_view json) {
  http::request<http::string_body> request{http::verb::post, "/api/v2/events", 11};
  request.set(http::field::content_type, "application/json");
  request.body() = std::string(json);
  return exchange(*impl_, request);
}

Answer Poster::get(std::string_view target) {
  http::request<http::string_body> request{http::verb::get, target, 11};
  return exchange(*impl_, request);
}

}  // namespace intake_test

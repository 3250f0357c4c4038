// The whole server started in-process on a loopback port against a fresh
// database of the throwaway cluster, for the end-to-end tests of the intake.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/json/array.hpp>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "velmora_backend/startup.hpp"

namespace intake_test {

// Creates a database in the form a new installation has (the bootstrap and
// one track, id 1, "Home") and makes it the one the PG* variables name.
// Returns its URL.
std::string prepare_database();

// Runs statements on the database at `url`.
void execute(const std::string& url, const std::string& sql);
// The rows of a query as JSON objects, one per row, keyed by column name.
boost::json::array rows(const std::string& url, const std::string& query);

struct Answer {
  int status = 0;
  std::string body;
  std::string content_type;  // empty when the answer has none
};

// The server on 127.0.0.1 with a free port, started on the database the PG*
// variables name and served by `threads` threads; stopped when destroyed.
class Server {
 public:
  explicit Server(unsigned threads = 4);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  unsigned short port() const;
  AppState& state() { return running_->state; }

  // POST /api/v2/events with a JSON body.
  Answer post(std::string_view json) const;
  // GET of a target such as "/api/v2/laps?page=1".
  Answer get(std::string_view target) const;

 private:
  platform::runtime::EventLoops loops_;
  std::ostringstream out_, err_;
  std::unique_ptr<startup::Running> running_;
};

// One keep-alive connection that posts events and reads answers.
class Poster {
 public:
  explicit Poster(unsigned short port);
  ~Poster();
  Answer post(std::string_view json);
  Answer get(std::string_view target);

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace intake_test

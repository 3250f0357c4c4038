// Pieces shared by the files of the PostgreSQL client; not part of its interface.
#pragma once

#include <libpq-fe.h>

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/pg/pg.hpp"

namespace platform::pg {

struct Result::Impl {
  struct Clear {
    void operator()(PGresult* result) const noexcept { PQclear(result); }
  };
  explicit Impl(PGresult* raw);
  std::unique_ptr<PGresult, Clear> result;
  PGresult* get() const noexcept { return result.get(); }

  // The shape of the result, read once: a statement's rows are read cell by
  // cell, and asking libpq for these at every cell costs more than the cells.
  std::size_t rows = 0;
  std::vector<unsigned> types;  // by column

  // The text of a cell (results come in text format, which holds no NUL
  // byte), or nullopt for NULL. No bounds check.
  std::optional<std::string_view> cell(std::size_t row, std::size_t column) const;
};

namespace detail {

// Parameter values in the text format, with the type oid of each, laid out
// the way PQsendPrepare / PQsendQueryPrepared take them.
class Parameters {
 public:
  explicit Parameters(std::span<const Value> values);

  int count() const noexcept { return static_cast<int>(texts_.size()); }
  const unsigned* types() const noexcept { return types_.data(); }
  const char* const* values() const noexcept { return pointers_.data(); }
  // The parameter types as bytes; with the SQL text they key the prepared
  // statement, so that the same SQL with other parameter types is prepared anew.
  std::string_view signature() const noexcept {
    return {reinterpret_cast<const char*>(types_.data()), types_.size() * sizeof(unsigned)};
  }

 private:
  void push(unsigned oid, std::string text, bool null = false);
  void add(Null);
  void add(std::int16_t v);
  void add(std::int32_t v);
  void add(std::int64_t v);
  void add(const std::string& v);
  void add(const std::vector<std::int16_t>& v);
  void add(const std::vector<std::int32_t>& v);

  std::vector<unsigned> types_;
  std::vector<std::string> texts_;
  std::vector<bool> nulls_;
  std::vector<const char*> pointers_;
};

}  // namespace detail
}  // namespace platform::pg

#include <boost/asio/posix/stream_descriptor.hpp>
#include <unordered_map>

namespace platform::pg::detail {

struct Finish {
  void operator()(PGconn* connection) const noexcept { PQfinish(connection); }
};
using PgConnPtr = std::unique_ptr<PGconn, Finish>;

// The text of a failure to connect to `url`, from libpq's `message`, with
// nothing of the password in it. libpq never prints the password it sends,
// but its complaints about a URL quote the URL; those are cleared of the
// password. When libpq does not read the password as written (a "@" or "/"
// in it splits the URL elsewhere), its messages may quote any piece of the
// password and are replaced by a text of our own.
std::string redact(std::string message, std::string_view url);

// What a prepared statement is cached under: its SQL text and parameter
// types. Lookups take views, and the hash reads only the text's length, its
// two ends and the types, so that a long statement is neither copied nor
// hashed whole at every call; equality still compares all of it.
struct StatementKey {
  std::string sql;
  std::string types;

  struct View {
    std::string_view sql;
    std::string_view types;
  };
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(View key) const noexcept;
    std::size_t operator()(const StatementKey& key) const noexcept { return (*this)(View{key.sql, key.types}); }
  };
  struct Equal {
    using is_transparent = void;
    template <typename A, typename B>
    bool operator()(const A& a, const B& b) const noexcept {
      return std::string_view(a.sql) == std::string_view(b.sql) &&
             std::string_view(a.types) == std::string_view(b.types);
    }
  };
};

// A libpq connection in non-blocking mode whose socket is watched by the
// Asio reactor. libpq owns the socket; the descriptor only borrows it and
// is released, never closed.
class PqConnection final : public Connection {
 public:
  static asio::awaitable<std::unique_ptr<PqConnection>> open(asio::any_io_executor executor, const std::string& url);
  PqConnection(asio::any_io_executor executor, PgConnPtr connection);
  ~PqConnection() override;
  PqConnection(const PqConnection&) = delete;
  PqConnection& operator=(const PqConnection&) = delete;

  using Connection::execute;
  asio::awaitable<Result> execute(std::string_view sql, std::span<const Value> params) override;
  asio::awaitable<std::vector<StatementOutcome>> execute_batch(std::span<const Statement> statements) override;
  asio::awaitable<void> simple(std::string_view sql) override;
  bool healthy() const noexcept override;

  // Healthy and outside any transaction: fit to be handed to the next user.
  bool reusable() const noexcept;
  // Reads what the server sent while the connection sat idle (such as the
  // notice that it ends the session) and tells whether it is still usable.
  bool probe() noexcept;
  // The event loop whose reactor watches the socket.
  asio::execution_context& context() noexcept;
  // Hands the socket to another executor's reactor, so that the coroutine
  // using the connection is woken on its own thread. Only while idle.
  void move_to(const asio::any_io_executor& executor);

 private:
  asio::awaitable<Result> run();
  // Reads every result of the command whose answer comes next: its rows, or
  // its error (the first, when there are several) once all are in. Throws
  // when the connection fails or a copy begins.
  asio::awaitable<StatementOutcome> collect();
  asio::awaitable<Result> run_prepared(const std::string& name, const Parameters& parameters);
  // The name of the prepared form of `sql`, preparing it when this
  // connection has none yet.
  asio::awaitable<const std::string*> prepared_name(std::string_view sql, const Parameters& parameters);
  // Sends each statement that has a prepared form, with a sync of its own,
  // and reads their outcomes into the same places of `outcomes`.
  asio::awaitable<void> run_pipeline(std::span<const std::string* const> names, std::span<const Parameters> parameters,
                                     std::vector<StatementOutcome>& outcomes);
  asio::awaitable<void> expect_sync();
  void forget(StatementKey::View key);
  bool outdated(const Error& error) const noexcept;
  asio::awaitable<void> flush();
  asio::awaitable<void> await_result();
  bool tls_pending() const noexcept;
  asio::awaitable<void> wait(asio::posix::descriptor_base::wait_type type);
  Error lost() const;

  PgConnPtr connection_;
  asio::posix::stream_descriptor socket_;
  // Prepared statement names by SQL text and parameter types.
  std::unordered_map<StatementKey, std::string, StatementKey::Hash, StatementKey::Equal> prepared_;
  std::size_t statements_made_ = 0;
  // Set while a command is on its way; still set when one was abandoned
  // half-way, which leaves the protocol state unknown.
  bool in_flight_ = false;
};

}  // namespace platform::pg::detail

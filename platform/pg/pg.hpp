// Asynchronous PostgreSQL access over libpq in non-blocking mode, driven by the
// Asio loop with C++20 coroutines. No thread ever blocks on the database.
//
// Statements take bound parameters only ($1, $2, ...); values are never pasted
// into SQL text. Results come back in text format and are converted on access.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace platform::pg {

namespace asio = boost::asio;

// SQL NULL as a parameter value.
struct Null {
  friend bool operator==(Null, Null) = default;
};

// The values the system exchanges with the database: smallint, integer,
// bigint, text, smallint[], integer[] and NULL.
using Value = std::variant<Null, std::int16_t, std::int32_t, std::int64_t, std::string, std::vector<std::int16_t>,
                           std::vector<std::int32_t>>;

// The parameters of one statement, written in place at the call:
// `co_await connection.execute(sql, {driver_id, std::string(name)})`.
// (A class rather than std::initializer_list: GCC 12 coroutines, see the top CMakeLists.txt.)
class Params {
 public:
  Params() = default;
  template <typename... Ts>
  requires(sizeof...(Ts) > 0 && (std::is_constructible_v<Value, Ts> && ...))
      Params(Ts&&... values) {  // NOLINT(google-explicit-constructor): braces at the call
    values_.reserve(sizeof...(Ts));
    (values_.emplace_back(std::forward<Ts>(values)), ...);
  }
  std::span<const Value> values() const noexcept { return values_; }

 private:
  std::vector<Value> values_;
};

// A failure reported by libpq or the server. `sqlstate` is the five-character
// SQLSTATE when the server sent one (e.g. "23505" unique violation), empty for
// client-side failures such as a lost connection.
class Error : public std::runtime_error {
 public:
  Error(std::string message, std::string sqlstate = {});
  const std::string& sqlstate() const noexcept { return sqlstate_; }
  bool unique_violation() const noexcept { return sqlstate_ == "23505"; }
  bool foreign_key_violation() const noexcept { return sqlstate_ == "23503"; }
  // Class 08, the server ending the session (57P01, 57P02) or no answer at
  // all: the connection is gone.
  bool connection_lost() const noexcept;

 private:
  std::string sqlstate_;
};

// Thrown by the typed accessors when a column holds a value of another type.
class ConversionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One finished statement's rows. Owns the underlying PGresult.
class Result {
 public:
  Result();
  ~Result();
  Result(Result&&) noexcept;
  Result& operator=(Result&&) noexcept;

  std::size_t rows() const noexcept;
  std::size_t columns() const noexcept;
  // Index of the column with this name, or nullopt when the result has none.
  std::optional<std::size_t> column(std::string_view name) const;
  std::string_view column_name(std::size_t column) const;
  // PostgreSQL type oid of the column (21 int2, 23 int4, 20 int8, 25 text,
  // 1005 int2[], 1007 int4[], ...).
  unsigned type(std::size_t column) const;
  bool is_null(std::size_t row, std::size_t column) const;
  std::string_view text(std::size_t row, std::size_t column) const;
  // Rows changed by INSERT/UPDATE/DELETE (0 for other statements).
  std::uint64_t affected_rows() const;

  // Typed access: nullopt for SQL NULL; ConversionError when the column's type
  // is not the requested one (integers accept narrower integer columns when
  // the value fits).
  template <typename T>
  std::optional<T> get(std::size_t row, std::size_t column) const;

  struct Impl;
  explicit Result(std::unique_ptr<Impl>);

 private:
  // Throw std::out_of_range for a column or row the result does not have.
  void check_column(std::size_t column) const;
  void check_cell(std::size_t row, std::size_t column) const;

  std::unique_ptr<Impl> impl_;
};

extern template std::optional<std::int16_t> Result::get(std::size_t, std::size_t) const;
extern template std::optional<std::int32_t> Result::get(std::size_t, std::size_t) const;
extern template std::optional<std::int64_t> Result::get(std::size_t, std::size_t) const;
extern template std::optional<std::string> Result::get(std::size_t, std::size_t) const;
extern template std::optional<std::vector<std::int16_t>> Result::get(std::size_t, std::size_t) const;
extern template std::optional<std::vector<std::int32_t>> Result::get(std::size_t, std::size_t) const;

// One statement of a batch: SQL text with $1, $2, ... and the values bound to
// them. Both must outlive the co_await.
struct Statement {
  std::string_view sql;
  std::span<const Value> params = {};
};

// What one statement of a batch came to: its rows, or the error it failed with.
using StatementOutcome = std::variant<Result, Error>;

// One libpq connection. Not shared between coroutines at the same time; obtain
// it from the Pool for the length of a unit of work (a transaction, say).
class Connection {
 public:
  virtual ~Connection() = default;
  // Runs one statement with bound parameters through the extended protocol.
  // The statement is prepared on first use and the prepared form is cached on
  // this connection, keyed by its SQL text (and the parameter types). A cached
  // statement the server no longer has, or whose result changed shape after
  // DDL, is prepared again. `sql` and `params` must outlive the co_await.
  virtual asio::awaitable<Result> execute(std::string_view sql, std::span<const Value> params = {}) = 0;
  asio::awaitable<Result> execute(std::string_view sql, Params params) {
    co_return co_await execute(sql, params.values());
  }
  // Runs several statements in one exchange with the server: all are sent
  // before any answer is read, so a batch costs one round trip instead of one
  // per statement. Each statement still runs on its own, as execute() one
  // after another would run it: a failure is that statement's outcome, and
  // the statements after it run all the same. Outcomes come in the
  // statements' order; only a failure of the connection itself is thrown.
  virtual asio::awaitable<std::vector<StatementOutcome>> execute_batch(std::span<const Statement> statements) = 0;
  // Sends the text unprepared over the simple query protocol; it may hold
  // several statements separated by semicolons, which run as one unit.
  // Results are discarded; the first error is thrown.
  virtual asio::awaitable<void> simple(std::string_view sql) = 0;
  // False once the connection has failed; the pool then replaces it.
  virtual bool healthy() const noexcept = 0;
};

class Pool;

// A connection borrowed from the pool; returned (or, when broken, dropped and
// later replaced) when the lease goes out of scope.
class Lease {
 public:
  Lease() = default;
  Lease(std::shared_ptr<Pool> pool, std::unique_ptr<Connection> connection);
  Lease(Lease&&) noexcept = default;
  Lease& operator=(Lease&&) noexcept;
  ~Lease();
  Connection& operator*() const { return *connection_; }
  Connection* operator->() const { return connection_.get(); }

 private:
  void release();
  std::shared_ptr<Pool> pool_;
  std::unique_ptr<Connection> connection_;
};

struct PoolOptions {
  std::size_t max_connections = 10;
};

// Whose turn comes first when every connection is lent: a connection given
// back goes to an `urgent` caller before any `ordinary` one. Within each kind
// callers take their turns in the order they came, except that one on the
// event loop that watches the connection may go before a few that came
// earlier (see Pool).
// Writes that must keep pace with the world (the race's laps) are urgent, so
// that however many readers wait, a write waits for one statement at most.
enum class Precedence { ordinary, urgent };

// A bounded pool of connections opened from a connection URL. For what the
// URL leaves open, libpq applies its PG* variables and the password file;
// connect_timeout (URL or PGCONNECT_TIMEOUT) bounds each connection attempt.
// The pool may be used from coroutines on any event loop; a connection is
// watched by the loop of the coroutine that acquired it, and an idle one that
// loop used last is lent first, so that statements wake their own thread.
// Likewise a connection given back goes to a waiting caller on its own loop
// when one is near the front of its line; the first of the line is passed over
// only a few times in a row (pool.cpp holds both bounds).
// The pool must be gone before the io_contexts it served are destroyed. A
// lease given back inside an open transaction, or after a failure, is closed
// rather than lent again.
class Pool : public std::enable_shared_from_this<Pool> {
 public:
  // Opens the first connection at once, so a wrong URL, an unreachable server
  // or a refused login fails here (throws Error).
  static asio::awaitable<std::shared_ptr<Pool>> open(std::string url, PoolOptions options = {});
  virtual ~Pool() = default;

  // Waits (asynchronously) for a free connection, opening a new one while
  // fewer than max_connections exist.
  virtual asio::awaitable<Lease> acquire(Precedence precedence = Precedence::ordinary) = 0;

  // Convenience: acquire, execute one statement, release.
  asio::awaitable<Result> execute(std::string_view sql, std::span<const Value> params = {});
  asio::awaitable<Result> execute(std::string_view sql, Params params) {
    co_return co_await execute(sql, params.values());
  }
  // Convenience: acquire, execute the statements as one batch, release.
  asio::awaitable<std::vector<StatementOutcome>> execute_batch(std::span<const Statement> statements);

 protected:
  friend class Lease;
  virtual void give_back(std::unique_ptr<Connection> connection) = 0;
};

}  // namespace platform::pg

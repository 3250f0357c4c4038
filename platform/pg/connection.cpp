// One libpq connection driven by the Asio reactor: libpq does the protocol,
// the reactor tells when its socket can be read or written.
#include <openssl/ssl.h>
#include <poll.h>

#include <algorithm>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <optional>
#include <system_error>

#include "platform/pg/detail.hpp"

namespace platform::pg::detail {

namespace {

using WaitType = asio::posix::descriptor_base::wait_type;

constexpr std::string_view kRedacted = "***";
constexpr std::string_view kPasswordMisread =
    "the password in the connection URL is not read as written (percent-encode its URL characters); the client "
    "library's message is not shown, as it would quote pieces of the password";
constexpr const char* kCopyUnsupported = "COPY is not supported on this connection";
constexpr const char* kNotRun = "the statement did not run: an earlier statement of its transaction failed";
constexpr const char* kOutOfStep = "the server's answers are out of step with the statements sent";
constexpr const char* kStatementPrefix = "stmt_";
// SQLSTATEs of a prepared statement gone stale: dropped by the session, or its
// result changed shape ("cached plan must not change result type").
constexpr std::string_view kUndefinedStatement = "26000";
constexpr std::string_view kFeatureNotSupported = "0A000";
constexpr const char* kConnectTimedOut = "timeout expired while connecting (connect_timeout)";
// libpq's own floor for connect_timeout.
constexpr std::chrono::seconds kShortestConnectTimeout{2};

std::string trimmed(const char* text) {
  std::string s = text ? text : "";
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

void replace_all(std::string& text, std::string_view secret) {
  if (secret.empty()) return;
  for (auto at = text.find(secret); at != std::string::npos; at = text.find(secret, at + kRedacted.size())) {
    text.replace(at, secret.size(), kRedacted);
  }
}

// Where a URL written postgresql://user:password@host... holds its password,
// whatever characters the password holds: from the ":" after the user to the
// last "@". A "@" in the host or the database name widens it, which only
// hides more.
std::string_view written_password(std::string_view url) {
  auto scheme = url.find("://");
  if (scheme == std::string_view::npos) return {};
  auto rest = url.substr(scheme + 3);
  auto at = rest.rfind('@');
  if (at == std::string_view::npos) return {};
  auto colon = rest.substr(0, at).find(':');
  if (colon == std::string_view::npos) return {};
  return rest.substr(colon + 1, at - colon - 1);
}

// The text with its %XX escapes resolved; nullopt where libpq refuses it (a
// "%" without two hexadecimal digits, or %00).
std::optional<std::string> percent_decoded(std::string_view text) {
  std::string decoded;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      decoded.push_back(text[i]);
      continue;
    }
    unsigned value = 0;
    if (text.size() - i < 3) return std::nullopt;
    auto [end, error] = std::from_chars(text.data() + i + 1, text.data() + i + 3, value, 16);
    if (error != std::errc{} || end != text.data() + i + 3 || value == 0) return std::nullopt;
    decoded.push_back(static_cast<char>(value));
    i += 2;
  }
  return decoded;
}

// The value libpq reads for `keyword` from a URL or keyword/value string;
// empty when none, nullopt when libpq refuses the text. With `refusal`, the
// reason of a refusal.
std::optional<std::string> libpq_reads(std::string_view conninfo, std::string_view keyword,
                                       std::string* refusal = nullptr) {
  char* error = nullptr;
  PQconninfoOption* options = PQconninfoParse(std::string(conninfo).c_str(), &error);
  if (!options) {
    if (refusal && error) *refusal = trimmed(error);
    PQfreemem(error);
    return std::nullopt;
  }
  std::string value;
  for (auto* option = options; option->keyword; ++option) {
    if (option->val && option->keyword == keyword) value = option->val;
  }
  PQconninfoFree(options);
  return value;
}

// Every password=... of a URL query or a keyword/value string, as written.
std::vector<std::string_view> keyword_passwords(std::string_view url) {
  std::vector<std::string_view> found;
  constexpr std::string_view key = "password=";
  for (auto at = url.find(key); at != std::string_view::npos; at = url.find(key, at + 1)) {
    auto value = url.substr(at + key.size());
    found.push_back(value.substr(0, value.find_first_of("& ")));
  }
  return found;
}

// Server notices (such as "table exists, skipping") are dropped; warnings go
// to stderr.
void on_notice(void*, const PGresult* notice) {
  const char* severity = PQresultErrorField(notice, PG_DIAG_SEVERITY_NONLOCALIZED);
  if (severity && std::string_view(severity) == "WARNING") std::fputs(PQresultErrorMessage(notice), stderr);
}

Error error_from(const PGresult* result) {
  const char* sqlstate = PQresultErrorField(result, PG_DIAG_SQLSTATE);
  const char* primary = PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY);
  const char* detail = PQresultErrorField(result, PG_DIAG_MESSAGE_DETAIL);
  std::string message = primary ? primary : trimmed(PQresultErrorMessage(result));
  if (detail) message += std::string(" (") + detail + ")";
  return Error(std::move(message), sqlstate ? sqlstate : "");
}

// Points `socket` at libpq's current socket. While connecting, libpq may
// close its socket and open another (next address, next attempt), possibly
// under the same number, so the descriptor is registered afresh each step.
void watch(asio::posix::stream_descriptor& socket, int fd) {
  if (socket.is_open()) socket.release();
  socket.assign(fd);
}

// Releases a borrowed descriptor on every exit path, so it never closes the
// socket libpq owns.
struct ReleaseOnExit {
  asio::posix::stream_descriptor& socket;
  ~ReleaseOnExit() {
    if (socket.is_open()) socket.release();
  }
};

asio::awaitable<void> wait_on(asio::posix::stream_descriptor& socket, WaitType type) {
  boost::system::error_code ec;
  co_await socket.async_wait(type, asio::redirect_error(asio::use_awaitable, ec));
  // Other errors (a reset connection, say) surface through libpq on its next
  // read or write; only cancellation ends the wait here.
  if (ec == asio::error::operation_aborted) throw boost::system::system_error(ec);
}

// libpq's connect_timeout (from the URL or PGCONNECT_TIMEOUT), which in
// non-blocking mode is the application's to enforce; zero when unset.
std::chrono::seconds connect_timeout(PGconn* connection) {
  int seconds = 0;
  if (PQconninfoOption* options = PQconninfo(connection)) {
    for (auto* option = options; option->keyword; ++option) {
      if (option->val && std::string_view(option->keyword) == "connect_timeout") {
        std::string_view value = option->val;
        std::from_chars(value.data(), value.data() + value.size(), seconds);
      }
    }
    PQconninfoFree(options);
  }
  if (seconds <= 0) return std::chrono::seconds{0};
  return std::max(std::chrono::seconds{seconds}, kShortestConnectTimeout);
}

// Drives libpq's connection state machine until it succeeds or fails.
asio::awaitable<void> handshake(PGconn* connection, asio::posix::stream_descriptor& socket) {
  ReleaseOnExit borrowed{socket};
  // As libpq documents: behave as if the last poll had asked for writing.
  for (auto state = PGRES_POLLING_WRITING; state != PGRES_POLLING_FAILED; state = PQconnectPoll(connection)) {
    if (state == PGRES_POLLING_OK) co_return;
    watch(socket, PQsocket(connection));
    co_await wait_on(socket, state == PGRES_POLLING_READING ? WaitType::wait_read : WaitType::wait_write);
  }
}

}  // namespace

std::string redact(std::string message, std::string_view url) {
  const std::string_view written = written_password(url);
  const std::optional<std::string> decoded = percent_decoded(written);
  if (!written.empty() && (!decoded || libpq_reads(url, "password") != decoded)) {
    // libpq split the URL elsewhere (a "@" or "/" in the password, say), and
    // its message may quote any piece of the password. What is wrong with
    // the rest of the URL is told from a copy without the password.
    std::string hidden(url);
    hidden.replace(static_cast<std::size_t>(written.data() - url.data()), written.size(), kRedacted);
    std::string refusal;
    if (!libpq_reads(hidden, "password", &refusal)) return refusal;
    return std::string(kPasswordMisread);
  }
  replace_all(message, written);
  if (decoded) replace_all(message, *decoded);
  for (auto password : keyword_passwords(url)) replace_all(message, password);
  if (auto password = libpq_reads(url, "password")) replace_all(message, *password);
  return message;
}

// --- connecting -------------------------------------------------------------

asio::awaitable<std::unique_ptr<PqConnection>> PqConnection::open(asio::any_io_executor executor,
                                                                  const std::string& url) {
  // expand_dbname: the "dbname" may be a whole URL or keyword/value string.
  const char* const keywords[] = {"dbname", nullptr};
  const char* const values[] = {url.c_str(), nullptr};
  PgConnPtr connection(PQconnectStartParams(keywords, values, 1));
  if (!connection) throw std::bad_alloc();
  auto failure = [&] { return Error(redact(trimmed(PQerrorMessage(connection.get())), url)); };
  if (PQstatus(connection.get()) == CONNECTION_BAD) throw failure();

  asio::posix::stream_descriptor socket(executor);
  if (auto timeout = connect_timeout(connection.get()); timeout.count() > 0) {
    using namespace asio::experimental::awaitable_operators;
    asio::steady_timer deadline(executor, timeout);
    auto first = co_await (handshake(connection.get(), socket) || deadline.async_wait(asio::use_awaitable));
    if (first.index() == 1) throw Error(kConnectTimedOut);
  } else {
    co_await handshake(connection.get(), socket);
  }
  if (PQstatus(connection.get()) != CONNECTION_OK) throw failure();
  if (PQsetnonblocking(connection.get(), 1) != 0) throw failure();
  PQsetNoticeReceiver(connection.get(), on_notice, nullptr);
  co_return std::make_unique<PqConnection>(std::move(executor), std::move(connection));
}

PqConnection::PqConnection(asio::any_io_executor executor, PgConnPtr connection)
    : connection_(std::move(connection)), socket_(std::move(executor)) {
  // Once connected, libpq keeps this socket for the life of the connection.
  socket_.assign(PQsocket(connection_.get()));
  // Over TLS, a record is read whole with what follows it in one system call
  // instead of its header first and then its body.
  if (auto* tls = static_cast<SSL*>(PQsslStruct(connection_.get(), "OpenSSL"))) SSL_set_read_ahead(tls, 1);
}

PqConnection::~PqConnection() {
  if (socket_.is_open()) socket_.release();
}

// --- running statements -----------------------------------------------------

std::size_t StatementKey::Hash::operator()(View key) const noexcept {
  constexpr std::size_t kEnd = 64;
  const std::hash<std::string_view> hash;
  const std::size_t head = hash(key.sql.substr(0, kEnd));
  const std::size_t tail = hash(key.sql.substr(key.sql.size() - std::min(key.sql.size(), kEnd)));
  return head ^ (tail * 31) ^ (key.sql.size() * 1'000'003) ^ (hash(key.types) * 7);
}

asio::awaitable<Result> PqConnection::execute(std::string_view sql, std::span<const Value> params) {
  const Parameters parameters(params);
  const StatementKey::View key{sql, parameters.signature()};
  if (auto cached = prepared_.find(key); cached != prepared_.end()) {
    try {
      co_return co_await run_prepared(cached->second, parameters);
    } catch (const Error& e) {
      if (!outdated(e)) throw;
    }
    // The server dropped the statement (DEALLOCATE, DISCARD) or the tables
    // under it changed shape: prepare it afresh.
    forget(key);
  }
  co_return co_await run_prepared(*co_await prepared_name(sql, parameters), parameters);
}

asio::awaitable<const std::string*> PqConnection::prepared_name(std::string_view sql, const Parameters& parameters) {
  if (auto cached = prepared_.find(StatementKey::View{sql, parameters.signature()}); cached != prepared_.end()) {
    co_return &cached->second;
  }
  StatementKey key{std::string(sql), std::string(parameters.signature())};
  auto name = kStatementPrefix + std::to_string(++statements_made_);
  in_flight_ = true;
  if (!PQsendPrepare(connection_.get(), name.c_str(), key.sql.c_str(), parameters.count(), parameters.types())) {
    throw lost();
  }
  co_await run();
  // The map's nodes stay where they are as it grows: the name stays valid
  // until its entry is erased.
  co_return &prepared_.emplace(std::move(key), std::move(name)).first->second;
}

void PqConnection::forget(StatementKey::View key) {
  if (auto cached = prepared_.find(key); cached != prepared_.end()) prepared_.erase(cached);
}

asio::awaitable<std::vector<StatementOutcome>> PqConnection::execute_batch(std::span<const Statement> statements) {
  std::vector<StatementOutcome> outcomes(statements.size());
  // Parameters point into themselves: reserved, so that none ever moves.
  std::vector<Parameters> parameters;
  parameters.reserve(statements.size());
  // The prepared form of each statement; none for one that failed to prepare.
  std::vector<const std::string*> names(statements.size(), nullptr);
  for (std::size_t i = 0; i < statements.size(); ++i) {
    parameters.emplace_back(statements[i].params);
    try {
      names[i] = co_await prepared_name(statements[i].sql, parameters[i]);
    } catch (const Error& e) {
      if (!healthy()) throw;
      outcomes[i] = e;
    }
  }
  co_await run_pipeline(names, parameters, outcomes);
  // A cached statement the server no longer has, or whose result changed
  // shape, is prepared afresh and run again on its own.
  for (std::size_t i = 0; i < outcomes.size(); ++i) {
    const auto* error = std::get_if<Error>(&outcomes[i]);
    if (!names[i] || !error || !outdated(*error)) continue;
    forget(StatementKey::View{statements[i].sql, parameters[i].signature()});
    try {
      outcomes[i] = co_await run_prepared(*co_await prepared_name(statements[i].sql, parameters[i]), parameters[i]);
    } catch (const Error& e) {
      if (!healthy()) throw;
      outcomes[i] = e;
    }
  }
  co_return outcomes;
}

// Each statement is followed by a sync of its own, which ends its implicit
// transaction: one statement's failure neither undoes nor stops another.
asio::awaitable<void> PqConnection::run_pipeline(std::span<const std::string* const> names,
                                                 std::span<const Parameters> parameters,
                                                 std::vector<StatementOutcome>& outcomes) {
  PGconn* connection = connection_.get();
  in_flight_ = true;
  if (!PQenterPipelineMode(connection)) throw lost();
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (!names[i]) continue;
    if (!PQsendQueryPrepared(connection, names[i]->c_str(), parameters[i].count(), parameters[i].values(), nullptr,
                             nullptr, 0) ||
        !PQpipelineSync(connection)) {
      throw lost();
    }
  }
  co_await flush();
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (!names[i]) continue;
    outcomes[i] = co_await collect();
    if (PQstatus(connection) != CONNECTION_OK) {
      const auto* error = std::get_if<Error>(&outcomes[i]);
      throw error ? *error : lost();
    }
    co_await expect_sync();
  }
  if (!PQexitPipelineMode(connection)) throw lost();
  in_flight_ = false;
}

asio::awaitable<void> PqConnection::expect_sync() {
  co_await await_result();
  PGresult* raw = PQgetResult(connection_.get());
  const bool synced = raw && PQresultStatus(raw) == PGRES_PIPELINE_SYNC;
  PQclear(raw);
  if (!synced) throw PQstatus(connection_.get()) == CONNECTION_OK ? Error(kOutOfStep) : lost();
}

asio::awaitable<Result> PqConnection::run_prepared(const std::string& name, const Parameters& parameters) {
  in_flight_ = true;
  if (!PQsendQueryPrepared(connection_.get(), name.c_str(), parameters.count(), parameters.values(), nullptr, nullptr,
                           0)) {
    throw lost();
  }
  co_return co_await run();
}

// A cached statement that failed for being stale can be prepared again and
// rerun, unless the failure aborted an open transaction.
bool PqConnection::outdated(const Error& error) const noexcept {
  bool stale = error.sqlstate() == kUndefinedStatement || error.sqlstate() == kFeatureNotSupported;
  return stale && PQtransactionStatus(connection_.get()) == PQTRANS_IDLE;
}

asio::awaitable<void> PqConnection::simple(std::string_view sql) {
  in_flight_ = true;
  if (!PQsendQuery(connection_.get(), std::string(sql).c_str())) throw lost();
  co_await run();
}

// Sends what libpq has queued and collects every result of the command. The
// connection is left idle even when the server reports an error; that error
// (the first, when there are several) is thrown after all results are in.
asio::awaitable<Result> PqConnection::run() {
  co_await flush();
  StatementOutcome outcome = co_await collect();
  in_flight_ = false;
  if (auto* error = std::get_if<Error>(&outcome)) throw std::move(*error);
  co_return std::get<Result>(std::move(outcome));
}

asio::awaitable<StatementOutcome> PqConnection::collect() {
  std::optional<Error> error;
  Result last;
  for (;;) {
    co_await await_result();
    PGresult* raw = PQgetResult(connection_.get());
    if (!raw) break;
    auto impl = std::make_unique<Result::Impl>(raw);
    switch (PQresultStatus(raw)) {
      case PGRES_TUPLES_OK:
      case PGRES_COMMAND_OK:
      case PGRES_EMPTY_QUERY:
        last = Result(std::move(impl));
        break;
      case PGRES_COPY_IN:
      case PGRES_COPY_OUT:
      case PGRES_COPY_BOTH:
        // The connection is now in a copy state this client never ends.
        throw Error(kCopyUnsupported);
      case PGRES_PIPELINE_ABORTED:
        if (!error) error = Error(kNotRun);
        break;
      default:
        if (!error) error = error_from(raw);
        break;
    }
  }
  if (error) co_return std::move(*error);
  co_return std::move(last);
}

asio::awaitable<void> PqConnection::flush() {
  for (;;) {
    int pending = PQflush(connection_.get());
    if (pending == 0) co_return;
    if (pending < 0) throw lost();
    co_await wait(WaitType::wait_write);
    // Reading meanwhile keeps the server from stalling on a full socket.
    if (!PQconsumeInput(connection_.get())) throw lost();
  }
}

asio::awaitable<void> PqConnection::await_result() {
  while (PQisBusy(connection_.get())) {
    if (!tls_pending()) co_await wait(WaitType::wait_read);
    if (!PQconsumeInput(connection_.get())) throw lost();
  }
}

// Over TLS, OpenSSL reads ahead: bytes of the next records (decrypted or not)
// may wait inside it while the socket stays quiet.
bool PqConnection::tls_pending() const noexcept {
  auto* tls = static_cast<SSL*>(PQsslStruct(connection_.get(), "OpenSSL"));
  return tls && SSL_has_pending(tls);
}

asio::awaitable<void> PqConnection::wait(WaitType type) { co_await wait_on(socket_, type); }

Error PqConnection::lost() const { return Error(trimmed(PQerrorMessage(connection_.get()))); }

// --- state -----------------------------------------------------------------

asio::execution_context& PqConnection::context() noexcept {
  return asio::query(socket_.get_executor(), asio::execution::context);
}

void PqConnection::move_to(const asio::any_io_executor& executor) {
  if (&asio::query(executor, asio::execution::context) == &context()) return;
  const int fd = socket_.release();
  socket_ = asio::posix::stream_descriptor(executor, fd);
}

bool PqConnection::healthy() const noexcept { return !in_flight_ && PQstatus(connection_.get()) == CONNECTION_OK; }

bool PqConnection::reusable() const noexcept {
  return healthy() && PQtransactionStatus(connection_.get()) == PQTRANS_IDLE;
}

bool PqConnection::probe() noexcept {
  // The server ends a session with an error message and then closes the
  // socket; the two may take two reads to see.
  for (int reads = 0; reads < 4 && healthy(); ++reads) {
    pollfd readable{PQsocket(connection_.get()), POLLIN, 0};
    if (!tls_pending() && ::poll(&readable, 1, 0) <= 0) break;
    if (!PQconsumeInput(connection_.get())) return false;
  }
  while (PGnotify* notification = PQnotifies(connection_.get())) PQfreemem(notification);
  return reusable();
}

}  // namespace platform::pg::detail

// The connection pool and the leases it hands out.
#include <algorithm>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <deque>
#include <mutex>

#include "platform/pg/detail.hpp"

namespace platform::pg {

namespace {

using detail::PqConnection;

// A connection given back goes to a waiter on its own loop among the first
// kSameLoopWindow of a line; the first of the line is passed over at most
// kMostPassedOver times in a row.
constexpr std::size_t kSameLoopWindow = 16;
constexpr std::size_t kMostPassedOver = 4;

// The pool only ever holds connections it opened itself.
PqConnection& as_pq(Connection& connection) { return static_cast<PqConnection&>(connection); }

class PoolImpl final : public Pool {
 public:
  PoolImpl(asio::any_io_executor executor, std::string url, PoolOptions options)
      : executor_(std::move(executor)), url_(std::move(url)), options_(options) {}

  void adopt(std::unique_ptr<Connection> first) {
    std::lock_guard lock(mutex_);
    ++open_;
    idle_.push_back(std::move(first));
  }

  asio::awaitable<Lease> acquire(Precedence precedence) override;

 protected:
  void give_back(std::unique_ptr<Connection> connection) override;

 private:
  // One coroutine waiting for a connection. It is completed with a
  // connection, or with none when it may open one itself.
  struct Waiter {
    virtual ~Waiter() = default;
    virtual void complete(std::unique_ptr<Connection> connection) = 0;
    // The event loop the waiting coroutine resumes on.
    virtual const asio::execution_context& context() const = 0;
  };
  template <typename Handler>
  struct WaiterFor;

  asio::awaitable<std::unique_ptr<Connection>> wait_turn(Precedence precedence);
  asio::awaitable<std::unique_ptr<Connection>> open_connection(asio::any_io_executor executor);
  // An idle connection, preferably one watched by the caller's event loop.
  // Called with mutex_ held.
  std::unique_ptr<Connection> take_idle(const asio::execution_context& here);
  // A connection was closed: its place goes to a waiter, or is freed.
  void release_place();
  // The waiter whose turn is next (urgent ones first), or null. Among the
  // first few of a line, one on the loop that watches `connection` goes
  // first: it takes the connection without moving it to another loop and
  // waking another thread. The first of the line is passed over a few times
  // at most. Called with mutex_ held.
  std::unique_ptr<Waiter> next_waiter(Connection* connection = nullptr);

  asio::any_io_executor executor_;
  std::string url_;
  PoolOptions options_;

  std::mutex mutex_;
  std::vector<std::unique_ptr<Connection>> idle_;  // the most recently used last
  std::deque<std::unique_ptr<Waiter>> urgent_waiters_;
  std::deque<std::unique_ptr<Waiter>> waiters_;
  // How often the first of each line has been passed over.
  std::size_t urgent_passed_over_ = 0;
  std::size_t passed_over_ = 0;
  std::size_t open_ = 0;  // connections open, lent or being opened
};

template <typename Handler>
struct PoolImpl::WaiterFor final : Waiter {
  using Executor = asio::associated_executor_t<Handler, asio::any_io_executor>;

  WaiterFor(Handler h, const asio::any_io_executor& fallback)
      : handler(std::move(h)), work(asio::get_associated_executor(handler, fallback)) {}

  void complete(std::unique_ptr<Connection> connection) override {
    // Resumed through its own executor, never inside the code giving back.
    auto executor = work.get_executor();
    asio::post(executor, [h = std::move(handler), c = std::move(connection)]() mutable { std::move(h)(std::move(c)); });
    work.reset();
  }

  const asio::execution_context& context() const override {
    return asio::query(work.get_executor(), asio::execution::context);
  }

  Handler handler;
  asio::executor_work_guard<Executor> work;  // a waiting acquire is pending work
};

asio::awaitable<Lease> PoolImpl::acquire(Precedence precedence) {
  auto self = shared_from_this();
  const asio::any_io_executor here = co_await asio::this_coro::executor;
  for (;;) {
    std::unique_ptr<Connection> connection;
    bool may_open = false;
    {
      std::lock_guard lock(mutex_);
      if (!idle_.empty()) {
        connection = take_idle(asio::query(here, asio::execution::context));
      } else if (open_ < options_.max_connections) {
        ++open_;
        may_open = true;
      }
    }
    if (!connection && !may_open) {
      connection = co_await wait_turn(precedence);
      may_open = !connection;
    }
    if (may_open) {
      connection = co_await open_connection(here);
    } else if (!as_pq(*connection).probe()) {
      // The server closed it while it sat idle: replace it.
      connection.reset();
      release_place();
      continue;
    } else {
      as_pq(*connection).move_to(here);
    }
    co_return Lease(std::move(self), std::move(connection));
  }
}

std::unique_ptr<Connection> PoolImpl::take_idle(const asio::execution_context& here) {
  auto same_loop = std::find_if(idle_.rbegin(), idle_.rend(),
                                [&](const auto& connection) { return &as_pq(*connection).context() == &here; });
  auto chosen = same_loop == idle_.rend() ? std::prev(idle_.end()) : std::prev(same_loop.base());
  auto connection = std::move(*chosen);
  idle_.erase(chosen);
  return connection;
}

asio::awaitable<std::unique_ptr<Connection>> PoolImpl::wait_turn(Precedence precedence) {
  return asio::async_initiate<const asio::use_awaitable_t<>&, void(std::unique_ptr<Connection>)>(
      [this, precedence](auto handler) {
        std::unique_lock lock(mutex_);
        // Things may have changed since acquire() looked.
        std::unique_ptr<Connection> connection;
        if (!idle_.empty()) {
          connection = std::move(idle_.back());
          idle_.pop_back();
        } else if (open_ < options_.max_connections) {
          ++open_;
        } else {
          auto& line = precedence == Precedence::urgent ? urgent_waiters_ : waiters_;
          line.push_back(std::make_unique<WaiterFor<decltype(handler)>>(std::move(handler), executor_));
          return;
        }
        lock.unlock();
        WaiterFor<decltype(handler)>(std::move(handler), executor_).complete(std::move(connection));
      },
      asio::use_awaitable);
}

asio::awaitable<std::unique_ptr<Connection>> PoolImpl::open_connection(asio::any_io_executor executor) {
  try {
    co_return co_await PqConnection::open(std::move(executor), url_);
  } catch (...) {
    release_place();
    throw;
  }
}

std::unique_ptr<PoolImpl::Waiter> PoolImpl::next_waiter(Connection* connection) {
  for (auto [line, passed_over] : {std::pair{&urgent_waiters_, &urgent_passed_over_}, {&waiters_, &passed_over_}}) {
    if (line->empty()) continue;
    auto chosen = line->begin();
    if (connection && *passed_over < kMostPassedOver) {
      const auto& here = as_pq(*connection).context();
      const auto window = line->begin() + static_cast<std::ptrdiff_t>(std::min(line->size(), kSameLoopWindow));
      chosen = std::find_if(line->begin(), window, [&](const auto& waiter) { return &waiter->context() == &here; });
      if (chosen == window) chosen = line->begin();
    }
    *passed_over = chosen == line->begin() ? 0 : *passed_over + 1;
    auto waiter = std::move(*chosen);
    line->erase(chosen);
    return waiter;
  }
  return nullptr;
}

void PoolImpl::release_place() {
  std::unique_ptr<Waiter> waiter;
  {
    std::lock_guard lock(mutex_);
    waiter = next_waiter();
    if (!waiter) {
      --open_;
      return;
    }
  }
  waiter->complete(nullptr);
}

void PoolImpl::give_back(std::unique_ptr<Connection> connection) {
  if (!as_pq(*connection).reusable()) {
    connection.reset();  // closed outside the lock
    release_place();
    return;
  }
  std::unique_ptr<Waiter> waiter;
  {
    std::lock_guard lock(mutex_);
    waiter = next_waiter(connection.get());
    if (!waiter) {
      idle_.push_back(std::move(connection));
      return;
    }
  }
  waiter->complete(std::move(connection));
}

}  // namespace

// --- Lease -----------------------------------------------------------------

Lease::Lease(std::shared_ptr<Pool> pool, std::unique_ptr<Connection> connection)
    : pool_(std::move(pool)), connection_(std::move(connection)) {}

Lease& Lease::operator=(Lease&& other) noexcept {
  if (this != &other) {
    release();
    pool_ = std::move(other.pool_);
    connection_ = std::move(other.connection_);
  }
  return *this;
}

Lease::~Lease() { release(); }

void Lease::release() {
  if (pool_ && connection_) pool_->give_back(std::move(connection_));
  pool_.reset();
  connection_.reset();
}

// --- Pool ------------------------------------------------------------------

asio::awaitable<std::shared_ptr<Pool>> Pool::open(std::string url, PoolOptions options) {
  if (options.max_connections == 0) throw std::invalid_argument("a pool needs room for at least one connection");
  auto executor = co_await asio::this_coro::executor;
  auto first = co_await detail::PqConnection::open(executor, url);
  auto pool = std::make_shared<PoolImpl>(executor, std::move(url), options);
  pool->adopt(std::move(first));
  co_return pool;
}

asio::awaitable<Result> Pool::execute(std::string_view sql, std::span<const Value> params) {
  auto lease = co_await acquire();
  co_return co_await lease->execute(sql, params);
}

asio::awaitable<std::vector<StatementOutcome>> Pool::execute_batch(std::span<const Statement> statements) {
  auto lease = co_await acquire();
  co_return co_await lease->execute_batch(statements);
}

}  // namespace platform::pg

#include "platform/runtime/event_loops.hpp"

#include <boost/asio/steady_timer.hpp>
#include <stdexcept>

namespace platform::runtime {

EventLoops::EventLoops(std::size_t count) {
  if (count == 0) throw std::invalid_argument("at least one event loop is needed");
  loops_.reserve(count);
  keep_running_.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    // Concurrency hint 1: one thread runs each loop; posting from other threads stays safe.
    loops_.push_back(std::make_unique<Loop>(1));
    keep_running_.emplace_back(loops_.back()->get_executor());
    // A loop opens its descriptors (its wait, its wake-up, its timers) with
    // its first timer or socket; a timer made now opens them at once, so
    // that the descriptors the process holds once it has started count them.
    asio::steady_timer opens_the_loop(*loops_.back());
  }
}

EventLoops::~EventLoops() {
  stop();
  join();
  // Work left on one loop (a connection's coroutine, say) may own objects of
  // another loop, such as the listening socket. Every loop drops its pending
  // work while all of them still exist; only then are they destroyed.
  for (auto& loop : loops_) loop->shutdown();
}

asio::io_context& EventLoops::next() noexcept {
  return *loops_[turn_.fetch_add(1, std::memory_order_relaxed) % loops_.size()];
}

void EventLoops::start() { start_threads(0); }

void EventLoops::run() {
  start_threads(1);
  primary().run();
  join();
}

void EventLoops::stop() {
  for (auto& guard : keep_running_) guard.reset();
  for (auto& loop : loops_) loop->stop();
}

void EventLoops::join() {
  for (auto& thread : threads_) {
    if (thread.joinable()) thread.join();
  }
  threads_.clear();
}

void EventLoops::start_threads(std::size_t first) {
  try {
    for (std::size_t i = first; i < loops_.size(); ++i)
      threads_.emplace_back([loop = loops_[i].get()] { loop->run(); });
  } catch (...) {
    stop();
    join();
    throw;
  }
}

}  // namespace platform::runtime

// The program's threads: one event loop per thread. A connection is given one
// loop for its whole life, so reading its request, the database statements it
// causes and writing its answer all happen on one thread, without waking
// another thread at every step.
#pragma once

#include <atomic>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <cstddef>
#include <memory>
#include <thread>
#include <vector>

namespace platform::runtime {

namespace asio = boost::asio;

class EventLoops {
 public:
  // `count` loops (at least one), each meant to be run by exactly one thread.
  explicit EventLoops(std::size_t count);
  ~EventLoops();  // stops the loops and joins the threads started here
  EventLoops(const EventLoops&) = delete;
  EventLoops& operator=(const EventLoops&) = delete;

  // Loop 0: the one start-up and the listening socket use.
  asio::io_context& primary() noexcept { return *loops_.front(); }
  asio::io_context& loop(std::size_t index) { return *loops_.at(index); }
  // The loop for the next piece of work to place (round robin; any thread may ask).
  asio::io_context& next() noexcept;

  // Runs every loop on a thread of its own until stop(). Throws when a thread
  // cannot be started (the threads already started are stopped).
  void start();
  // Runs the loops other than the primary on threads of their own, and the
  // primary on the calling thread; returns once stop() was called and every
  // thread has finished.
  void run();
  // Lets every loop finish: their run() returns as soon as possible.
  void stop();
  // Waits for the threads started by start() or run().
  void join();

 private:
  void start_threads(std::size_t first);

  // An io_context whose pending work can be dropped apart from its destruction.
  struct Loop : asio::io_context {
    using io_context::io_context;
    using io_context::shutdown;
  };

  using WorkGuard = asio::executor_work_guard<asio::io_context::executor_type>;
  std::vector<std::unique_ptr<Loop>> loops_;
  std::vector<WorkGuard> keep_running_;
  std::vector<std::thread> threads_;
  std::atomic<std::size_t> turn_{0};
};

}  // namespace platform::runtime

// Runs a coroutine to completion from plain (non-coroutine) test code.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

namespace test_support {

namespace asio = boost::asio;

namespace detail {
template <typename T>
T result_of(std::future<T>& future) {
  if (future.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
    throw std::logic_error("the coroutine is stuck: its io_context ran out of work before it finished");
  }
  return future.get();
}
}  // namespace detail

// Runs `task` on `context` (restarted first) until the context has no work
// left; returns its result or rethrows its exception. I/O objects created by
// the task belong to `context` and must be gone before it is destroyed.
template <typename T>
T run(asio::io_context& context, asio::awaitable<T> task) {
  auto future = asio::co_spawn(context, std::move(task), asio::use_future);
  context.restart();
  context.run();
  return detail::result_of(future);
}

// Runs `task` on a private io_context served by `threads` threads.
template <typename T>
T run(asio::awaitable<T> task, unsigned threads = 1) {
  asio::io_context context(static_cast<int>(threads));
  auto future = asio::co_spawn(context, std::move(task), asio::use_future);
  {
    std::vector<std::jthread> helpers;
    for (unsigned i = 1; i < threads; ++i) helpers.emplace_back([&context] { context.run(); });
    context.run();
  }
  return detail::result_of(future);
}

}  // namespace test_support

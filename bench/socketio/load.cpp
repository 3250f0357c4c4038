// Load generator for a Socket.IO server (the hub or the Node reference): N
// WebSocket clients join "/" on loopback, then the generator measures
//   - memory per idle joined client: the server's RSS growth / N,
//   - fan-out latency: broadcasts one at a time, the time from the server's
//     broadcast call (its timestamp in the event) until the last client has it,
//   - sustained rate: broadcasts kept in flight (never more than a window that
//     fits the hub's queue of 128) for a fixed time; delivered = broadcasts x N.
// Server and generator read the same monotonic clock (CLOCK_MONOTONIC).
//
// Usage: socketio_load PORT SERVER_PID CLIENTS [LATENCY_BROADCASTS] [SECONDS] [THREADS]
// Prints one line of key=value figures.
#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/raw_pages.hpp"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;
using bench::now_ns;
using bench::number_after;
using bench::percentile;
using bench::wait_until;

constexpr std::size_t kMaxBroadcasts = 4'000'000;
constexpr long kWindow = 64;  // broadcasts in flight; below the hub's queue of 128 per socket
constexpr long kBatch = 16;   // broadcasts per emit request
constexpr long kPad = 150;    // the event is about 200 bytes, the size of a lap push

struct Tally {
  explicit Tally(std::size_t clients) : clients(clients), received(kMaxBroadcasts), worst(kMaxBroadcasts) {}
  const std::size_t clients;
  std::vector<std::atomic<std::uint32_t>> received;  // per broadcast: clients that have it
  std::vector<std::atomic<long long>> worst;         // per broadcast: latest arrival - broadcast time
  std::atomic<std::size_t> joined{0};
  std::atomic<std::size_t> failed{0};
  std::atomic<std::size_t> refused{0};  // handshakes refused by the server, tried again by the pages
  std::atomic<bool> ending{false};

  void arrived(std::string_view event) {
    long long arrival = now_ns();
    long long seq = number_after(event, "\"seq\":");
    long long sent = number_after(event, "\"t\":");
    if (seq < 0 || seq >= static_cast<long long>(kMaxBroadcasts)) return;
    auto& slot = worst[static_cast<std::size_t>(seq)];
    long long latency = arrival - sent;
    for (long long seen = slot.load(); latency > seen && !slot.compare_exchange_weak(seen, latency);) {
    }
    received[static_cast<std::size_t>(seq)].fetch_add(1, std::memory_order_release);
  }
};

// Control requests to the server under test, over a keep-alive connection
// that is opened again when the server has closed it (Node closes idle ones).
class Control {
 public:
  explicit Control(unsigned short port) : port_(port) {}

  std::string request(beast::http::verb method, const std::string& target) {
    for (int attempt = 0;; ++attempt) {
      try {
        if (!stream_) {
          stream_.emplace(io_);
          stream_->connect(tcp::endpoint(asio::ip::address_v4::loopback(), port_));
          buffer_.clear();
        }
        beast::http::request<beast::http::empty_body> request{method, target, 11};
        request.set(beast::http::field::host, "127.0.0.1");
        beast::http::write(*stream_, request);
        beast::http::response<beast::http::string_body> response;
        beast::http::read(*stream_, buffer_, response);
        return response.body();
      } catch (const boost::system::system_error&) {
        stream_.reset();
        if (attempt > 0) throw;
      }
    }
  }

 private:
  asio::io_context io_;
  const unsigned short port_;
  std::optional<beast::tcp_stream> stream_;
  beast::flat_buffer buffer_;
};

// The pages, a group per thread. Stops and joins the threads when it goes,
// however the measurement ends.
class PageThreads {
 public:
  PageThreads(Tally& tally, unsigned short port, std::size_t clients, unsigned threads) : tally_(tally) {
    for (unsigned t = 0; t < threads; ++t) {
      std::size_t first = clients * t / threads;
      std::size_t count = clients * (t + 1) / threads - first;
      groups_.push_back(std::make_unique<bench::RawPages<Tally>>(tally, port));
      threads_.emplace_back([&group = *groups_.back(), first, count] { group.run(first, count); });
    }
  }
  ~PageThreads() {
    tally_.ending = true;
    for (auto& thread : threads_) thread.join();
  }

 private:
  Tally& tally_;
  std::vector<std::unique_ptr<bench::RawPages<Tally>>> groups_;
  std::vector<std::thread> threads_;
};

long rss_kb(int pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
  }
  return -1;
}

// Runs the whole measurement and prints its line; 1 when the pages could not
// all join.
int measure(unsigned short port, int pid, std::size_t clients, long latency_broadcasts, double seconds,
            unsigned threads) {
  Tally tally(clients);
  Control control(port);
  control.request(beast::http::verb::post, "/gc");
  std::this_thread::sleep_for(500ms);
  long rss_before = rss_kb(pid);

  auto join_start = std::chrono::steady_clock::now();
  PageThreads pages(tally, port, clients, threads);
  if (!wait_until([&] { return tally.joined + tally.failed >= clients; }, 300s) || tally.joined != clients) {
    std::fprintf(stderr, "only %zu of %zu clients joined (%zu failed, %zu handshakes refused and tried again)\n",
                 tally.joined.load(), clients, tally.failed.load(), tally.refused.load());
    return 1;
  }
  double join_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - join_start).count();
  std::this_thread::sleep_for(2s);
  control.request(beast::http::verb::post, "/gc");
  std::this_thread::sleep_for(1s);
  long rss_joined = rss_kb(pid);

  // Fan-out latency: one broadcast at a time.
  std::vector<double> latencies_ms;
  long seq = 0;
  for (; seq < latency_broadcasts; ++seq) {
    control.request(beast::http::verb::post,
                    "/emit?seq=" + std::to_string(seq) + "&count=1&pad=" + std::to_string(kPad));
    auto& received = tally.received[static_cast<std::size_t>(seq)];
    if (!wait_until([&] { return received.load(std::memory_order_acquire) >= clients; }, 10s)) break;
    latencies_ms.push_back(static_cast<double>(tally.worst[static_cast<std::size_t>(seq)].load()) / 1e6);
    std::this_thread::sleep_for(5ms);
  }

  // Sustained rate: keep up to kWindow broadcasts in flight for `seconds`.
  long first = seq;
  long completed = seq;  // every broadcast before this one reached every client
  long emitted = seq;
  auto start = std::chrono::steady_clock::now();
  auto end = start + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end && emitted + kBatch < static_cast<long>(kMaxBroadcasts)) {
    while (completed < emitted && tally.received[static_cast<std::size_t>(completed)].load() >= clients) ++completed;
    if (emitted - completed + kBatch <= kWindow) {
      control.request(beast::http::verb::post, "/emit?seq=" + std::to_string(emitted) +
                                                   "&count=" + std::to_string(kBatch) + "&pad=" + std::to_string(kPad));
      emitted += kBatch;
    } else {
      std::this_thread::sleep_for(50us);
    }
  }
  wait_until(
      [&] {
        while (completed < emitted && tally.received[static_cast<std::size_t>(completed)].load() >= clients)
          ++completed;
        return completed == emitted;
      },
      30s);
  double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  double broadcasts_per_s = static_cast<double>(completed - first) / elapsed;
  long joined_after = std::stol(control.request(beast::http::verb::get, "/joined"));

  std::printf(
      "clients=%zu rss_before_kb=%ld rss_joined_kb=%ld kb_per_client=%.2f latency_median_ms=%.2f latency_p99_ms=%.2f "
      "latency_samples=%zu broadcasts_per_s=%.0f delivered_per_s=%.0f joined_after=%ld failed=%zu join_all_s=%.1f "
      "refused=%zu\n",
      clients, rss_before, rss_joined, static_cast<double>(rss_joined - rss_before) / static_cast<double>(clients),
      percentile(latencies_ms, 0.5), percentile(latencies_ms, 0.99), latencies_ms.size(), broadcasts_per_s,
      broadcasts_per_s * static_cast<double>(clients), joined_after, tally.failed.load(), join_s, tally.refused.load());
  std::fflush(stdout);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s PORT SERVER_PID CLIENTS [LATENCY_BROADCASTS] [SECONDS] [THREADS]\n", argv[0]);
    return 2;
  }
  try {
    return measure(static_cast<unsigned short>(std::stoi(argv[1])), std::stoi(argv[2]), std::stoul(argv[3]),
                   argc > 4 ? std::stol(argv[4]) : 200, argc > 5 ? std::stod(argv[5]) : 10,
                   argc > 6 ? static_cast<unsigned>(std::stoul(argv[6])) : 4);
  } catch (const std::exception& error) {
    // The server went away, or an argument is not a number.
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
}

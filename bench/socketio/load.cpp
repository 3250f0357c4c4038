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
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;

constexpr std::size_t kMaxBroadcasts = 4'000'000;
constexpr long kWindow = 64;  // broadcasts in flight; below the hub's queue of 128 per socket
constexpr long kBatch = 16;   // broadcasts per emit request
constexpr long kPad = 150;    // the event is about 200 bytes, the size of a lap push

long long now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

long long number_after(std::string_view text, std::string_view key) {
  auto at = text.find(key);
  if (at == std::string_view::npos) return -1;
  long long value = -1;
  std::from_chars(text.data() + at + key.size(), text.data() + text.size(), value);
  return value;
}

struct Tally {
  explicit Tally(std::size_t clients) : clients(clients), received(kMaxBroadcasts), worst(kMaxBroadcasts) {}
  const std::size_t clients;
  std::vector<std::atomic<std::uint32_t>> received;  // per broadcast: clients that have it
  std::vector<std::atomic<long long>> worst;         // per broadcast: latest arrival - broadcast time
  std::atomic<std::size_t> joined{0};
  std::atomic<std::size_t> failed{0};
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

// The pages: raw sockets on one epoll per thread, so that the generator
// spends little per message and the figures are the server's. Each page
// joins "/", answers pings, and reports every event it gets.
class Pages {
 public:
  Pages(Tally& tally, unsigned short port) : tally_(tally), port_(port) {}
  ~Pages() {
    for (int fd : fds_) ::close(fd);
    if (epoll_ >= 0) ::close(epoll_);
  }

  // Opens `count` pages (blocking), then serves them until the tally ends.
  void run(std::size_t first, std::size_t count) {
    epoll_ = ::epoll_create1(0);
    for (std::size_t i = first; i < first + count; ++i) {
      int fd = open_page(i);
      if (fd < 0) {
        tally_.failed.fetch_add(1);
        continue;
      }
      fds_.push_back(fd);
      pending_.emplace(fd, std::string());
      epoll_event event{};
      event.events = EPOLLIN;
      event.data.fd = fd;
      ::epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &event);
    }
    std::array<epoll_event, 512> events;
    std::vector<char> chunk(256 * 1024);
    while (!tally_.ending) {
      int ready = ::epoll_wait(epoll_, events.data(), static_cast<int>(events.size()), 100);
      for (int i = 0; i < ready; ++i) {
        int fd = events[static_cast<std::size_t>(i)].data.fd;
        ssize_t n = ::recv(fd, chunk.data(), chunk.size(), 0);
        if (n <= 0) {
          if (!tally_.ending) tally_.failed.fetch_add(1);
          ::epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
          continue;
        }
        std::string& data = pending_[fd];
        data.append(chunk.data(), static_cast<std::size_t>(n));
        consume_frames(fd, data);
      }
    }
  }

 private:
  int open_page(std::size_t index) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in source{};
    source.sin_family = AF_INET;
    source.sin_addr.s_addr = htonl(0x7F000002 + static_cast<std::uint32_t>(index % 8));  // 127.0.0.2-9
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    server.sin_port = htons(port_);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&source), sizeof source) != 0 ||
        ::connect(fd, reinterpret_cast<sockaddr*>(&server), sizeof server) != 0) {
      ::close(fd);
      return -1;
    }
    std::string upgrade =
        "GET /socket.io/?EIO=4&transport=websocket HTTP/1.1\r\nHost: 127.0.0.1\r\n"
        "Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Version: 13\r\n"
        "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n";
    ::send(fd, upgrade.data(), upgrade.size(), MSG_NOSIGNAL);
    // The answer's header, byte by byte so that no frame is read with it.
    std::string header;
    char c;
    while (!header.ends_with("\r\n\r\n") && ::recv(fd, &c, 1, 0) == 1) header.push_back(c);
    if (!header.starts_with("HTTP/1.1 101")) {
      ::close(fd);
      return -1;
    }
    return fd;
  }

  void send_text(int fd, std::string_view text) {
    // Masked with a zero key: the payload goes as it is.
    std::string frame = {static_cast<char>(0x81), static_cast<char>(0x80 | text.size()), 0, 0, 0, 0};
    frame.append(text);
    ::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL);
  }

  void consume_frames(int fd, std::string& data) {
    std::size_t at = 0;
    for (;;) {
      if (data.size() < at + 2) break;
      auto byte = [&](std::size_t i) { return static_cast<unsigned char>(data[at + i]); };
      std::uint64_t length = byte(1) & 0x7F;
      std::size_t header = 2;
      if (length == 126) {
        if (data.size() < at + 4) break;
        length = (std::uint64_t(byte(2)) << 8) | byte(3);
        header = 4;
      } else if (length == 127) {
        if (data.size() < at + 10) break;
        length = 0;
        for (std::size_t i = 0; i < 8; ++i) length = (length << 8) | byte(2 + i);
        header = 10;
      }
      if (data.size() < at + header + length) break;
      std::string_view payload(data.data() + at + header, length);
      if ((byte(0) & 0x0F) == 0x1) on_text(fd, payload);
      at += header + length;
    }
    data.erase(0, at);
  }

  void on_text(int fd, std::string_view text) {
    if (text.starts_with("42")) {
      tally_.arrived(text);
    } else if (text == "2") {
      send_text(fd, "3");
    } else if (text.starts_with("0{")) {
      send_text(fd, "40");
    } else if (text.starts_with("40")) {
      tally_.joined.fetch_add(1);
    }
  }

  Tally& tally_;
  const unsigned short port_;
  int epoll_ = -1;
  std::vector<int> fds_;
  std::unordered_map<int, std::string> pending_;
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

long rss_kb(int pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
  }
  return -1;
}

bool wait_until(auto condition, std::chrono::milliseconds limit) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(200us);
  }
  return true;
}

double percentile(std::vector<double> values, double fraction) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  auto index = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1) + 0.5);
  return values[std::min(index, values.size() - 1)];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s PORT SERVER_PID CLIENTS [LATENCY_BROADCASTS] [SECONDS] [THREADS]\n", argv[0]);
    return 2;
  }
  auto port = static_cast<unsigned short>(std::stoi(argv[1]));
  int pid = std::stoi(argv[2]);
  std::size_t clients = std::stoul(argv[3]);
  long latency_broadcasts = argc > 4 ? std::stol(argv[4]) : 200;
  double seconds = argc > 5 ? std::stod(argv[5]) : 10;
  unsigned threads = argc > 6 ? static_cast<unsigned>(std::stoul(argv[6])) : 4;

  Tally tally(clients);
  Control control(port);
  control.request(beast::http::verb::post, "/gc");
  std::this_thread::sleep_for(500ms);
  long rss_before = rss_kb(pid);

  std::vector<std::unique_ptr<Pages>> pages;
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t) {
    std::size_t first = clients * t / threads;
    std::size_t count = clients * (t + 1) / threads - first;
    pages.push_back(std::make_unique<Pages>(tally, port));
    pool.emplace_back([&page = *pages.back(), first, count] { page.run(first, count); });
  }
  if (!wait_until([&] { return tally.joined + tally.failed >= clients; }, 300s) || tally.joined != clients) {
    std::fprintf(stderr, "only %zu of %zu clients joined (%zu failed)\n", tally.joined.load(), clients,
                 tally.failed.load());
    return 1;
  }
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
      "latency_samples=%zu broadcasts_per_s=%.0f delivered_per_s=%.0f joined_after=%ld failed=%zu\n",
      clients, rss_before, rss_joined, static_cast<double>(rss_joined - rss_before) / static_cast<double>(clients),
      percentile(latencies_ms, 0.5), percentile(latencies_ms, 0.99), latencies_ms.size(), broadcasts_per_s,
      broadcasts_per_s * static_cast<double>(clients), joined_after, tally.failed.load());
  std::fflush(stdout);
  tally.ending = true;
  std::_Exit(0);  // the clients go with the process
}

// Shared by the benchmarks that need many Socket.IO pages on loopback.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <functional>
#include <queue>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

namespace bench {

using namespace std::chrono_literals;

inline long long now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

inline long long number_after(std::string_view text, std::string_view key) {
  auto at = text.find(key);
  if (at == std::string_view::npos) return -1;
  long long value = -1;
  std::from_chars(text.data() + at + key.size(), text.data() + text.size(), value);
  return value;
}

bool wait_until(auto condition, std::chrono::milliseconds limit) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(200us);
  }
  return true;
}

inline double percentile(std::vector<double> values, double fraction) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  auto index = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1) + 0.5);
  return values[std::min(index, values.size() - 1)];
}

// Pages on raw sockets with one epoll per thread, so that the generator
// spends little per message and the figures are the server's. Each page
// opens a WebSocket at /socket.io, joins "/", answers pings, and hands every
// event packet (`42[...]`) to the sink.
//
// The pages are opened from inside the event loop, a few at a time and
// without blocking, so that a page already open gets its open packet answered
// with "40" while the others are still opening: the server counts a session
// as waiting until it joins, and bounds how many may wait. A handshake the
// server refuses (or drops before answering) is tried again after 50-200 ms,
// as a real page's client does.
//
// The sink counts `joined`, `failed` (a page that could not connect, or lost
// its WebSocket) and `refused` (handshakes refused and tried again), all
// atomics; it stops the pages by setting `ending`, and takes
// `arrived(std::string_view packet)` on any of the pages' threads.
template <typename Sink>
class RawPages {
 public:
  RawPages(Sink& sink, unsigned short port) : sink_(sink), port_(port) {}
  ~RawPages() {
    for (auto& [fd, page] : pages_) ::close(fd);
    if (epoll_ >= 0) ::close(epoll_);
  }

  // Opens the pages `first` to `first + count - 1` and serves them until the
  // sink ends.
  void run(std::size_t first, std::size_t count) {
    epoll_ = ::epoll_create1(0);
    for (std::size_t i = first; i < first + count; ++i) to_open_.push({Clock::now(), i});
    std::array<epoll_event, 512> events;
    std::vector<char> chunk(256 * 1024);
    while (!sink_.ending) {
      open_due_pages();
      int ready = ::epoll_wait(epoll_, events.data(), static_cast<int>(events.size()), wait_ms());
      for (int i = 0; i < ready; ++i) {
        int fd = events[static_cast<std::size_t>(i)].data.fd;
        auto found = pages_.find(fd);
        if (found == pages_.end()) continue;
        Page& page = found->second;
        if (page.phase == Phase::connecting) {
          connected(fd, page);
        } else {
          receive(fd, page, chunk);
        }
      }
    }
  }

 private:
  using Clock = std::chrono::steady_clock;
  // Handshakes under way at once per thread: enough to keep the server busy,
  // few enough that the pages' sessions wait only a round trip to join.
  static constexpr std::size_t kOpening = 64;

  enum class Phase { connecting, upgrading, open };
  struct Page {
    std::size_t index;
    Phase phase;
    std::string data;  // bytes received and not consumed yet
  };
  struct Due {
    Clock::time_point at;
    std::size_t index;
    bool operator>(const Due& other) const { return at > other.at; }
  };

  void open_due_pages() {
    auto now = Clock::now();
    while (opening_ < kOpening && !to_open_.empty() && to_open_.top().at <= now) {
      std::size_t index = to_open_.top().index;
      to_open_.pop();
      start_open(index);
    }
  }

  // Until the next page is due to open, and at most 100 ms so that `ending`
  // is seen.
  int wait_ms() const {
    if (opening_ >= kOpening || to_open_.empty()) return 100;
    auto left = std::chrono::ceil<std::chrono::milliseconds>(to_open_.top().at - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, 100));
  }

  void start_open(std::size_t index) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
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
        (::connect(fd, reinterpret_cast<sockaddr*>(&server), sizeof server) != 0 && errno != EINPROGRESS)) {
      ::close(fd);
      sink_.failed.fetch_add(1);
      return;
    }
    pages_.emplace(fd, Page{index, Phase::connecting, {}});
    ++opening_;
    watch(fd, EPOLL_CTL_ADD, EPOLLOUT);
  }

  void connected(int fd, Page& page) {
    int error = 0;
    socklen_t size = sizeof error;
    ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size);
    if (error != 0) return drop(fd, Outcome::failed);
    static constexpr std::string_view kUpgrade =
        "GET /socket.io/?EIO=4&transport=websocket HTTP/1.1\r\nHost: 127.0.0.1\r\n"
        "Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Version: 13\r\n"
        "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n";
    // A fresh connection's send buffer takes the whole request.
    if (::send(fd, kUpgrade.data(), kUpgrade.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(kUpgrade.size())) {
      return drop(fd, Outcome::retry);
    }
    page.phase = Phase::upgrading;
    watch(fd, EPOLL_CTL_MOD, EPOLLIN);
  }

  void receive(int fd, Page& page, std::vector<char>& chunk) {
    ssize_t n = ::recv(fd, chunk.data(), chunk.size(), 0);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
    if (n <= 0) return drop(fd, page.phase == Phase::open ? Outcome::failed : Outcome::retry);
    page.data.append(chunk.data(), static_cast<std::size_t>(n));
    if (page.phase == Phase::upgrading) {
      auto end = page.data.find("\r\n\r\n");
      if (end == std::string::npos) return;
      // Refused: the hub answers 400 and closes the connection.
      if (!page.data.starts_with("HTTP/1.1 101")) return drop(fd, Outcome::retry);
      page.data.erase(0, end + 4);
      page.phase = Phase::open;
      --opening_;
    }
    consume_frames(fd, page.data);
  }

  enum class Outcome { failed, retry };

  void drop(int fd, Outcome outcome) {
    auto found = pages_.find(fd);
    if (found->second.phase != Phase::open) --opening_;
    std::size_t index = found->second.index;
    pages_.erase(found);
    ::epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
    ::close(fd);
    if (sink_.ending) return;
    if (outcome == Outcome::failed) {
      sink_.failed.fetch_add(1);
      return;
    }
    sink_.refused.fetch_add(1);
    to_open_.push({Clock::now() + std::chrono::milliseconds(backoff_(random_)), index});
  }

  void watch(int fd, int operation, std::uint32_t events) {
    epoll_event event{};
    event.events = events;
    event.data.fd = fd;
    ::epoll_ctl(epoll_, operation, fd, &event);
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
      sink_.arrived(text);
    } else if (text == "2") {
      send_text(fd, "3");
    } else if (text.starts_with("0{")) {
      send_text(fd, "40");
    } else if (text.starts_with("40")) {
      sink_.joined.fetch_add(1);
    }
  }

  Sink& sink_;
  const unsigned short port_;
  int epoll_ = -1;
  std::unordered_map<int, Page> pages_;  // by descriptor
  std::priority_queue<Due, std::vector<Due>, std::greater<>> to_open_;
  std::size_t opening_ = 0;  // pages connecting or waiting for the upgrade's answer
  std::minstd_rand random_{std::random_device{}()};
  std::uniform_int_distribution<int> backoff_{50, 200};
};

}  // namespace bench

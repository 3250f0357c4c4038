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
#include <charconv>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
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
// event packet (`42[...]`) to the sink. The sink counts `joined` and `failed`
// (atomics), stops the pages by setting `ending`, and takes
// `arrived(std::string_view packet)` on any of the pages' threads.
template <typename Sink>
class RawPages {
 public:
  RawPages(Sink& sink, unsigned short port) : sink_(sink), port_(port) {}
  ~RawPages() {
    for (int fd : fds_) ::close(fd);
    if (epoll_ >= 0) ::close(epoll_);
  }

  // Opens `count` pages (blocking), then serves them until the tally ends.
  void run(std::size_t first, std::size_t count) {
    epoll_ = ::epoll_create1(0);
    for (std::size_t i = first; i < first + count; ++i) {
      int fd = open_page(i);
      if (fd < 0) {
        sink_.failed.fetch_add(1);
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
    while (!sink_.ending) {
      int ready = ::epoll_wait(epoll_, events.data(), static_cast<int>(events.size()), 100);
      for (int i = 0; i < ready; ++i) {
        int fd = events[static_cast<std::size_t>(i)].data.fd;
        ssize_t n = ::recv(fd, chunk.data(), chunk.size(), 0);
        if (n <= 0) {
          if (!sink_.ending) sink_.failed.fetch_add(1);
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
  std::vector<int> fds_;
  std::unordered_map<int, std::string> pending_;
};

}  // namespace bench

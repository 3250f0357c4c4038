// Posts laps to a running server from several keep-alive connections at once
// for a fixed time and prints the laps stored per second.
//
//   intake_lap_load <port> <connections> <seconds> <event id> <first driver id>
//
// Starts the event first. Each connection posts the laps of its own driver
// with its own car (speed 5), with random sector times that need no repair,
// one lap at a time, from a thread of its own. Requests are written by hand
// on plain sockets, so that the generator takes little of the machine that
// the server and the database share.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/intake/bodies.hpp"
#include "tests/intake/harness.hpp"

namespace {

using Clock = std::chrono::steady_clock;

int connect_to(unsigned short port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  sockaddr_in server{};
  server.sin_family = AF_INET;
  server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  server.sin_port = htons(port);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&server), sizeof server) != 0) {
    std::perror("connect");
    std::exit(1);
  }
  return fd;
}

// A lap of `driver` as the timing client posts it.
void post_lap(int fd, std::int16_t driver, std::int16_t lap, std::int32_t s1, std::int32_t s2, std::int32_t s3) {
  std::array<char, 512> body;
  const int body_length = std::snprintf(
      body.data(), body.size(),
      R"({"time":1,"event_type":"ui.lap_update","event_data":{"controller_id":"1","lap":%d,"laptime":"0:30.000",)"
      R"("laptime_raw":%d,"driver_data":{"id":%d,"name":"Driver"},"car_data":{"id":%d,"name":"Car","speed":5},)"
      R"("sector_1_raw":%d,"sector_2_raw":%d,"sector_3_raw":%d}})",
      lap, s1 + s2 + s3, driver, driver, s1, s2, s3);
  std::array<char, 768> request;
  const int length = std::snprintf(request.data(), request.size(),
                                   "POST /api/v2/events HTTP/1.1\r\nHost: localhost\r\n"
                                   "Content-Type: application/json\r\nContent-Length: %d\r\n\r\n%s",
                                   body_length, body.data());
  if (::send(fd, request.data(), static_cast<std::size_t>(length), MSG_NOSIGNAL) != length) {
    std::perror("send");
    std::exit(1);
  }
}

// Reads one whole answer and returns its status.
int read_answer(int fd, std::string& received) {
  std::array<char, 4096> chunk;
  for (;;) {
    if (const auto header_end = received.find("\r\n\r\n"); header_end != std::string::npos) {
      std::size_t body_length = 0;
      if (const auto field = received.find("Content-Length: "); field != std::string::npos && field < header_end) {
        std::from_chars(received.data() + field + 16, received.data() + header_end, body_length);
      }
      if (received.size() >= header_end + 4 + body_length) {
        int status = 0;
        std::from_chars(received.data() + 9, received.data() + 12, status);  // "HTTP/1.1 200"
        received.erase(0, header_end + 4 + body_length);
        return status;
      }
    }
    const ssize_t got = ::recv(fd, chunk.data(), chunk.size(), 0);
    if (got <= 0) {
      std::fprintf(stderr, "the server closed a connection\n");
      std::exit(1);
    }
    received.append(chunk.data(), static_cast<std::size_t>(got));
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: %s <port> <connections> <seconds> <event id> <first driver id>\n", argv[0]);
    return 2;
  }
  const auto port = static_cast<unsigned short>(std::atoi(argv[1]));
  const int connections = std::atoi(argv[2]);
  const auto duration = std::chrono::seconds(std::atoi(argv[3]));
  const std::int64_t event = std::atoll(argv[4]);
  const int first_driver = std::atoi(argv[5]);

  if (intake_test::Poster(port).post(intake_test::event_start(event)).status != 200) {
    std::fprintf(stderr, "the event could not be started\n");
    return 1;
  }
  std::atomic<long> stored{0}, refused{0};
  const auto start = Clock::now();
  {
    std::vector<std::jthread> threads;
    for (int c = 0; c < connections; ++c) {
      threads.emplace_back([&, c] {
        const int fd = connect_to(port);
        std::mt19937 random(static_cast<unsigned>(c));
        std::uniform_int_distribution<std::int32_t> sector(8000, 12000);
        const auto driver = static_cast<std::int16_t>(first_driver + c);
        std::string received;
        for (std::int16_t lap = 1; lap < 32767 && Clock::now() - start < duration; ++lap) {
          const std::int32_t s1 = sector(random), s2 = sector(random), s3 = sector(random);
          post_lap(fd, driver, lap, s1, s2, s3);
          (read_answer(fd, received) == 200 ? stored : refused)++;
        }
        ::close(fd);
      });
    }
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  std::printf("connections=%d laps=%ld refused=%ld seconds=%.2f laps_per_second=%.0f\n", connections, stored.load(),
              refused.load(), seconds, static_cast<double>(stored.load()) / seconds);
  return refused.load() == 0 ? 0 : 1;
}

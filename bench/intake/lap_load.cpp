// Posts laps to a running server from several keep-alive connections at once
// for a fixed time and prints the laps stored per second.
//
//   intake_lap_load <port> <connections> <seconds> <event id> <first driver id>
//
// Starts the event first. Each connection posts the laps of its own driver
// with its own car (speed 5), with random sector times that need no repair.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/intake/bodies.hpp"
#include "tests/intake/harness.hpp"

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
  const auto start = std::chrono::steady_clock::now();
  {
    std::vector<std::jthread> threads;
    for (int c = 0; c < connections; ++c) {
      threads.emplace_back([&, c] {
        intake_test::Poster poster(port);
        std::mt19937 random(static_cast<unsigned>(c));
        std::uniform_int_distribution<std::int32_t> sector(8000, 12000);
        const auto id = static_cast<std::int16_t>(first_driver + c);
        for (std::int16_t lap = 1; lap < 32767 && std::chrono::steady_clock::now() - start < duration; ++lap) {
          const std::int32_t s1 = sector(random), s2 = sector(random), s3 = sector(random);
          const auto answer = poster.post(intake_test::lap_update(
              {.driver = id, .car = id, .lap = lap, .time = s1 + s2 + s3, .s1 = s1, .s2 = s2, .s3 = s3, .speed = 5}));
          (answer.status == 200 ? stored : refused)++;
        }
      });
    }
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("connections=%d laps=%ld refused=%ld seconds=%.2f laps_per_second=%.0f\n", connections, stored.load(),
              refused.load(), seconds, static_cast<double>(stored.load()) / seconds);
  return refused.load() == 0 ? 0 : 1;
}

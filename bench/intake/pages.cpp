// Time from a lap's POST until every one of many connected pages has its
// "new_lap", with lean pages: raw WebSocket clients that join "/" and answer
// pings, a few threads of epoll for all of them, so that what is measured is
// the server and not the pages' own work. (js/pages.mjs measures the same
// with socket.io-client pages, whose processing shares the machine's cores.)
//
//   intake_pages <port> <pages> <laps> <event id> <driver id>
//
// Starts the event, then posts the laps of one driver one after another;
// prints the median, 99th percentile and maximum.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/raw_pages.hpp"
#include "tests/intake/bodies.hpp"
#include "tests/intake/harness.hpp"

namespace {

using namespace std::chrono_literals;

constexpr unsigned kThreads = 4;
constexpr std::string_view kNewLap = R"(42["new_lap",)";

// Per lap: how many pages have its "new_lap", and when the latest got it.
struct LapArrivals {
  explicit LapArrivals(std::size_t laps) : received(laps + 1), latest(laps + 1) {}
  std::vector<std::atomic<std::uint32_t>> received;
  std::vector<std::atomic<long long>> latest;
  std::atomic<std::size_t> joined{0};
  std::atomic<std::size_t> failed{0};
  std::atomic<std::size_t> refused{0};  // handshakes refused by the server, tried again by the pages
  std::atomic<bool> ending{false};

  void arrived(std::string_view packet) {
    const long long now = bench::now_ns();
    if (!packet.starts_with(kNewLap)) return;
    const long long lap = bench::number_after(packet, R"("lap":)");
    if (lap < 0 || lap >= static_cast<long long>(received.size())) return;
    auto& slot = latest[static_cast<std::size_t>(lap)];
    for (long long seen = slot.load(); now > seen && !slot.compare_exchange_weak(seen, now);) {
    }
    received[static_cast<std::size_t>(lap)].fetch_add(1, std::memory_order_release);
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: %s <port> <pages> <laps> <event id> <driver id>\n", argv[0]);
    return 2;
  }
  const auto port = static_cast<unsigned short>(std::atoi(argv[1]));
  const std::size_t pages = std::strtoul(argv[2], nullptr, 10);
  const int laps = std::atoi(argv[3]);
  const std::int64_t event = std::atoll(argv[4]);
  const auto driver = static_cast<std::int16_t>(std::atoi(argv[5]));

  LapArrivals arrivals(static_cast<std::size_t>(laps));
  std::vector<std::unique_ptr<bench::RawPages<LapArrivals>>> groups;
  std::vector<std::jthread> threads;
  for (unsigned t = 0; t < kThreads; ++t) {
    const std::size_t first = pages * t / kThreads;
    const std::size_t count = pages * (t + 1) / kThreads - first;
    groups.push_back(std::make_unique<bench::RawPages<LapArrivals>>(arrivals, port));
    threads.emplace_back([&group = *groups.back(), first, count] { group.run(first, count); });
  }
  if (!bench::wait_until([&] { return arrivals.joined + arrivals.failed >= pages; }, 300s) ||
      arrivals.joined != pages) {
    std::fprintf(stderr, "only %zu of %zu pages joined\n", arrivals.joined.load(), pages);
    std::_Exit(1);
  }

  intake_test::Poster poster(port);
  if (poster.post(intake_test::event_start(event)).status != 200) {
    std::fprintf(stderr, "the event could not be started\n");
    std::_Exit(1);
  }
  std::vector<double> latencies_ms;
  for (std::int16_t lap = 1; lap <= laps; ++lap) {
    const long long start = bench::now_ns();
    const auto answer = poster.post(intake_test::lap_update({.driver = driver,
                                                             .car = driver,
                                                             .lap = lap,
                                                             .time = 30000 + lap,
                                                             .s1 = 10000,
                                                             .s2 = 10000,
                                                             .s3 = 10000 + lap,
                                                             .speed = 5}));
    auto& received = arrivals.received[static_cast<std::size_t>(lap)];
    if (answer.status != 200 ||
        !bench::wait_until([&] { return received.load(std::memory_order_acquire) >= pages; }, 10s)) {
      std::fprintf(stderr, "lap %d: answered %d, %u pages have it\n", lap, answer.status, received.load());
      std::_Exit(1);
    }
    latencies_ms.push_back(static_cast<double>(arrivals.latest[static_cast<std::size_t>(lap)].load() - start) / 1e6);
  }
  std::printf("lean pages=%zu laps=%d new_lap_to_all_pages_ms median=%.2f p99=%.2f max=%.2f\n", pages, laps,
              bench::percentile(latencies_ms, 0.5), bench::percentile(latencies_ms, 0.99),
              bench::percentile(latencies_ms, 1.0));
  std::fflush(stdout);
  arrivals.ending = true;
  std::_Exit(0);  // the pages go with the process
}

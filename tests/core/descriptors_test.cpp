// The process's descriptors: its open-file limit raised as far as it may go,
// and shared out between what the server keeps for itself and the clients'
// connections, with the hub's session limits fitted to them.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>

#include "platform/runtime/open_files.hpp"
#include "velmora_backend/startup.hpp"

namespace {

TEST(OpenFileLimit, IsRaisedToTheHardLimit) {
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  rlimit lowered = saved;
  lowered.rlim_cur = std::min<rlim_t>(saved.rlim_max, 1024);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);

  const std::size_t in_force = platform::runtime::raise_open_file_limit();
  rlimit raised{};
  ::getrlimit(RLIMIT_NOFILE, &raised);
  ::setrlimit(RLIMIT_NOFILE, &saved);
  EXPECT_EQ(raised.rlim_cur, saved.rlim_max);
  EXPECT_EQ(in_force, saved.rlim_max);
  EXPECT_GT(platform::runtime::open_descriptors(), 2u);  // the standard streams at least
}

TEST(ConnectionPlan, KeepsAReserveBoundsEachAddressAndFitsTheHubsLimits) {
  struct Case {
    std::size_t limit;
    std::size_t connections, per_address;
    std::size_t needed_per_address, needed;  // the connections the hub's sessions may need
    std::size_t sessions_per_address, sessions, waiting_per_address, waiting;
  };
  // 40 descriptors open when the server starts serving; 64 more kept. The
  // sessions may need all but a sixteenth of the connections.
  const Case cases[] = {
      // A stock soft and hard limit: the hub's limits lowered.
      {1'024, 920, 690, 647, 863, 647, 863, 647, 863},
      {4'096, 3'992, 2'994, 2'807, 3'743, 2'807, 3'743, 1'000, 3'743},
      // 10,000 WebSocket pages behind one proxy still fit.
      {20'000, 19'896, 14'922, 13'990, 18'653, 10'000, 18'653, 1'000, 5'000},
      // The hub's own limits, 10,000 long-polling pages per address among them.
      {65'536, 65'432, 32'000, 30'000, 61'343, 10'000, 40'000, 1'000, 5'000},
      {1'048'576, 1'048'472, 32'000, 30'000, 982'943, 10'000, 40'000, 1'000, 5'000},
      // The least the server starts with.
      {120, 16, 12, 12, 15, 12, 15, 12, 15},
  };
  EXPECT_EQ(startup::least_open_file_limit(40), 120u);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.limit);
    const startup::ConnectionPlan plan = startup::plan_connections(c.limit, 40);
    EXPECT_EQ(plan.connections.total, c.connections);
    EXPECT_EQ(plan.connections.per_address, c.per_address);
    EXPECT_EQ(plan.hub.connections_per_address, c.needed_per_address);
    EXPECT_EQ(plan.hub.connections_total, c.needed);
    EXPECT_EQ(plan.hub.sessions_per_address, c.sessions_per_address);
    EXPECT_EQ(plan.hub.sessions_total, c.sessions);
    EXPECT_EQ(plan.hub.waiting_per_address, c.waiting_per_address);
    EXPECT_EQ(plan.hub.waiting_total, c.waiting);
  }
}

}  // namespace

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
    std::size_t sessions_per_address, sessions, waiting_per_address, waiting;
  };
  // 40 descriptors open when the server starts serving; 64 more kept.
  const Case cases[] = {
      {1'024, 920, 690, 690, 920, 690, 920},  // a stock soft and hard limit: the hub's limits lowered
      {4'096, 3'992, 2'994, 2'994, 3'992, 1'000, 3'992},
      {20'000, 19'896, 14'922, 10'000, 19'896, 1'000, 5'000},  // 10,000 pages behind one proxy still fit
      {65'536, 65'432, 20'000, 10'000, 40'000, 1'000, 5'000},  // the hub's own limits
      {1'048'576, 1'048'472, 20'000, 10'000, 40'000, 1'000, 5'000},
      {100, 16, 12, 12, 16, 12, 16},  // below what the server keeps: a few connections all the same
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.limit);
    const startup::ConnectionPlan plan = startup::plan_connections(c.limit, 40);
    EXPECT_EQ(plan.connections.total, c.connections);
    EXPECT_EQ(plan.connections.per_address, c.per_address);
    EXPECT_EQ(plan.hub.sessions_per_address, c.sessions_per_address);
    EXPECT_EQ(plan.hub.sessions_total, c.sessions);
    EXPECT_EQ(plan.hub.waiting_per_address, c.waiting_per_address);
    EXPECT_EQ(plan.hub.waiting_total, c.waiting);
  }
}

}  // namespace

#include "platform/runtime/open_files.hpp"

#include <sys/resource.h>

#include <filesystem>
#include <iterator>
#include <system_error>

namespace platform::runtime {

namespace {

constexpr std::size_t kCommonSoftLimit = 1024;

}  // namespace

std::size_t raise_open_file_limit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return kCommonSoftLimit;
  if (limit.rlim_cur < limit.rlim_max) {
    rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max;
    if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  // "Unlimited" still ends at the kernel's own bound; the count is kept in range.
  return limit.rlim_cur == RLIM_INFINITY ? static_cast<std::size_t>(1) << 30 : static_cast<std::size_t>(limit.rlim_cur);
}

std::size_t open_descriptors() {
  std::error_code failed;
  std::filesystem::directory_iterator entries("/proc/self/fd", failed);
  if (failed) return 0;
  // The listing's own descriptor is among them, and left in: one more is no harm.
  return static_cast<std::size_t>(std::distance(entries, std::filesystem::directory_iterator{}));
}

}  // namespace platform::runtime

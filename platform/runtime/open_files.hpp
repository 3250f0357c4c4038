// The process's open-file limit: every connection, database connection and
// file takes one descriptor, and the process has only as many as the limit.
#pragma once

#include <cstddef>

namespace platform::runtime {

// Raises the soft open-file limit to the hard one (a shell, a service
// manager or a container commonly start a process with a soft limit of
// 1,024 and a hard one many times that). Returns the soft limit in force
// afterwards (1,024 when the limit cannot be read).
std::size_t raise_open_file_limit();

// Descriptors the process holds open now, as /proc/self/fd lists them (0
// where it cannot be read).
std::size_t open_descriptors();

}  // namespace platform::runtime

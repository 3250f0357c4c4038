// A table of texts written by the code under test against the texts
// expected, each case named so that a failure says which one.
#pragma once

#include <gtest/gtest.h>

#include <span>
#include <string>

namespace test_support {

struct TextCase {
  const char* what;
  std::string written;
  std::string expected;
};

inline void expect_texts(std::span<const TextCase> cases) {
  for (const TextCase& c : cases) EXPECT_EQ(c.written, c.expected) << c.what;
}

}  // namespace test_support

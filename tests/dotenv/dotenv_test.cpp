/*
 * Checks how setting lines are parsed and how a .env file is found and applied to the process
 * environment. The parse tests work on strings alone and compare the settings with the number of
 * the first malformed line. The load tests build a folder tree on disk, start from its deepest
 * folder and look at the path returned or at the environment afterwards.
 */
#include "platform/dotenv/dotenv.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

namespace dotenv = platform::dotenv;
using Settings = std::vector<dotenv::Setting>;

TEST(DotenvParse, AcceptedLines) {
  struct Case {
    std::string_view line;
    std::string key;
    std::string value;
  };
  // An unquoted # begins a comment only at the value's start or after a space: x#y stays whole, x
  // #comment gives x. Single quotes keep \n as two characters; double quotes decode it but leave
  // the unknown \q as written.
  const Case cases[] = {
      {"A=1", "A", "1"},
      {"  A = 1  ", "A", "1"},
      {"export A=1", "A", "1"},
      {"export\tA=1", "A", "1"},
      {"A=", "A", ""},
      {"A=a b", "A", "a b"},
      {"A=x#y", "A", "x#y"},
      {"A=x #comment", "A", "x"},
      {"A=#comment", "A", ""},
      {"A='x #y \\n $B'", "A", "x #y \\n $B"},
      {"A='x' # comment", "A", "x"},
      {R"(A="x\ny\t\"z\"\\ \q")", "A", "x\ny\t\"z\"\\ \\q"},
      {"A=\"x # y\"", "A", "x # y"},
      {"A=p@ss:w/o?r#d%", "A", "p@ss:w/o?r#d%"},
      {"_lower.dot9=v", "_lower.dot9", "v"},
      {"A=1\r", "A", "1"},
      {"exporter=1", "exporter", "1"},
      {"A==1", "A", "=1"},
  };
  for (const auto& c : cases) {
    auto parsed = dotenv::parse(c.line);
    EXPECT_FALSE(parsed.malformed_line) << c.line;
    EXPECT_EQ(parsed.settings, (Settings{{c.key, c.value}})) << c.line;
  }
}

TEST(DotenvParse, MalformedLines) {
  for (std::string_view line :
       {"A", "=1", "1A=2", "A B=1", "A-B=1", "A='x", "A=\"x", "A='x'y", "A=\"x\" y", "export", "export =1"}) {
    auto parsed = dotenv::parse(line);
    // Lines count from 1.
    EXPECT_EQ(parsed.malformed_line, 1u) << line;
    EXPECT_TRUE(parsed.settings.empty()) << line;
  }
}

TEST(DotenvParse, StopsAtFirstMalformedLineKeepingEarlierOnes) {
  auto parsed = dotenv::parse("# comment\n\nA=1\n  # indented comment\nB=2\nnot a setting\nC=3\n");
  EXPECT_EQ(parsed.settings, (Settings{{"A", "1"}, {"B", "2"}}));
  EXPECT_EQ(parsed.malformed_line, 6u);
}

// A temporary folder tree, removed at the end.
class DotenvLoad : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the X's in place, so this must be a writable array.
    char pattern[] = "/tmp/dotenv_test_XXXXXX";
    root_ = ::mkdtemp(pattern);
    std::filesystem::create_directories(root_ / "a" / "b");
  }
  void TearDown() override { std::filesystem::remove_all(root_); }
  // The temporary stream closes at the end of the statement, so the text is on disk before a test
  // reads it.
  void write(const std::filesystem::path& file, std::string_view text) { std::ofstream(file) << text; }
  std::filesystem::path root_;
};

TEST_F(DotenvLoad, NearestFileWinsAndEnvironmentWins) {
  write(root_ / ".env", "DOTENV_TEST_FAR=far\n");
  write(root_ / "a" / ".env",
        "DOTENV_TEST_NEAR=near\nDOTENV_TEST_SET=from-file\nDOTENV_TEST_TWICE=first\n"
        "DOTENV_TEST_TWICE=second\nbroken line\nDOTENV_TEST_AFTER=x\n");
  ::setenv("DOTENV_TEST_SET", "from-env", 1);

  EXPECT_EQ(dotenv::load(root_ / "a" / "b"), root_ / "a" / ".env");
  EXPECT_STREQ(std::getenv("DOTENV_TEST_NEAR"), "near");
  EXPECT_STREQ(std::getenv("DOTENV_TEST_SET"), "from-env");
  // The first of two duplicates stays.
  EXPECT_STREQ(std::getenv("DOTENV_TEST_TWICE"), "first");
  // It stands after the broken line, where parsing ended.
  EXPECT_EQ(std::getenv("DOTENV_TEST_AFTER"), nullptr);
  EXPECT_EQ(std::getenv("DOTENV_TEST_FAR"), nullptr);
}

TEST_F(DotenvLoad, FolderNamedDotenvIsSkipped) {
  // The nearer .env is a directory, so a search testing mere existence would stop here.
  std::filesystem::create_directories(root_ / "a" / ".env");
  write(root_ / ".env", "X=1\n");
  EXPECT_EQ(dotenv::find(root_ / "a" / "b"), root_ / ".env");
}

// The server for the end-to-end tests written in JavaScript and for the
// benchmark: a fresh database prepared as a new installation, the server
// in-process on 127.0.0.1, served by as many threads as the program uses (one
// per hardware thread).
//
// An argument, when given, is the number of threads instead.
//
// Writes one JSON line {"port":...,"database":"<url>"} once it serves. Each
// line "restart" on standard input stops the server and starts a new one on
// the same database (another line follows); end of input stops it.
#include <algorithm>
#include <iostream>
#include <string>
#include <thread>

#include "tests/intake/harness.hpp"

int main(int argc, char** argv) {
  startup::keep_freed_memory();  // as the program does
  try {
    const std::string url = intake_test::prepare_database();
    const unsigned threads =
        argc > 1 ? static_cast<unsigned>(std::stoul(argv[1])) : std::max(1u, std::thread::hardware_concurrency());
    auto server = std::make_unique<intake_test::Server>(threads);
    const auto announce = [&] {
      std::cout << R"({"port":)" << server->port() << R"(,"database":")" << url << "\"}" << std::endl;
    };
    announce();
    for (std::string line; std::getline(std::cin, line);) {
      if (line != "restart") continue;
      server.reset();
      server = std::make_unique<intake_test::Server>(threads);
      announce();
    }
  } catch (const std::exception& error) {
    std::cerr << error.what() << std::endl;
    return 1;
  }
}

// The server process: no command line; configuration from the environment.
#include "velmora_backend/startup.hpp"

int main() { return startup::run_program(); }

// A throwaway PostgreSQL cluster for the tests of this process: started on
// first use (initdb + pg_ctl in a fresh temporary folder, loopback only, on a
// free port) and always stopped and removed when the process ends, also when
// it fails or is killed.
#pragma once

#include <string>
#include <string_view>

namespace test_support {

struct Cluster {
  std::string host;        // "127.0.0.1"
  unsigned short port;     // the TCP port it listens on
  std::string user;        // the superuser, "postgres"; no password (trust)
  std::string socket_dir;  // folder of its unix socket
  // The one role that must give its password (over TCP, SCRAM); a test that
  // needs a real password check creates it with the password it wants.
  std::string password_role;  // "velmora_password"
};

// The cluster of this process, started on the first call. Throws
// std::runtime_error with the server's log when it cannot be started.
const Cluster& cluster();

// Creates a new, empty database on the cluster and returns its URL
// ("postgresql://postgres@127.0.0.1:<port>/<name>"). One per test group.
std::string fresh_database_url();

// URL of the database `name` on the cluster.
std::string database_url(std::string_view name);

// Points the PG* variables of this process (PGHOST, PGPORT, PGUSER and, when
// given, PGDATABASE) at the cluster, for code that reads them.
void export_pg_environment(std::string_view database = {});

}  // namespace test_support

#include "tests/support/postgres.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <libpq-fe.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <vector>

extern char** environ;

namespace test_support {

namespace {

namespace fs = std::filesystem;

constexpr const char* kHost = "127.0.0.1";
constexpr const char* kSuperuser = "postgres";
constexpr const char* kPasswordRole = "velmora_password";
// The account the server runs as when the tests run as root (PostgreSQL
// refuses to run as root).
constexpr const char* kServerAccount = "postgres";
constexpr const char* kDefaultBinDir = "/usr/lib/postgresql/15/bin";
constexpr const char* kMaintenanceDatabase = "postgres";
constexpr int kStartAttempts = 5;             // another process may take the free port first
constexpr std::size_t kMaxFolderLength = 80;  // unix socket paths are short

// A disposable cluster: no durability, little memory.
constexpr const char* kSettings =
    "\n# throwaway test cluster\n"
    "listen_addresses = '127.0.0.1'\n"
    "fsync = off\n"
    "synchronous_commit = off\n"
    "full_page_writes = off\n"
    "shared_buffers = 32MB\n"
    "max_connections = 100\n";

bool running_as_root() { return geteuid() == 0; }

std::vector<std::string> as_server_account(std::vector<std::string> command) {
  if (running_as_root()) command.insert(command.begin(), {"runuser", "-u", kServerAccount, "--"});
  return command;
}

// Null-terminated argv pointing into `args`, which must outlive it.
std::vector<char*> argv_of(std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  return argv;
}

// Absolute path of a program found on PATH (or the name when it has a slash).
std::string find_program(const std::string& name) {
  if (name.find('/') != std::string::npos) return name;
  std::istringstream path(std::getenv("PATH") ? std::getenv("PATH") : "/usr/sbin:/usr/bin:/sbin:/bin");
  for (std::string dir; std::getline(path, dir, ':');) {
    auto candidate = fs::path(dir) / name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  throw std::runtime_error("program not found on PATH: " + name);
}

// Runs `command` with its output appended to `log`; returns its exit status.
int run_command(std::vector<std::string> command, const fs::path& log) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  auto argv = argv_of(command);
  pid_t pid = 0;
  int failed = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (failed) return -1;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string read_file(const fs::path& file) {
  std::ifstream in(file);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

fs::path server_bin_dir() {
  if (fs::exists(fs::path(kDefaultBinDir) / "initdb")) return kDefaultBinDir;
  std::string dir;
  if (FILE* out = popen("pg_config --bindir 2>/dev/null", "r")) {
    char line[4096];
    if (fgets(line, sizeof line, out)) dir = line;
    pclose(out);
  }
  while (!dir.empty() && (dir.back() == '\n' || dir.back() == ' ')) dir.pop_back();
  if (dir.empty() || !fs::exists(fs::path(dir) / "initdb")) {
    throw std::runtime_error(std::string("PostgreSQL server programs not found in ") + kDefaultBinDir +
                             " nor by pg_config --bindir");
  }
  return dir;
}

unsigned short free_port() {
  int probe = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  bool ok = probe >= 0 && bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length) == 0;
  if (probe >= 0) close(probe);
  if (!ok) throw std::runtime_error("no free loopback port");
  return ntohs(address.sin_port);
}

fs::path make_folder() {
  fs::path base = fs::temp_directory_path();
  if (base.native().size() > kMaxFolderLength) base = "/tmp";
  std::string pattern = (base / "velmora-pg-XXXXXX").native();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot create a folder in " + base.native());
  fs::path folder = pattern;
  if (running_as_root()) {
    const passwd* account = getpwnam(kServerAccount);
    if (!account || chown(folder.c_str(), account->pw_uid, account->pw_gid) != 0) {
      fs::remove(folder);
      throw std::runtime_error(std::string("running as root needs the account ") + kServerAccount);
    }
  }
  return folder;
}

// --- the watchdog -------------------------------------------------------------

void run_and_wait(char* const* argv) {
  pid_t pid = fork();
  if (pid == 0) {
    execv(argv[0], argv);
    _exit(127);
  }
  if (pid > 0) {
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
}

// Body of the watchdog process. It holds the reading end of a pipe whose
// writing end only the test process has: a byte means "cleaned up, go",
// end-of-file means the test process is gone and the cluster must go too.
// Only async-signal-safe calls here: the test process may have threads.
[[noreturn]] void watch(int read_end, char* const* stop, char* const* remove) {
  setsid();  // outside the test's process group, so Ctrl-C or a group kill spares it
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) sigaction(signal, &ignore, nullptr);
  // Keep nothing of the test process open (its listening sockets, say) but
  // the pipe and stderr.
  constexpr int kPipe = 3;
  if (read_end != kPipe) dup2(read_end, kPipe);
  int null = open("/dev/null", O_RDWR);
  dup2(null, 0);
  dup2(null, 1);
  close_range(kPipe + 1, ~0U, 0);
  fcntl(kPipe, F_SETFD, FD_CLOEXEC);

  char byte = 0;
  ssize_t got = 0;
  do {
    got = read(kPipe, &byte, 1);
  } while (got < 0 && errno == EINTR);
  if (got != 1) {
    run_and_wait(stop);
    run_and_wait(remove);
  }
  _exit(0);
}

class Watchdog {
 public:
  Watchdog(std::vector<std::string> stop, const fs::path& folder) {
    stop[0] = find_program(stop[0]);
    std::vector<std::string> remove = {find_program("rm"), "-rf", folder.native()};
    // Everything the child needs is built before fork().
    auto stop_argv = argv_of(stop);
    auto remove_argv = argv_of(remove);
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
    // Forked twice, so that the watchdog is no child of the test process:
    // test runners that kill a timed-out test kill its whole tree of
    // children (CTest does), and the watchdog must outlive the test.
    pid_t middle = fork();
    if (middle == 0) {
      pid_t watchdog = fork();
      if (watchdog == 0) watch(ends[0], stop_argv.data(), remove_argv.data());
      _exit(watchdog < 0 ? 1 : 0);
    }
    close(ends[0]);
    int status = 0;
    while (middle > 0 && waitpid(middle, &status, 0) < 0 && errno == EINTR) {
    }
    if (middle < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      close(ends[1]);
      throw std::runtime_error("cannot start the watchdog of the test cluster");
    }
    write_end_ = ends[1];
  }
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

  // The cluster is already stopped and removed: let the watchdog go.
  void dismiss() {
    if (write_end_ < 0) return;
    char done = 'x';
    [[maybe_unused]] auto written = write(write_end_, &done, 1);
    close(write_end_);
    write_end_ = -1;
  }

 private:
  int write_end_ = -1;
};

// --- the cluster --------------------------------------------------------------

class ClusterProcess {
 public:
  ClusterProcess() : owner_(getpid()), bin_(server_bin_dir()), folder_(make_folder()), data_(folder_ / "data") {
    try {
      watchdog_ = std::make_unique<Watchdog>(
          as_server_account({(bin_ / "pg_ctl").native(), "-D", data_.native(), "-m", "immediate", "stop"}), folder_);
      init();
      start();
    } catch (...) {
      clean_up();
      throw;
    }
  }

  ~ClusterProcess() {
    // A forked child (a death test, say) must not stop its parent's cluster.
    if (getpid() == owner_) clean_up();
  }

  const Cluster& info() const { return info_; }

 private:
  void init() {
    auto log = folder_ / "initdb.log";
    int status = run_command(as_server_account({(bin_ / "initdb").native(), "-D", data_.native(), "-U", kSuperuser,
                                                "--auth=trust", "--encoding=UTF8", "--locale=C", "--no-sync"}),
                             log);
    if (status != 0) throw std::runtime_error("initdb failed:\n" + read_file(log));
    std::ofstream settings(data_ / "postgresql.conf", std::ios::app);
    settings << kSettings << "unix_socket_directories = '" << folder_.native() << "'\n";
    if (make_certificate(log)) settings << "ssl = on\n";
    require_password(kPasswordRole);
  }

  // The first rule of the access file wins: `role` logs in over TCP with its
  // password only; everybody else is trusted.
  void require_password(std::string_view role) {
    const auto access = data_ / "pg_hba.conf";
    const std::string rules = read_file(access);
    std::ofstream(access) << "host all " << role << " all scram-sha-256\n" << rules;
  }

  // A self-signed certificate, so that TCP connections use TLS as they do
  // with a stock Debian server (libpq's sslmode=prefer). Without the openssl
  // program the cluster runs without TLS.
  bool make_certificate(const fs::path& log) {
    int status = run_command(
        as_server_account({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                           "-nodes", "-days", "2", "-subj", "/CN=localhost", "-keyout", (data_ / "server.key").native(),
                           "-out", (data_ / "server.crt").native()}),
        log);
    return status == 0;
  }

  void start() {
    auto log = folder_ / "server.log";
    for (int attempt = 1; attempt <= kStartAttempts; ++attempt) {
      auto port = free_port();
      int status = run_command(as_server_account({(bin_ / "pg_ctl").native(), "-D", data_.native(), "-l", log.native(),
                                                  "-o", "-p " + std::to_string(port), "-w", "-t", "60", "start"}),
                               folder_ / "pg_ctl.log");
      if (status == 0) {
        started_ = true;
        info_ = Cluster{kHost, port, kSuperuser, folder_.native(), kPasswordRole};
        return;
      }
    }
    throw std::runtime_error("the test cluster did not start:\n" + read_file(log) + read_file(folder_ / "pg_ctl.log"));
  }

  void clean_up() {
    if (started_) {
      run_command(as_server_account({(bin_ / "pg_ctl").native(), "-D", data_.native(), "-m", "fast", "-w", "stop"}),
                  "/dev/null");
      started_ = false;
    }
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
    if (watchdog_) watchdog_->dismiss();
  }

  pid_t owner_;
  fs::path bin_;
  fs::path folder_;
  fs::path data_;
  std::unique_ptr<Watchdog> watchdog_;
  bool started_ = false;
  Cluster info_{};
};

struct Finish {
  void operator()(PGconn* connection) const noexcept { PQfinish(connection); }
};
struct Clear {
  void operator()(PGresult* result) const noexcept { PQclear(result); }
};

}  // namespace

const Cluster& cluster() {
  static ClusterProcess process;
  return process.info();
}

std::string database_url(std::string_view name) {
  const auto& c = cluster();
  return "postgresql://" + c.user + "@" + c.host + ":" + std::to_string(c.port) + "/" + std::string(name);
}

std::string fresh_database_url() {
  static std::atomic<unsigned> created{0};
  // Made of letters and digits chosen here: a database name cannot be a bound
  // parameter, and this one needs no quoting.
  std::string name = "test_" + std::to_string(++created);
  std::unique_ptr<PGconn, Finish> connection(PQconnectdb(database_url(kMaintenanceDatabase).c_str()));
  if (PQstatus(connection.get()) != CONNECTION_OK) {
    throw std::runtime_error(std::string("cannot reach the test cluster: ") + PQerrorMessage(connection.get()));
  }
  std::unique_ptr<PGresult, Clear> result(PQexec(connection.get(), ("CREATE DATABASE " + name).c_str()));
  if (PQresultStatus(result.get()) != PGRES_COMMAND_OK) {
    throw std::runtime_error("CREATE DATABASE " + name + " failed: " + PQerrorMessage(connection.get()));
  }
  return database_url(name);
}

void export_pg_environment(std::string_view database) {
  const auto& c = cluster();
  setenv("PGHOST", c.host.c_str(), 1);
  setenv("PGPORT", std::to_string(c.port).c_str(), 1);
  setenv("PGUSER", c.user.c_str(), 1);
  if (!database.empty()) setenv("PGDATABASE", std::string(database).c_str(), 1);
}

}  // namespace test_support

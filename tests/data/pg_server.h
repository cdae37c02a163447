// A private PostgreSQL server for the tests of one process: initdb into a temporary folder, start
// on a free loopback port with its socket in that folder, stop and remove everything at the end.
// Run as root (as in CI), the server runs as the postgres user. Start() reports why it could not
// start, so that the tests can skip with that reason.
#pragma once

#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace kestrane::testing {

// Runs PostgreSQL's own command-line tools through the shell to bring up a throwaway cluster, and
// tears it down again. Start() fills the folder, port and stop command that the other methods
// read, so ConnectionString() and Port() mean something only after it has returned true. Stop()
// works from whatever was filled in, so it also cleans up after a Start() that gave up halfway.
class PgTestServer {
 public:
  ~PgTestServer() { Stop(); }

  bool Start(std::string& why) {
    const std::string bin = FindBinDir();
    if (bin.empty()) return why = "PostgreSQL's initdb and pg_ctl are not installed", false;
    std::string pattern = (std::filesystem::temp_directory_path() / "kestrane-pg-XXXXXX").string();
    // mkdtemp writes the final name over the X's in place, hence the mutable data(). dir_ is set
    // only once the folder exists, so a failure here leaves Stop() nothing to remove.
    if (!mkdtemp(pattern.data())) return why = "cannot make a temporary folder", false;
    dir_ = pattern;
    std::string runAs;
    if (geteuid() == 0) {
      const passwd* pg = getpwnam("postgres");
      if (!pg) return why = "running as root but there is no postgres user", false;
      // initdb and the server refuse to run as root, and mkdtemp's folder is open to its owner
      // alone, so postgres must own it before runuser starts anything there.
      if (chown(dir_.c_str(), pg->pw_uid, pg->pw_gid) != 0) return why = "cannot hand the folder to postgres", false;
      runAs = "runuser -u postgres -- ";
    }
    port_ = FreePort();
    if (port_ == 0) return why = "no free loopback port", false;
    const std::string log = dir_ + "/server.log";
    const std::string init = runAs + bin + "/initdb -D " + dir_ + "/data -U postgres -A trust -E UTF8 --locale=C --no-sync >" +
                             dir_ + "/initdb.log 2>&1";
    if (std::system(init.c_str()) != 0) return why = "initdb failed: " + Slurp(dir_ + "/initdb.log"), false;
    const std::string start = runAs + bin + "/pg_ctl -D " + dir_ + "/data -l " + log + " -w -t 60 -o \"-p " +
                              std::to_string(port_) + " -k " + dir_ +
                              " -c listen_addresses=127.0.0.1 -c fsync=off\" start >/dev/null 2>&1";
    if (std::system(start.c_str()) != 0) return why = "the server did not start: " + Slurp(log), false;
    // Set only after the server is up, so a failed start makes Stop() skip pg_ctl and just remove
    // the folder. Immediate mode skips the shutdown checkpoint, as the data is thrown away.
    stop_ = runAs + bin + "/pg_ctl -D " + dir_ + "/data -m immediate -w stop >/dev/null 2>&1";
    return true;
  }

  std::string ConnectionString() const {
    return "host=127.0.0.1 port=" + std::to_string(port_) + " user=postgres dbname=postgres connect_timeout=10";
  }
  int Port() const { return port_; }

  // The server goes down before its data folder is deleted. Both strings are cleared, so a second
  // call, such as the destructor's, does nothing.
  void Stop() {
    if (!stop_.empty()) (void)std::system(stop_.c_str());
    stop_.clear();
    if (!dir_.empty()) {
      std::error_code ignored;
      std::filesystem::remove_all(dir_, ignored);
      dir_.clear();
    }
  }

 private:
  std::string dir_, stop_;
  int port_ = 0;

  static std::string FindBinDir() {
    std::string best;
    std::error_code ec;
    // With the error code, a missing directory gives an empty loop instead of an exception, and
    // Start() then reports the tools as not installed.
    for (const auto& entry : std::filesystem::directory_iterator("/usr/lib/postgresql", ec)) {
      const std::string bin = (entry.path() / "bin").string();
      if (std::filesystem::exists(bin + "/initdb") && std::filesystem::exists(bin + "/pg_ctl") && bin > best) best = bin;
    }
    return best;
  }

  // Binding to port 0 lets the kernel choose an unused port, which getsockname reads back. Returns
  // 0 on failure.
  static int FreePort() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return 0;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
      port = ntohs(address.sin_port);
    close(fd);
    return port;
  }

  static std::string Slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    std::string text = s.str();
    // Keeps the end of a long log, where the failure stands: of 5000 bytes, the last 2000. An
    // unreadable file gives an empty text.
    return text.size() > 2000 ? text.substr(text.size() - 2000) : text;
  }
};

}  // namespace kestrane::testing

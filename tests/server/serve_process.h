// `kestrane serve` as a child process of a test: started with its options, its address read from
// the first line it prints, its standard error kept in a file, and stopped with SIGTERM.
#pragma once

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace kestrane::testing {

inline std::string ServeProgram() {
  const char* cli = std::getenv("KESTRANE_CLI");
  return cli && *cli ? cli : std::string(KESTRANE_BINARY_DIR) + "/kestrane";
}

class ServeProcess {
 public:
  // Starts `kestrane serve OPTIONS`; when it prints its address, Port() is its port, else the
  // process has ended and ExitStatus() and Stderr() say why.
  explicit ServeProcess(const std::vector<std::string>& options) {
    errFile_ = (std::filesystem::temp_directory_path() /
                ("kestrane-serve-stderr-" + std::to_string(::getpid()) + "-" + std::to_string(++count_)))
                   .string();
    int out[2];
    if (::pipe(out) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addopen(&actions, 2, errFile_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<std::string> args{ServeProgram(), "serve"};
    args.insert(args.end(), options.begin(), options.end());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int spawned = ::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (spawned != 0) {
      pid_ = -1;
      ::close(out[0]);
      return;
    }
    FILE* lines = ::fdopen(out[0], "r");
    char line[256] = {};
    if (std::fgets(line, sizeof line, lines) != nullptr) {
      const std::string text = line;
      if (text.rfind("kestrane: serving on http://", 0) == 0) port_ = std::stoi(text.substr(text.rfind(':') + 1));
    }
    std::fclose(lines);
    if (port_ == 0) Wait();
  }

  ~ServeProcess() {
    if (pid_ > 0 && !ended_) {
      ::kill(pid_, SIGTERM);
      Wait();
    }
    std::error_code ec;
    std::filesystem::remove(errFile_, ec);
  }

  ServeProcess(const ServeProcess&) = delete;
  ServeProcess& operator=(const ServeProcess&) = delete;

  int Port() const { return port_; }
  // The exit status once the process has ended (-1 for a signal).
  int ExitStatus() const { return exitStatus_; }
  std::string Stderr() const {
    std::ifstream in(errFile_);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // Stops the server with SIGTERM and waits for it.
  void Stop() {
    if (pid_ > 0 && !ended_) ::kill(pid_, SIGTERM);
    Wait();
  }

 private:
  void Wait() {
    if (pid_ <= 0 || ended_) return;
    int status = 0;
    ::waitpid(pid_, &status, 0);
    ended_ = true;
    exitStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  static inline int count_ = 0;
  std::string errFile_;
  pid_t pid_ = -1;
  int port_ = 0, exitStatus_ = -1;
  bool ended_ = false;
};

}  // namespace kestrane::testing

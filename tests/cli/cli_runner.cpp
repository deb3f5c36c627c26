/*
 * Starts the command-line tool as a child process with stdout and stderr sent to two files in a
 * temporary folder, polls until it ends or the guard runs out, then reads both files into the
 * result.
 */
#include "cli_runner.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

#include "fixtures/temp_dir.h"

namespace {
std::string Slurp(const std::string& path) {
  const auto bytes = fixtures::ReadBytes(path);
  return std::string(bytes.begin(), bytes.end());
}
}  // namespace

CliResult RunCli(const std::vector<std::string>& args, int guardSeconds) {
  fixtures::TempDir dir;
  const std::string out = dir.Path("out"), err = dir.Path("err");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<std::string> argv_s = {BRINDLE_CLI};
  argv_s.insert(argv_s.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argv_s) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, BRINDLE_CLI, &actions, nullptr, argv.data(), environ) != 0)
    throw std::runtime_error("cannot start " BRINDLE_CLI);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  // waitpid returns 0 while the child runs, and each turn sleeps 10 ms, so 100 turns make about
  // one second of the guard.
  for (int waited = 0; waitpid(pid, &status, WNOHANG) == 0; ++waited) {
    if (waited == guardSeconds * 100) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      break;
    }
    usleep(10000);
  }
  CliResult r;
  // A child ended by a signal gives 128 plus the signal's number, so SIGKILL (9) becomes 137.
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  r.out = Slurp(out);
  r.err = Slurp(err);
  return r;
}

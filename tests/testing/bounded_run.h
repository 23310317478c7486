// A program run as a child process under limits of processor time and
// memory that end it when passed, with what it printed, how it ended and
// what it took. A test that gives a hostile file to the converter this way
// fails when the converter runs away, instead of taking the machine with
// it.
//
// The memory bound takes the form the child's build allows: a limit on
// the data segment (RLIMIT_DATA) for a plain build; under AddressSanitizer,
// whose shadow memory maps terabytes at start, the sanitizer's own hard
// limit on resident memory (hard_rss_limit_mb), checked every 100 ms. Both
// builds also report the child's peak resident memory, so a test can hold
// it to the bound itself.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace testing_support {

struct ChildLimits {
  uint64_t memory_mb = 1024;
  uint64_t cpu_seconds = 20;
};

struct ChildRun {
  int exit_code = -1;  // when it exited
  int signal = 0;      // the signal that ended it; 0 when it exited
  std::string out;
  std::string err;
  double cpu_seconds = 0;  // user and system, the child's alone
  uint64_t peak_rss_mb = 0;

  // "exit 1", "signal 24 (CPU time limit exceeded)".
  std::string Ending() const {
    if (signal == 0) return "exit " + std::to_string(exit_code);
    return "signal " + std::to_string(signal) + " (" + strsignal(signal) + ")";
  }
};

// Whether this program, and so the converter built beside it, runs under
// AddressSanitizer.
constexpr bool kUnderAddressSanitizer =
#if defined(__SANITIZE_ADDRESS__)
    true;
#else
    false;
#endif

namespace bounded_run_detail {

inline std::string ReadAll(int fd) {
  std::string text;
  lseek(fd, 0, SEEK_SET);
  char buffer[1 << 14];
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) {
    text.append(buffer, static_cast<size_t>(n));
  }
  return text;
}

inline int TemporaryFile() {
  char name[] = "/tmp/z347-child-XXXXXX";
  const int fd = mkstemp(name);
  if (fd >= 0) unlink(name);
  return fd;
}

// The environment of this process with ASAN_OPTIONS set to `asan`.
inline std::vector<std::string> EnvironmentWith(const std::string& asan) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    if (std::strncmp(*e, "ASAN_OPTIONS=", 13) != 0) env.emplace_back(*e);
  }
  env.push_back("ASAN_OPTIONS=" + asan);
  return env;
}

inline std::vector<char*> Pointers(const std::vector<std::string>& texts) {
  std::vector<char*> p;
  for (const std::string& t : texts) p.push_back(const_cast<char*>(t.c_str()));
  p.push_back(nullptr);
  return p;
}

// In the child, before exec: only async-signal-safe calls.
[[noreturn]] inline void Exec(char* const* argv, char* const* envp,
                              const ChildLimits& limits, int out, int err) {
  dup2(out, 1);
  dup2(err, 2);
  const rlimit cpu{limits.cpu_seconds, limits.cpu_seconds + 5};
  setrlimit(RLIMIT_CPU, &cpu);
  if (!kUnderAddressSanitizer) {
    const rlimit data{limits.memory_mb << 20, limits.memory_mb << 20};
    setrlimit(RLIMIT_DATA, &data);
  }
  execve(argv[0], argv, envp);
  _exit(127);
}

}  // namespace bounded_run_detail

// Runs argv[0] (a path) with argv under `limits` and waits for its end.
inline ChildRun RunBounded(const std::vector<std::string>& argv,
                           const ChildLimits& limits) {
  using namespace bounded_run_detail;
  ChildRun run;
  // Built before fork: the child may only exec. No quarantine, so what
  // the sanitizer holds back from reuse does not count as the program's.
  std::string asan_options;
  if (const char* inherited = std::getenv("ASAN_OPTIONS")) {
    asan_options = std::string(inherited) + ":";
  }
  asan_options += "quarantine_size_mb=0:hard_rss_limit_mb=" +
                  std::to_string(limits.memory_mb);
  const std::vector<std::string> env = EnvironmentWith(asan_options);
  const std::vector<char*> args = Pointers(argv);
  const std::vector<char*> envp = Pointers(env);
  const int out = TemporaryFile();
  const int err = TemporaryFile();
  if (out < 0 || err < 0) {
    run.err = "no temporary file for the child's output";
    return run;
  }
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) Exec(args.data(), envp.data(), limits, out, err);
  int status = 0;
  rusage usage{};
  if (pid < 0 || wait4(pid, &status, 0, &usage) != pid) {
    run.err = "the child did not run";
  } else {
    if (WIFEXITED(status)) run.exit_code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
    run.cpu_seconds =
        static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
        static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) /
            1e6;
    run.peak_rss_mb = static_cast<uint64_t>(usage.ru_maxrss) >> 10;
    run.out = ReadAll(out);
    run.err = ReadAll(err);
  }
  close(out);
  close(err);
  return run;
}

}  // namespace testing_support

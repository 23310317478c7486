// The user's number format comes from the environment: LC_ALL, then
// LC_NUMERIC, then LANG. Each case runs this test program again as a child
// with only those variables set; the child reports what the readings make
// of "1,5" and "1.5" and what the process's own C locale does, then exits
// before any test runs.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "ole/automation_error.h"
#include "ole/variant_conv.h"

// The parent walks this to copy its own environment into the child's.
extern char** environ;

namespace {

// When this variable is set and not empty, the process acts as a probe child instead of running
// tests.
constexpr const char* kProbeVariable = "Z347_OLE_LOCALE_PROBE";

// VarToDateTime also reads plain numbers as day counts, so "1.5" gives 1.5. It is printed with
// %.17g, which yields "1.5". "error" stands for a ConversionError.
std::string ReadOrError(const char* text) {
  try {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.17g",
                  ole::VarToDateTime(ole::Variant::Str(text)));
    return buf;
  } catch (const ole::ConversionError&) {
    return "error";
  }
}

// In the child: the first use of the readings looks the format up.
[[noreturn]] void RunProbe() {
  // "1,5" reads only under a decimal comma and "1.5" only under a point, so these two results show
  // which format the lookup chose.
  const std::string comma = ReadOrError("1,5");
  const std::string point = ReadOrError("1.5");
  std::printf("decimal=%s\n", ole::UserNumberFormat().decimal.c_str());
  std::printf("comma=%s\npoint=%s\n", comma.c_str(), point.c_str());
  std::printf("text=%s\n", ole::VarToText(ole::Variant::R8(1.5)).c_str());
  // strtod, localeconv and setlocale report the C library's own locale, which the parent expects
  // to stay "C".
  std::printf("strtod=%.17g\n", std::strtod("1.5", nullptr));
  std::printf("radix=%s\n", std::localeconv()->decimal_point);
  std::printf("locale=%s\n", std::setlocale(LC_ALL, nullptr));
  std::fflush(stdout);
  // _Exit ends the child at once, without exit handlers or static destructors and before any test
  // runs. That is why stdout is flushed by hand just above.
  std::_Exit(0);
}

// Runs during static initialisation, before the test runner starts. A probe child therefore prints
// its report and exits before any test; the value itself is not used.
const bool kIsProbe = [] {
  const char* probe = std::getenv(kProbeVariable);
  if (probe != nullptr && *probe != '\0') RunProbe();
  return false;
}();

// nullptr leaves a variable unset; decimal is the mark the child must report.
struct EnvCase {
  const char* lcAll;  // nullptr: unset
  const char* lcNumeric;
  const char* lang;
  const char* decimal;
};

std::map<std::string, std::string> RunChild(const EnvCase& c) {
  std::vector<std::string> env;
  // Copies the environment except LC_* variables, anything starting with LANG, and an inherited
  // probe variable. This leaves only the case's own variables to steer the child.
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string var = *e;
    if (var.rfind("LC_", 0) == 0 || var.rfind("LANG", 0) == 0 ||
        var.rfind(kProbeVariable, 0) == 0) {
      continue;
    }
    env.push_back(var);
  }
  if (c.lcAll != nullptr) env.push_back(std::string("LC_ALL=") + c.lcAll);
  if (c.lcNumeric != nullptr)
    env.push_back(std::string("LC_NUMERIC=") + c.lcNumeric);
  if (c.lang != nullptr) env.push_back(std::string("LANG=") + c.lang);
  env.push_back(std::string(kProbeVariable) + "=1");
  std::vector<char*> envp;
  // envp points into the strings of env, so env must stay alive until posix_spawn has run.
  for (std::string& s : env) envp.push_back(s.data());
  envp.push_back(nullptr);

  int fds[2];
  if (pipe(fds) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return {};
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's stdout becomes the pipe's write end, and the child closes its copy of the read
  // end.
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  // /proc/self/exe starts this same test binary again.
  char self[] = "/proc/self/exe";
  char* argv[] = {self, nullptr};
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, self, &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // The parent must close its write end. Otherwise read never sees end of file after the child
  // exits and the loop below blocks.
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    ADD_FAILURE() << "posix_spawn: " << std::strerror(rc);
    return {};
  }
  std::string out;
  char buf[512];
  ssize_t n = 0;
  while ((n = read(fds[0], buf, sizeof buf)) > 0)
    out.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  // The child must exit normally with status 0; its output is shown when it does not.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;

  std::map<std::string, std::string> fields;
  size_t pos = 0;
  // Splits the output into lines and each line at its first '='. For example, "decimal=," gives
  // the key "decimal" and the value ",". Lines without '=' are skipped.
  while (pos < out.size()) {
    size_t eol = out.find('\n', pos);
    if (eol == std::string::npos) eol = out.size();
    const std::string line = out.substr(pos, eol - pos);
    const size_t eq = line.find('=');
    if (eq != std::string::npos)
      fields[line.substr(0, eq)] = line.substr(eq + 1);
    pos = eol + 1;
  }
  return fields;
}

TEST(UserLocaleEnvironment, LcAllThenLcNumericThenLang) {
  // LC_ALL wins whenever it is set and not empty, even when it is "C" or a locale that does not
  // exist; such a locale falls back to a point instead of moving on to LANG.
  const EnvCase cases[] = {
      {"uk_UA.UTF-8", nullptr, nullptr, ","},
      {"C", "uk_UA.UTF-8", "uk_UA.UTF-8", "."},
      {nullptr, "uk_UA.UTF-8", "C", ","},
      {nullptr, "C", "ru_RU.UTF-8", "."},
      {nullptr, nullptr, "ru_RU.UTF-8", ","},
      {"", "", "uk_UA.UTF-8", ","},  // empty variables count as unset
      {nullptr, nullptr, nullptr, "."},
      {"xx_NOWHERE.UTF-8", nullptr, "uk_UA.UTF-8", "."},
  };
  for (const EnvCase& c : cases) {
    SCOPED_TRACE(std::string("LC_ALL=") + (c.lcAll ? c.lcAll : "(unset)") +
                 " LC_NUMERIC=" + (c.lcNumeric ? c.lcNumeric : "(unset)") +
                 " LANG=" + (c.lang ? c.lang : "(unset)"));
    std::map<std::string, std::string> got = RunChild(c);
    // Every expectation follows from the decimal mark. Under a comma, "1,5" reads as 1.5, "1.5" is
    // refused and 1.5 is written "1,5"; under a point it is the other way round.
    const bool comma = std::string(c.decimal) == ",";
    EXPECT_EQ(got["decimal"], c.decimal);
    EXPECT_EQ(got["comma"], comma ? "1.5" : "error");
    EXPECT_EQ(got["point"], comma ? "error" : "1.5");
    EXPECT_EQ(got["text"], comma ? "1,5" : "1.5");
    // The process itself still reads and writes numbers the C way.
    EXPECT_EQ(got["strtod"], "1.5");
    EXPECT_EQ(got["radix"], ".");
    EXPECT_EQ(got["locale"], "C");
  }
}

}  // namespace

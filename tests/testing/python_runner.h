// Runs a script with the system's Python interpreter (Z347_PYTHON3, set by
// the build), or any other command line, and captures what it prints.
#pragma once

#include <stdio.h>  // popen, pclose
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "testing/scratch_dir.h"

namespace testing_support {

// `text` quoted for the shell.
inline std::string ShellQuote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

struct PythonRun {
  bool ok = false;       // the program ran and exited with 0
  std::string out;       // its standard output
  std::string command;   // the command line, for messages
};

// Runs `command` through the shell and captures its standard output.
inline PythonRun RunCapturing(std::string command) {
  PythonRun run;
  run.command = std::move(command);
  std::FILE* p = ::popen(run.command.c_str(), "r");
  if (p == nullptr) return run;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) run.out.append(buf, n);
  const int status = ::pclose(p);
  run.ok = status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return run;
}

// Runs the script `script` (its text) with `args` after it.
inline PythonRun RunPythonScript(const std::string& script,
                                 const std::vector<std::string>& args) {
  ScratchDir dir("z347-py");
  const std::string script_path = dir.File("script.py");
  {
    std::ofstream s(script_path, std::ios::binary | std::ios::trunc);
    s << script;
  }
  // Appended piece by piece: GCC 12 warns falsely on the concatenation.
  std::string command = ShellQuote(Z347_PYTHON3);
  command += ' ';
  command += ShellQuote(script_path);
  for (const std::string& a : args) {
    command += ' ';
    command += ShellQuote(a);
  }
  return RunCapturing(std::move(command));
}

}  // namespace testing_support

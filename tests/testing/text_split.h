// Splitting what a reader script prints: one record a line, fields
// separated by tabs; and any other list with one separator.
#pragma once

#include <sstream>
#include <string>
#include <vector>

namespace testing_support {

inline std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

// Every field between `separator`s, empty ones included: "a::b" split on
// ':' gives three.
inline std::vector<std::string> SplitOn(const std::string& line,
                                        char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t at = line.find(separator, start);
    parts.push_back(line.substr(start, at - start));
    if (at == std::string::npos) break;
    start = at + 1;
  }
  return parts;
}

// Every field, empty ones included: "a\t\tb" gives three.
inline std::vector<std::string> SplitTabs(const std::string& line) {
  return SplitOn(line, '\t');
}

}  // namespace testing_support

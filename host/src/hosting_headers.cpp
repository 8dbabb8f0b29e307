/*
 * Parses the _headers text line by line into rules, each a path pattern with the header pairs
 * written under it. forPath then collects the headers of every rule whose pattern matches, in file
 * order.
 */
#include "hosting_headers.h"

#include <stdexcept>

namespace voxamel {
namespace {

// Trailing carriage returns are stripped as well, so files with CRLF line ends parse the same way.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

}  // namespace

HostingHeaders HostingHeaders::parse(std::string_view text) {
  HostingHeaders result;
  size_t lineNo = 0;
  while (!text.empty()) {
    const size_t eol = text.find('\n');
    std::string_view line = text.substr(0, eol);
    // A last line without a newline is still handled, after which the loop ends.
    text = eol == std::string_view::npos ? std::string_view() : text.substr(eol + 1);
    ++lineNo;
    const std::string_view content = trim(line);
    if (content.empty() || content.front() == '#') continue;

    // Indentation is judged on the untrimmed line, so a line starting in the first column opens a
    // new rule.
    if (line.front() != ' ' && line.front() != '\t') {
      result.rules_.push_back(Rule{std::string(content), {}});
      continue;
    }
    const size_t colon = content.find(':');
    if (result.rules_.empty() || colon == std::string_view::npos || colon == 0) {
      throw std::runtime_error("_headers line " + std::to_string(lineNo) + ": expected \"Name: value\" under a path");
    }
    // Only the first colon splits the line: "Cache-Control: max-age=60" gives the name
    // Cache-Control and the value max-age=60, and any later colons stay in the value.
    result.rules_.back().headers.emplace_back(std::string(trim(content.substr(0, colon))),
                                              std::string(trim(content.substr(colon + 1))));
  }
  return result;
}

bool HostingHeaders::matches(std::string_view pattern, std::string_view path) {
  if (!pattern.empty() && pattern.back() == '*') {
    pattern.remove_suffix(1);
    return path.substr(0, pattern.size()) == pattern;
  }
  return pattern == path;
}

HeaderList HostingHeaders::forPath(std::string_view path) const {
  HeaderList out;
  for (const Rule& rule : rules_) {
    // Every matching rule contributes, so the same header name may appear more than once.
    if (matches(rule.pattern, path)) out.insert(out.end(), rule.headers.begin(), rule.headers.end());
  }
  return out;
}

}  // namespace voxamel

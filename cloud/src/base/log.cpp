// Log lines (UTC time, level, one line each) and the rethrow-and-log of failed coroutines.
#include "base/log.hpp"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <string>

#include <boost/system/system_error.hpp>

namespace vx::base::log {
namespace {
std::mutex mu;

void write(const char* level, std::string_view msg) {
  using namespace std::chrono;
  auto now = system_clock::now();
  std::time_t t = system_clock::to_time_t(now);
  int ms = static_cast<int>(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &tm);
  std::string line;
  line.reserve(msg.size() + 48);
  line.append(stamp).append(".").append(std::to_string(1000 + ms).substr(1)).append("Z ").append(level).append(" ");
  for (char c : msg) line.push_back(c == '\n' || c == '\r' ? ' ' : c);
  line.push_back('\n');
  std::lock_guard lock(mu);
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}
}  // namespace

void info(std::string_view msg) { write("info", msg); }
void warn(std::string_view msg) { write("warn", msg); }
void error(std::string_view msg) { write("error", msg); }

namespace {
struct Failure {
  std::string message;
  bool network = false;
};

std::optional<Failure> rethrown(std::exception_ptr e) {
  if (!e) return std::nullopt;
  try {
    std::rethrow_exception(e);
  } catch (const boost::system::system_error& ex) {
    return Failure{ex.what(), true};
  } catch (const std::exception& ex) {
    return Failure{ex.what(), false};
  } catch (...) {
    return Failure{"unknown failure", false};
  }
}
}  // namespace

std::optional<std::string> failure_message(std::exception_ptr e) {
  auto f = rethrown(e);
  if (!f) return std::nullopt;
  return std::move(f->message);
}

void failure(std::string_view what, std::exception_ptr e, bool quiet_network) {
  auto f = rethrown(e);
  if (f && !(quiet_network && f->network)) error(std::string(what) + ": " + f->message);
}
}  // namespace vx::base::log

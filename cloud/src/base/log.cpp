// Log lines (UTC time, level, one line each) and the rethrow-and-log of failed coroutines.
#include "base/log.hpp"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <string>

#include <boost/system/system_error.hpp>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vx::base::log {
namespace {
// Guards the file state below and every write to stderr, so lines from several threads never
// interleave and rotation never runs beside a write.
std::mutex mu;
std::string file_path;
// Rotation threshold in bytes; with a path set and a limit of zero, every written line triggers a
// rotation.
size_t file_max_bytes = 0;
// Bytes in the current file: set from its size on each open and grown by each line written, so
// text appended before this process started counts too.
size_t file_bytes = 0;

/** Opens the log file (0600 whatever the umask or its old mode) onto standard output and error. */
bool open_onto_stderr() {
  int fd = ::open(file_path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  struct stat st {};
  if (::fchmod(fd, 0600) != 0 || ::fstat(fd, &st) != 0) {
    ::close(fd);
    return false;
  }
  // Starting from the existing size means a reopened file that is already over the limit rotates
  // after the next line.
  file_bytes = static_cast<size_t>(st.st_size);
  // Flushing both streams first sends anything still buffered to the old destination before the
  // descriptors are replaced.
  std::fflush(stderr);
  std::fflush(stdout);
  ::dup2(fd, STDERR_FILENO);
  ::dup2(fd, STDOUT_FILENO);
  ::close(fd);
  return true;
}

void rotate_if_full() {
  // Without a path, or while the file is at or under the limit, nothing happens; this runs with
  // `mu` already held by write.
  if (file_path.empty() || file_bytes <= file_max_bytes) return;
  std::string old = file_path + ".1";
  // The rename replaces any earlier ".1" file; when it fails, the current file stays open and
  // keeps growing.
  if (::rename(file_path.c_str(), old.c_str()) == 0) open_onto_stderr();
}

void write(const char* level, std::string_view msg) {
  using namespace std::chrono;
  auto now = system_clock::now();
  std::time_t t = system_clock::to_time_t(now);
  // Milliseconds within the current second, from 0 to 999.
  int ms = static_cast<int>(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &tm);
  std::string line;
  line.reserve(msg.size() + 48);
  // Adding 1000 and dropping the first digit pads to three digits: 7 ms gives "1007", then "007".
  line.append(stamp).append(".").append(std::to_string(1000 + ms).substr(1)).append("Z ").append(level).append(" ");
  // Carriage returns and line feeds become spaces, so each message stays on one line.
  for (char c : msg) line.push_back(c == '\n' || c == '\r' ? ' ' : c);
  line.push_back('\n');
  // The line is built before locking, so only the write, the count and rotation are serialised.
  std::lock_guard lock(mu);
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  file_bytes += line.size();
  rotate_if_full();
}
}  // namespace

bool to_file(const std::string& path, size_t max_bytes) {
  std::lock_guard lock(mu);
  file_path = path;
  file_max_bytes = max_bytes;
  // On failure the path is cleared, so rotate_if_full stays inactive and output keeps its current
  // destination.
  if (open_onto_stderr()) return true;
  file_path.clear();
  return false;
}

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
  // Nothing is logged when `e` is empty, or when `quiet_network` is set and the failure was a
  // boost system_error.
  if (f && !(quiet_network && f->network)) error(std::string(what) + ": " + f->message);
}
}  // namespace vx::base::log

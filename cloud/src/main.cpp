// voxamel-cloud: the Voxamel database service. See `voxamel-cloud --help`.
#include <cstdio>
#include <stdexcept>

#include "app/app.hpp"
#include "base/config.hpp"
#include "base/log.hpp"

int main(int argc, char** argv) {
  vx::base::Config cfg;
  try {
    cfg = vx::base::parse_config(argc, argv);
  } catch (const std::invalid_argument& e) {
    // An invalid_argument with an empty message is a request for help: usage goes to stderr and
    // the status is 0; otherwise the message comes first and the status is 2.
    if (*e.what()) std::fprintf(stderr, "voxamel-cloud: %s\n\n", e.what());
    std::fputs(vx::base::usage().c_str(), stderr);
    return *e.what() ? 2 : 0;
  }
  // The log is redirected before App is built, so all of its output lands in the file.
  if (!cfg.log_file.empty() && !vx::base::log::to_file(cfg.log_file, cfg.log_max_bytes)) {
    std::fprintf(stderr, "voxamel-cloud: cannot open the log file %s\n", cfg.log_file.c_str());
    return 1;
  }
  vx::app::App app(std::move(cfg));
  return app.run();
}

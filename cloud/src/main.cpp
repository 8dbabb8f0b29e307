// voxamel-cloud: the Voxamel database service. See `voxamel-cloud --help`.
#include <cstdio>
#include <stdexcept>

#include "app/app.hpp"
#include "base/config.hpp"

int main(int argc, char** argv) {
  vx::base::Config cfg;
  try {
    cfg = vx::base::parse_config(argc, argv);
  } catch (const std::invalid_argument& e) {
    if (*e.what()) std::fprintf(stderr, "voxamel-cloud: %s\n\n", e.what());
    std::fputs(vx::base::usage().c_str(), stderr);
    return *e.what() ? 2 : 0;
  }
  vx::app::App app(std::move(cfg));
  return app.run();
}

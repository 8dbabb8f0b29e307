// Voxamel desktop program: builds its application context on a start-up thread with a large stack,
// then opens the window "main" and runs the event loop until the window closes.
#include <gtk/gtk.h>
#include <pthread.h>

#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "app_context.h"
#include "build_settings.h"
#include "identity.h"
#include "main_window.h"

namespace {

// 101 rather than 1: scripts that start the program can tell a failed start-up from a usage error (2).
constexpr int kFailureExit = 101;
// The context is built with a stack size of our choosing, not the main thread's `ulimit -s`: decoding
// the embedded site keeps a 64 KiB buffer on the stack.
constexpr size_t kStartupStackBytes = 8u << 20;

struct Startup {
  voxamel::LaunchOptions options;
  std::unique_ptr<voxamel::AppContext> context;
  std::string error;
};

void* buildContext(void* data) {
  auto* s = static_cast<Startup*>(data);
  try {
    s->context = voxamel::AppContext::build(s->options, voxamel::kBuildHostUrl, voxamel::EmbeddedSite::builtInEntries());
  } catch (const std::exception& e) {
    s->error = e.what();
  }
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  const gint64 startedAt = g_get_monotonic_time();
  const std::vector<std::string> args(argv + 1, argv + argc);
  const voxamel::CommandLine::Parsed parsed = voxamel::CommandLine::parse(args);
  if (!parsed.ok) {
    std::fprintf(stderr, "voxamel: %s\n%s", parsed.error.c_str(), voxamel::CommandLine::usage().c_str());
    return 2;
  }
  if (parsed.options.help) {
    std::fputs(voxamel::CommandLine::usage().c_str(), stdout);
    return 0;
  }
  if (parsed.options.version) {
    std::printf("%s %s\n", voxamel::Identity::kProductName.data(), voxamel::Identity::kVersion.data());
    return 0;
  }

  Startup startup;
  startup.options = parsed.options;
  pthread_attr_t attr;
  pthread_t thread;
  bool started = pthread_attr_init(&attr) == 0;
  started = started && pthread_attr_setstacksize(&attr, kStartupStackBytes) == 0 &&
            pthread_create(&thread, &attr, &buildContext, &startup) == 0;
  pthread_attr_destroy(&attr);
  if (!started) {
    std::fputs("unable to create thread with 8MiB stack\n", stderr);
    return kFailureExit;
  }
  pthread_join(thread, nullptr);
  if (!startup.context) {
    std::fprintf(stderr, "voxamel: cannot build the application context: %s\n", startup.error.c_str());
    return kFailureExit;
  }

  g_set_prgname(voxamel::Identity::kProgramName.data());
  g_set_application_name(voxamel::Identity::kProductName.data());
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fputs("error while running Voxamel: cannot open the display\n", stderr);
    return kFailureExit;
  }
  voxamel::MainWindow window(*startup.context, startedAt);
  gtk_main();
  return 0;
}

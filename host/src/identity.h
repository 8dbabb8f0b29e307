// Who the desktop program is and how its one window looks: fixed at build time.
// Everything here is plain data so that the start-up code and the tests read the same values.
#pragma once

#include <string_view>

namespace voxamel {

struct Identity {
  static constexpr std::string_view kProductName = "Voxamel";
  static constexpr std::string_view kVersion = "0.1.0";
  static constexpr std::string_view kApplicationId = "vn.voxamel.desktop";
  // Program name given to the window system (WM_CLASS), matching StartupWMClass of the .desktop entry.
  static constexpr std::string_view kProgramName = "voxamel";
};

// The main window. Sizes are logical pixels of the inner (content) area.
struct MainWindowConfig {
  static constexpr std::string_view kLabel = "main";
  static constexpr std::string_view kTitle = "Voxamel — Trợ lý ôn thi";
  // Fixed rather than WebKitGTK's own, which changes with the WebKitGTK version: the hosted site and
  // the services behind it see one agent string from every desktop build.
  static constexpr std::string_view kUserAgent =
      "Mozilla/5.0 (Linux; Android 13) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 "
      "Mobile Safari/537.36";
  static constexpr int kWidth = 1280;
  static constexpr int kHeight = 800;
  static constexpr int kMinWidth = 1024;
  static constexpr int kMinHeight = 700;
};

static_assert(MainWindowConfig::kUserAgent.size() == 108, "the user agent is 108 characters");

// The host's own application origin: the embedded site is served under it, and only its pages may
// call host commands.
struct HostOrigin {
  static constexpr std::string_view kScheme = "voxamel";
  static constexpr std::string_view kHost = "app";
  static constexpr std::string_view kOrigin = "voxamel://app";
  static constexpr std::string_view kStartPage = "voxamel://app/index.html";
};

}  // namespace voxamel

// The real program in a real X session (run under xvfb-run; this test starts openbox itself so that
// size hints are honoured). The desktop's default handler for web, mail and phone addresses is a
// recorder script, set up through this test's own XDG folders; pages report what they saw to a
// small HTTP server of the test.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <glib/gstdio.h>
#include <libsoup/soup.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

std::string readFile(const std::string& path) {
  // A file that does not exist, such as the recorder log before anything is opened, reads as an
  // empty string.
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void writeFile(const std::string& path, const std::string& text, int mode = 0644) {
  // The temporary stream is flushed and closed at the end of this statement, before the mode is
  // set; the recorder script needs 0755 to run.
  std::ofstream(path, std::ios::binary) << text;
  g_chmod(path.c_str(), mode);
}

// Runs the main loop (the report server lives on it) until `done` holds or the time is up.
bool waitFor(const std::function<bool()>& done, double seconds) {
  // Each round drains every pending event first, so report requests and subprocess callbacks run
  // on this thread, then checks `done` and sleeps 20 ms.
  const auto end = Clock::now() + std::chrono::duration<double>(seconds);
  while (Clock::now() < end) {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // One last check after the deadline, so a condition that came true during the final sleep still
  // counts.
  return done();
}

// Runs a command line tool to completion (the main loop keeps turning meanwhile).
std::string run(const std::vector<std::string>& argv) {
  // argv is handed over as a null-terminated array of pointers into the caller's strings, which
  // live until the call returns.
  std::vector<const char*> args;
  for (const auto& a : argv) args.push_back(a.c_str());
  args.push_back(nullptr);
  g_autoptr(GError) error = nullptr;
  // Only stdout is captured; the tool's stderr goes to the test's own stderr.
  g_autoptr(GSubprocess) p = g_subprocess_newv(args.data(), G_SUBPROCESS_FLAGS_STDOUT_PIPE, &error);
  // A tool that cannot be started marks the test failed and yields empty output.
  if (!p) {
    ADD_FAILURE() << argv[0] << ": " << error->message;
    return "";
  }
  bool finished = false;
  g_autofree gchar* out = nullptr;
  // The callback writes through these pointers into this frame, setting the output once the tool's
  // stdout has closed.
  struct Ctx {
    bool* finished;
    gchar** out;
  } ctx{&finished, &out};
  g_subprocess_communicate_utf8_async(
      p, nullptr, nullptr,
      [](GObject* source, GAsyncResult* res, gpointer data) {
        auto* c = static_cast<Ctx*>(data);
        g_subprocess_communicate_utf8_finish(G_SUBPROCESS(source), res, c->out, nullptr, nullptr);
        *c->finished = true;
      },
      &ctx);
  // Waits up to 30 seconds; if the tool has not finished by then, `out` is still null and the
  // result is empty.
  waitFor([&] { return finished; }, 30);
  return out ? out : "";
}

int intField(const std::string& text, const std::string& label) {
  const size_t at = text.find(label);
  // Parses the integer right after the first occurrence of the label; stoi skips the leading
  // space, so "Width: 1280" gives 1280, and a missing label gives -1.
  return at == std::string::npos ? -1 : std::stoi(text.substr(at + label.size()));
}

struct Geometry {
  // -1 marks a value that xwininfo did not print.
  int x = -1, y = -1, width = -1, height = -1;
};

Geometry geometryOf(const std::string& window) {
  // Absolute position on the screen plus the size, as xwininfo reports them for the window id.
  const std::string info = run({"xwininfo", "-id", window});
  return {intField(info, "Absolute upper-left X:"), intField(info, "Absolute upper-left Y:"), intField(info, "Width:"),
          intField(info, "Height:")};
}

// ---- the test's desktop: XDG folders, recorder, window manager, report server ----------------------
class Desktop : public ::testing::Environment {
 public:
  // Static, so that tests, Program and the server callback reach them without an instance; gtest
  // runs SetUp once before all tests.
  static inline std::string dir, recorderLog;
  // Each "what" value sent to /report, in arrival order, cleared for every new Program.
  static inline std::vector<std::string> reports;
  // Picked by the system when the server listens on port 0.
  static inline int port = 0;

  void SetUp() override {
    // Each run gets a fresh folder. The XDG variables and HOME point into it, so the program sees
    // only this desktop's handlers and settings.
    g_autofree gchar* tmp = g_dir_make_tmp("voxamel-window-XXXXXX", nullptr);
    ASSERT_NE(tmp, nullptr);
    dir = tmp;
    for (const char* sub : {"data/applications", "config", "cache", "home"}) {
      g_mkdir_with_parents((dir + "/" + sub).c_str(), 0700);
    }
    g_setenv("XDG_DATA_HOME", (dir + "/data").c_str(), TRUE);
    g_setenv("XDG_CONFIG_HOME", (dir + "/config").c_str(), TRUE);
    g_setenv("XDG_CACHE_HOME", (dir + "/cache").c_str(), TRUE);
    g_setenv("HOME", (dir + "/home").c_str(), TRUE);
    // NO_AT_BRIDGE keeps GTK off the accessibility bus. The debug domain lets the program's
    // "voxamel" debug lines reach its log, where the tests look for them.
    g_setenv("NO_AT_BRIDGE", "1", TRUE);
    g_setenv("G_MESSAGES_DEBUG", "voxamel", TRUE);

    // The default handler: records its arguments, one line each.
    recorderLog = dir + "/opened.log";
    // Appends each argument on its own line, so opened() returns one address per entry.
    writeFile(dir + "/recorder.sh", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + recorderLog + "'; done\n",
              0755);
    // Declares the recorder as a handler for the four address schemes, with the address passed as
    // %u.
    writeFile(dir + "/data/applications/voxamel-test-recorder.desktop",
              "[Desktop Entry]\nType=Application\nName=Recorder\nNoDisplay=true\nExec=" + dir +
                  "/recorder.sh %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;x-scheme-handler/"
                  "mailto;x-scheme-handler/tel;\n");
    std::string mime = "[Default Applications]\n";
    for (const char* s : {"http", "https", "mailto", "tel"}) {
      mime += std::string("x-scheme-handler/") + s + "=voxamel-test-recorder.desktop\n";
    }
    // mimeapps.list under XDG_CONFIG_HOME makes the recorder the default for each scheme.
    writeFile(dir + "/config/mimeapps.list", mime);

    // Runs after the environment is set, and needs an X display.
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no X display: run this under xvfb-run";
    const char* wm[] = {"openbox", "--sm-disable", nullptr};
    g_autoptr(GError) error = nullptr;
    windowManager_ =
        g_subprocess_newv(wm, GSubprocessFlags(G_SUBPROCESS_FLAGS_STDOUT_SILENCE | G_SUBPROCESS_FLAGS_STDERR_SILENCE), &error);
    ASSERT_NE(windowManager_, nullptr) << error->message;
    // A standards-following window manager sets _NET_SUPPORTING_WM_CHECK on the root window once
    // it is running; xprop prints "window id" only when it is set.
    ASSERT_TRUE(waitFor([] { return run({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}).find("window id") != std::string::npos; },
                        15))
        << "openbox did not start";

    server_ = soup_server_new(nullptr, nullptr);
    soup_server_add_handler(server_, nullptr, &Desktop::serve, nullptr, nullptr);
    // Loopback only, port 0, so the port is read back from the first listening URI.
    ASSERT_TRUE(soup_server_listen_local(server_, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &error)) << error->message;
    GSList* uris = soup_server_get_uris(server_);
    port = g_uri_get_port(static_cast<GUri*>(uris->data));
    g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
  }

  // Frees the server, stops openbox and waits for it. The folder is removed only when no test
  // failed, so the logs remain for inspection.
  void TearDown() override {
    if (server_) g_object_unref(server_);
    if (windowManager_) {
      g_subprocess_send_signal(windowManager_, SIGTERM);
      g_subprocess_wait(windowManager_, nullptr, nullptr);
      g_object_unref(windowManager_);
    }
    if (!::testing::Test::HasFailure() && !dir.empty()) run({"rm", "-rf", dir});
  }

  // Prefix match over every report; report() returns the first match, or "" when none matches.
  static bool reported(const std::string& prefix) {
    for (const auto& r : reports) {
      if (r.rfind(prefix, 0) == 0) return true;
    }
    return false;
  }
  static std::string report(const std::string& prefix) {
    for (const auto& r : reports) {
      if (r.rfind(prefix, 0) == 0) return r;
    }
    return "";
  }
  // Empty until the recorder has been run at least once.
  static std::vector<std::string> opened() {
    std::vector<std::string> lines;
    std::istringstream in(readFile(recorderLog));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

 private:
  static void serve(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable* query, gpointer) {
    SoupMessageHeaders* headers = soup_server_message_get_response_headers(msg);
    // Lets pages of any origin, including the host scheme, send reports to this server.
    soup_message_headers_append(headers, "Access-Control-Allow-Origin", "*");
    if (g_strcmp0(path, "/report") == 0) {
      // Records the "what" query value and answers 204 with no body; a request without it is still
      // answered 204.
      const char* what = query ? static_cast<const char*>(g_hash_table_lookup(query, "what")) : nullptr;
      if (what) reports.emplace_back(what);
      soup_server_message_set_status(msg, 204, nullptr);
    } else if (g_strcmp0(path, "/") == 0) {
      // The root serves foreign.html, the page of another origin used by the refusal test.
      const std::string page = readFile(VOXAMEL_TEST_DATA "/foreign.html");
      soup_server_message_set_status(msg, 200, nullptr);
      soup_server_message_set_response(msg, "text/html; charset=utf-8", SOUP_MEMORY_COPY, page.data(), page.size());
    } else {
      soup_server_message_set_status(msg, 404, nullptr);
    }
  }

  GSubprocess* windowManager_ = nullptr;
  SoupServer* server_ = nullptr;
};

// ---- one run of the program -------------------------------------------------------------------------
class Program {
 public:
  Program(const std::string& binary, const std::vector<std::string>& args) {
    // Clears reports from an earlier run. The log name carries a run number, so each run writes a
    // file of its own.
    Desktop::reports.clear();
    log_ = Desktop::dir + "/program-" + std::to_string(++runs_) + ".log";
    // stderr is merged into stdout, and both go to the log file.
    g_autoptr(GSubprocessLauncher) launcher = g_subprocess_launcher_new(G_SUBPROCESS_FLAGS_STDERR_MERGE);
    g_subprocess_launcher_set_stdout_file_path(launcher, log_.c_str());
    std::vector<const char*> argv{binary.c_str()};
    for (const auto& a : args) argv.push_back(a.c_str());
    argv.push_back(nullptr);
    g_autoptr(GError) error = nullptr;
    process_ = g_subprocess_launcher_spawnv(launcher, argv.data(), &error);
    if (!process_) {
      ADD_FAILURE() << binary << ": " << error->message;
      return;
    }
    // exited_ is set from the main loop, so it changes only while waitFor or run is turning it.
    g_subprocess_wait_async(
        process_, nullptr, [](GObject*, GAsyncResult*, gpointer self) { static_cast<Program*>(self)->exited_ = true; },
        this);
  }
  ~Program() {
    if (!process_) return;
    // Asks for a normal end first, forces it after 10 seconds, then waits up to 5 seconds for the
    // wait callback before releasing the process.
    g_subprocess_send_signal(process_, SIGTERM);
    if (!waitFor([&] { return exited_; }, 10)) g_subprocess_force_exit(process_);
    waitFor([&] { return exited_; }, 5);
    g_object_unref(process_);
  }

  // The X window of the main window, by its title and this process.
  std::string window(double seconds = 20) {
    std::string id;
    // The identifier is null once the process has ended; "0" then matches no window.
    const std::string pid = g_subprocess_get_identifier(process_) ? g_subprocess_get_identifier(process_) : "0";
    waitFor(
        [&] {
          // Only visible windows of this process with exactly this title count; the first id
          // printed is used.
          const std::string out = run({"xdotool", "search", "--onlyvisible", "--pid", pid, "--name", "^Voxamel — Trợ lý ôn thi$"});
          id = out.substr(0, out.find('\n'));
          return !id.empty();
        },
        seconds);
    return id;
  }
  std::string log() const { return readFile(log_); }
  // Exit status once the process ended within `seconds`, otherwise -1.
  int exitStatus(double seconds) {
    // Returns -1 when the process is still running. 128 stands for any end that was not a normal
    // exit.
    if (!waitFor([&] { return exited_; }, seconds)) return -1;
    return g_subprocess_get_if_exited(process_) ? g_subprocess_get_exit_status(process_) : 128;
  }

 private:
  static inline int runs_ = 0;
  GSubprocess* process_ = nullptr;
  bool exited_ = false;
  std::string log_;
};

void clickAt(const std::string& window, int x, int y) {
  // Coordinates are relative to the window, not to the screen.
  run({"xdotool", "mousemove", "--window", window, std::to_string(x), std::to_string(y), "click", "1"});
}

// ---- tests --------------------------------------------------------------------------------------------
TEST(Window, OpensAt1280x800WithTheEmbeddedPageAndKeepsItsMinimum) {
  // Without arguments the program shows the embedded page.
  Program program(VOXAMEL_BIN, {});
  const std::string window = program.window();
  ASSERT_FALSE(window.empty()) << program.log();
  Geometry g = geometryOf(window);
  EXPECT_EQ(g.width, 1280);
  EXPECT_EQ(g.height, 800);
  ASSERT_TRUE(waitFor([&] { return program.log().find("page loaded after") != std::string::npos; }, 20)) << program.log();
  EXPECT_NE(program.log().find("page loaded after"), std::string::npos);
  EXPECT_NE(program.log().find(": voxamel://app/index.html"), std::string::npos) << program.log();

  const std::string hints = run({"xprop", "-id", window, "WM_NORMAL_HINTS"});
  // The hints must carry a minimum size, no maximum and no position.
  EXPECT_NE(hints.find("minimum size: 1024 by 700"), std::string::npos) << hints;
  EXPECT_EQ(hints.find("maximum size"), std::string::npos) << hints;
  EXPECT_EQ(hints.find("location"), std::string::npos) << hints;  // placement is the window manager's

  // Asks for 600×400; the window manager has to clamp this to the 1024×700 minimum.
  run({"xdotool", "windowsize", window, "600", "400"});
  waitFor([&] { return geometryOf(window).width != 1280; }, 5);
  g = geometryOf(window);
  EXPECT_EQ(g.width, 1024);
  EXPECT_EQ(g.height, 700);
  run({"xdotool", "windowsize", window, "1500", "900"});
  waitFor([&] { return geometryOf(window).width == 1500; }, 5);
  EXPECT_EQ(geometryOf(window).height, 900);  // and growing has no limit of ours

  // Closing the window (the window manager's Alt+F4) ends the program normally.
  run({"xdotool", "windowactivate", "--sync", window, "key", "--clearmodifiers", "alt+F4"});
  EXPECT_EQ(program.exitStatus(10), 0) << program.log();
}

TEST(Window, RefusesTheCommandFromAnotherOrigin) {
  // --url points the program at the test server's root, the page of another origin.
  Program program(VOXAMEL_BIN, {"--url", "http://127.0.0.1:" + std::to_string(Desktop::port) + "/"});
  const std::string window = program.window();
  ASSERT_FALSE(window.empty()) << program.log();
  ASSERT_TRUE(waitFor([] { return Desktop::reported("ready"); }, 20)) << program.log();
  // The page reports the gate's refusal of its own call, with the origin in the reason.
  EXPECT_EQ(Desktop::report("start-"), "start-refused:host commands are not allowed from origin http://127.0.0.1:" +
                                           std::to_string(Desktop::port));

  clickAt(window, 640, 400);  // the link fills the page
  ASSERT_TRUE(waitFor([] { return Desktop::reported("click-"); }, 10)) << program.log();
  // The link hook took the click (the page saw it cancelled) and the host refused it, as it refused
  // the page's own calls.
  EXPECT_EQ(Desktop::report("click-").rfind("click-refused:", 0), 0u) << Desktop::report("click-");
  EXPECT_NE(program.log().find("refused plugin:shell|open"), std::string::npos) << program.log();
  // The page's fallback, a new browsing context, ends in the default handler: the only thing opened.
  ASSERT_TRUE(waitFor([] { return !Desktop::opened().empty(); }, 10)) << program.log();
  EXPECT_EQ(Desktop::opened(), std::vector<std::string>{"https://example.test/from-foreign-fallback"});
}

TEST(Window, LinkOfTheHostOriginReachesTheDefaultHandler) {
  // The sink query gives the page the report server's port.
  Program program(VOXAMEL_FIXTURE_BIN, {"--url", "voxamel://app/index.html?sink=" + std::to_string(Desktop::port)});
  const std::string window = program.window();
  ASSERT_FALSE(window.empty()) << program.log();
  ASSERT_TRUE(waitFor([] { return Desktop::reported("ready"); }, 20)) << program.log();
  // The page's own calls with a bad address or an unknown command are refused with a reason.
  EXPECT_EQ(Desktop::report("checks:"),
            "checks:refused:address does not match the allowed pattern|refused:address does not match the allowed "
            "pattern|refused:unknown host command: plugin:process|spawn");
  ASSERT_TRUE(waitFor([] { return Desktop::reported("platform:"); }, 10));
  EXPECT_EQ(Desktop::report("platform:"), "platform:voxamel://app|true|object|idb-1|ls-ok");

  clickAt(window, 320, 400);  // the link fills the left half
  ASSERT_TRUE(waitFor([] { return !Desktop::opened().empty() && Desktop::opened().back().find("from-host") != std::string::npos; }, 15))
      << program.log();
  EXPECT_EQ(Desktop::opened().back(), "https://example.test/from-host?lop=10");
  // Nothing the other origin asked for through the command got through meanwhile.
  for (const std::string& line : Desktop::opened()) {
    EXPECT_TRUE(line == "https://example.test/from-host?lop=10" || line == "https://example.test/from-foreign-fallback")
        << line;
  }
  EXPECT_FALSE(Desktop::reported("click-not-taken"));
}

// A window of this process that offers one file for dragging, as a file manager would.
class DragSource {
 public:
  // uri_ is owned here; keep-above keeps the source over the program's window, so the drag starts
  // on it.
  explicit DragSource(const std::string& file) : uri_(g_filename_to_uri(file.c_str(), nullptr, nullptr)) {
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window_), "voxamel drag source");
    gtk_window_set_default_size(GTK_WINDOW(window_), 160, 120);
    gtk_window_set_keep_above(GTK_WINDOW(window_), TRUE);
    GtkWidget* box = gtk_event_box_new();
    gtk_container_add(GTK_CONTAINER(box), gtk_label_new("notes.txt"));
    gtk_container_add(GTK_CONTAINER(window_), box);
    static const GtkTargetEntry kUriList = {const_cast<gchar*>("text/uri-list"), 0, 0};
    // Offers only text/uri-list, only as a copy, when dragged with button 1.
    gtk_drag_source_set(box, GDK_BUTTON1_MASK, &kUriList, 1, GDK_ACTION_COPY);
    // uri_ is the signal's data, so it is freed only after the window is destroyed.
    g_signal_connect(box, "drag-data-get", G_CALLBACK(&DragSource::offer), uri_);
    gtk_widget_show_all(window_);
  }
  ~DragSource() {
    gtk_widget_destroy(window_);
    g_free(uri_);
  }
  std::string xid() {
    std::string id;
    waitFor(
        [&] {
          // The first visible window with exactly this title is used.
          const std::string out = run({"xdotool", "search", "--onlyvisible", "--name", "^voxamel drag source$"});
          id = out.substr(0, out.find('\n'));
          return !id.empty();
        },
        10);
    return id;
  }

 private:
  static void offer(GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint, gpointer uri) {
    gchar* uris[] = {static_cast<gchar*>(uri), nullptr};
    // Hands over the single file URI as the drag data.
    gtk_selection_data_set_uris(data, uris);
  }
  gchar* uri_;
  GtkWidget* window_;
};

// Presses on the source, moves in steps onto (x, y) of the screen and lets go there.
void dragTo(const std::string& source, int x, int y) {
  const Geometry s = geometryOf(source);
  // Starts from the centre: a source at x 100 and 160 wide gives sx = 180.
  const int sx = s.x + s.width / 2, sy = s.y + s.height / 2;
  auto at = [](int px, int py) { return std::vector<std::string>{"mousemove", std::to_string(px), std::to_string(py), "sleep", "0.15"}; };
  std::vector<std::string> argv{"xdotool"};
  // After the press the pointer moves in small steps, so the drag starts. The last few steps near
  // the target give the drop site motion before the button is released.
  for (const auto& step : {at(sx, sy), {"mousedown", "1", "sleep", "0.15"}, at(sx + 12, sy + 12), at(sx + 40, sy + 40),
                           at((sx + x) / 2, (sy + y) / 2), at(x - 6, y), at(x, y), at(x, y + 4)}) {
    argv.insert(argv.end(), step.begin(), step.end());
  }
  argv.insert(argv.end(), {"sleep", "0.3", "mouseup", "1", "sleep", "0.3"});
  run(argv);
}

TEST(Window, DroppedFilesReachThePageAndNeverReplaceIt) {
  const std::string file = Desktop::dir + "/notes.txt";
  // The file holds Vietnamese text, so the drop report also tests that non-ASCII contents survive
  // the transfer.
  writeFile(file, "Bài 1: Hàm số bậc hai\n");
  Program program(VOXAMEL_FIXTURE_BIN, {"--url", "voxamel://app/index.html?sink=" + std::to_string(Desktop::port)});
  const std::string window = program.window();
  ASSERT_FALSE(window.empty()) << program.log();
  ASSERT_TRUE(waitFor([] { return Desktop::reported("ready"); }, 20)) << program.log();
  const Geometry g = geometryOf(window);
  DragSource source(file);
  const std::string sourceWindow = source.xid();
  ASSERT_FALSE(sourceWindow.empty());

  // Beside the drop zone (no drop handler there): nothing takes the files, and the page stays
  // (a web view left alone would replace the application with the file).
  dragTo(sourceWindow, g.x + 320, g.y + 600);
  ASSERT_TRUE(waitFor([&] { return program.log().find("page ignored them") != std::string::npos; }, 10)) << program.log();

  // On the drop zone: the page receives the file itself (and is still the same page).
  dragTo(sourceWindow, g.x + 960, g.y + 400);
  ASSERT_TRUE(waitFor([] { return Desktop::reported("drop:"); }, 10)) << program.log();
  EXPECT_EQ(Desktop::report("drop:"), "drop:notes.txt:text/plain:Bài 1: Hàm số bậc hai");
  // The first and the last "page loaded after" coincide, so the page loaded at most once and was
  // never replaced.
  EXPECT_EQ(program.log().find("page loaded after"), program.log().rfind("page loaded after"));  // loaded once
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new Desktop);
  return RUN_ALL_TESTS();
}

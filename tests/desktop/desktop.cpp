/*
 * Starts and watches background processes, and drives a private X display for the window tests.
 * Background spawns a program with its standard streams on /dev/null and caches its exit status
 * once reaped, so Running, WaitForExit and Stop may be called in any order and repeatedly. Desktop
 * starts Xvfb, reads the display number it writes on descriptor 3, then starts openbox and polls
 * xprop until the manager is up; any failure leaves a reason and stops there. Every later tool
 * call goes through Tool, which puts the display into the tool's environment.
 */
#include "tests/desktop/desktop.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <sstream>
#include <thread>

#include "tests/support/fixtures.h"

extern char** environ;

namespace vornak::test {
namespace {

using namespace std::chrono_literals;

// Our environment with `changes` ("NAME=value") put in.
std::vector<std::string> EnvironmentWith(const std::vector<std::string>& changes) {
  // A map keyed by variable name lets a change replace our own value of that name; the result
  // comes out sorted by name.
  std::map<std::string, std::string> values;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    values[text.substr(0, text.find('='))] = text;
  }
  for (const std::string& change : changes) values[change.substr(0, change.find('='))] = change;
  std::vector<std::string> environment;
  for (const auto& [name, text] : values) environment.push_back(text);
  return environment;
}

// The pointers point into `words`, so it must outlive them and stay unchanged; the trailing null
// ends the list as posix_spawn needs.
std::vector<char*> Pointers(std::vector<std::string>& words) {
  std::vector<char*> pointers;
  for (std::string& word : words) pointers.push_back(word.data());
  pointers.push_back(nullptr);
  return pointers;
}

std::vector<std::string> Words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

}  // namespace

bool Background::Start(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                       const std::string& folder, int displayFd) {
  std::string program = argv.at(0);
  // A bare name is looked up with ToolPath; an empty result means the tool is missing, and no
  // spawn is tried.
  if (program.find('/') == std::string::npos) program = ToolPath(program);
  if (program.empty()) return false;
  std::vector<std::string> args = argv;
  std::vector<std::string> env = EnvironmentWith(environment);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // dup2 onto 3 leaves the new descriptor without close-on-exec, so an O_CLOEXEC pipe end still
  // reaches the child.
  if (displayFd >= 0) posix_spawn_file_actions_adddup2(&actions, displayFd, 3);
  if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  const int spawned = posix_spawn(&pid_, program.c_str(), &actions, nullptr, Pointers(args).data(),
                                  Pointers(env).data());
  posix_spawn_file_actions_destroy(&actions);
  // Resetting the status makes Running check the new process instead of reporting the old exit.
  if (spawned != 0) pid_ = -1;
  status_.reset();
  return spawned == 0;
}

bool Background::Running() {
  if (pid_ < 0 || status_) return false;
  int status = 0;
  if (::waitpid(pid_, &status, WNOHANG) == pid_) {
    // A process killed by a signal reports 128 plus its number, e.g. SIGTERM (15) gives 143.
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return false;
  }
  return true;
}

std::optional<int> Background::WaitForExit(std::chrono::milliseconds limit) {
  WaitUntil([this] { return !Running(); }, limit);
  return status_;
}

void Background::Stop() {
  if (!Running()) return;
  ::kill(pid_, SIGTERM);
  // SIGKILL follows only when SIGTERM has not ended the program within five seconds.
  if (!WaitForExit(5s)) {
    ::kill(pid_, SIGKILL);
    WaitForExit(5s);
  }
}

bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  // `done` is checked before the first sleep, so a condition that already holds returns true at
  // once.
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

Desktop::Desktop() {
  for (const char* tool : {"Xvfb", "openbox", "xdotool", "xprop"}) {
    if (ToolPath(tool).empty()) {
      reason_ = std::string(tool) + " is not installed";
      return;
    }
  }
  // The server names its display on descriptor 3 once it accepts clients.
  int pipe[2];
  if (::pipe2(pipe, O_CLOEXEC) != 0) {
    reason_ = "no pipe for Xvfb";
    return;
  }
  const bool started = server_.Start({"Xvfb", "-displayfd", "3", "-screen", "0", "1024x768x24", "-nolisten",
                                      "tcp", "-noreset"},
                                     {}, "", pipe[1]);
  ::close(pipe[1]);
  std::string number;
  pollfd readable{pipe[0], POLLIN, 0};
  char buffer[32];
  // Each read waits at most ten seconds; reading stops at the first newline, which ends the
  // number.
  while (started && ::poll(&readable, 1, 10'000) == 1) {
    const ssize_t got = ::read(pipe[0], buffer, sizeof buffer);
    if (got <= 0) break;
    number.append(buffer, static_cast<std::size_t>(got));
    if (number.find('\n') != std::string::npos) break;
  }
  ::close(pipe[0]);
  // Without a newline, find returns npos and the whole text is kept.
  number = number.substr(0, number.find('\n'));
  if (number.empty()) {
    reason_ = "Xvfb did not start";
    return;
  }
  display_ = ":" + number;

  // The manager is up once it names its check window on the root window.
  if (!manager_.Start({"openbox", "--sm-disable"}, {"DISPLAY=" + display_}) ||
      !WaitUntil([this] { return Tool({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}).find("window id") !=
                                 std::string::npos; },
                 10s)) {
    reason_ = "openbox did not start on Xvfb";
  }
}

std::string Desktop::Tool(std::vector<std::string> argv) const {
  argv.insert(argv.begin(), {"env", "DISPLAY=" + display_});
  return Run(argv).out;
}

std::vector<XWindow> Desktop::WindowsOf(pid_t pid) const {
  std::vector<XWindow> windows;
  for (const std::string& id : Words(Tool({"xdotool", "search", "--onlyvisible", "--pid", std::to_string(pid)}))) {
    std::string name = Tool({"xdotool", "getwindowname", id});
    // getwindowname ends its output with a newline, which is dropped so that names compare as
    // shown.
    if (!name.empty() && name.back() == '\n') name.pop_back();
    windows.push_back({id, name});
  }
  return windows;
}

std::string Desktop::ActiveWindow() const {
  std::vector<std::string> words = Words(Tool({"xdotool", "getactivewindow"}));
  return words.empty() ? "" : words[0];
}

std::vector<std::string> Desktop::Stacking() const {
  // "_NET_CLIENT_LIST_STACKING(WINDOW): window id # 0x400006, 0x40001d"
  const std::string text = Tool({"xprop", "-root", "_NET_CLIENT_LIST_STACKING"});
  std::vector<std::string> ids;
  for (std::string word : Words(text.substr(std::min(text.size(), text.find('#') + 1)))) {
    if (!word.empty() && word.back() == ',') word.pop_back();
    // xprop gives hex ids; they become decimal to match xdotool, e.g. 0x400006 gives 4194310.
    ids.push_back(std::to_string(std::stoul(word, nullptr, 16)));
  }
  return ids;
}

void Desktop::Keys(const std::vector<std::string>& keys) const {
  std::vector<std::string> argv{"xdotool", "key", "--delay", "50"};
  argv.insert(argv.end(), keys.begin(), keys.end());
  Tool(argv);
}

void Desktop::Type(const std::string& text) const { Tool({"xdotool", "type", "--delay", "20", text}); }

void Desktop::Click(const std::string& window, int x, int y) const {
  Tool({"xdotool", "mousemove", "--window", window, std::to_string(x), std::to_string(y), "click", "1"});
}

void Desktop::Screenshot(const std::string& path) const {
  // Without the import tool no screenshot is taken, and nothing reports it.
  if (!ToolPath("import").empty()) Tool({"import", "-window", "root", path});
}

}  // namespace vornak::test

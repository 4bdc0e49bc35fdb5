#pragma once

// The window program on a real X server: a private Xvfb display with a small
// window manager, the program started on it, and xdotool to press its keys and
// find its windows. Every wait has a limit.

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vornak::test {

// A program started in the background, ended (and reaped) with the object.
class Background {
 public:
  Background() = default;
  ~Background() { Stop(); }
  Background(const Background&) = delete;
  Background& operator=(const Background&) = delete;

  // Starts `argv` with `environment` added to ours, in `folder` when given;
  // `displayFd` (when not -1) becomes the program's descriptor 3. False when
  // it cannot be started.
  bool Start(const std::vector<std::string>& argv, const std::vector<std::string>& environment = {},
             const std::string& folder = "", int displayFd = -1);
  // True while the program runs.
  bool Running();
  // Waits up to `limit` for the program to end; its exit status, if it did.
  std::optional<int> WaitForExit(std::chrono::milliseconds limit);
  void Stop();
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
};

// Polls `done` every few milliseconds until it holds or `limit` has passed.
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit);

struct XWindow {
  std::string id;  // decimal, as xdotool prints it
  std::string name;
};

// Xvfb with openbox. `Reason()` is empty when the display is up with its
// window manager running, else why not.
class Desktop {
 public:
  Desktop();
  const std::string& Reason() const { return reason_; }
  const std::string& Display() const { return display_; }

  // Runs an X tool (xdotool, xprop) on the display; its stdout.
  std::string Tool(std::vector<std::string> argv) const;
  // The visible windows of a process, and the one that has the keyboard.
  std::vector<XWindow> WindowsOf(pid_t pid) const;
  std::string ActiveWindow() const;
  // The managed windows, bottom to top, as decimal ids.
  std::vector<std::string> Stacking() const;
  // Presses and releases keys, as xdotool names them ("alt+o", "Return").
  void Keys(const std::vector<std::string>& keys) const;
  void Type(const std::string& text) const;
  // Clicks at a point of a window, in pixels from its top left corner.
  void Click(const std::string& window, int x, int y) const;
  // A screenshot of the whole screen, for looking at a failure.
  void Screenshot(const std::string& path) const;

 private:
  Background server_;
  Background manager_;
  std::string display_;
  std::string reason_;
};

}  // namespace vornak::test

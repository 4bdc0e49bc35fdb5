// The window program as a person meets it on a real X server with a window
// manager: which window is on top, where the keys go, and what is left on
// disk. Each test skips when the display, the manager or the program's window
// cannot be had on this machine.

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "tests/desktop/desktop.h"
#include "tests/support/drives.h"
#include "tests/support/fixtures.h"

#include <gtest/gtest.h>

namespace vornak::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr auto kLimit = 20s;

class WindowOnADesktopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!desktop.Reason().empty()) GTEST_SKIP() << desktop.Reason();
    for (const char* folder : {"home", "config", "cache", "data", "work"}) fs::create_directory(dir.File(folder));
    // A formatted 1.44 MB disk in virtual drive A:, and an image of it.
    WriteBytes(floppy, Bytes(1'474'560, 0));
    ScopedEnvironment drive({{"VORNAK_DRIVE_A", floppy}});
    const CommandResult formatted = Vnk({"format", "A:", "--yes"}, "");
    ASSERT_EQ(formatted.exitCode, 0) << formatted.err;
    const CommandResult saved = Vnk({"save", "A:", image});
    ASSERT_EQ(saved.exitCode, 0) << saved.err;
  }
  void TearDown() override {
    if (HasFailure() && !desktop.Display().empty()) {
      const std::string shot = "/tmp/vornak-desktop-" +
                               std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + ".png";
      desktop.Screenshot(shot);
      std::cerr << "screen at the failure: " << shot << "\n";
    }
    program.Stop();
  }

  // Starts the window program in the work folder with a home of its own,
  // `more` settings in its environment and `arguments` on its command line;
  // skips when its window does not come up. Without arguments the main window
  // must come up with the keyboard; with them, another window may take it.
  void StartProgram(const std::vector<std::string>& more = {}, const std::vector<std::string>& arguments = {}) {
    std::vector<std::string> environment{"DISPLAY=" + desktop.Display(), "QT_QPA_PLATFORM=xcb",
                                         "HOME=" + dir.File("home"), "XDG_CONFIG_HOME=" + dir.File("config"),
                                         "XDG_CACHE_HOME=" + dir.File("cache"), "XDG_DATA_HOME=" + dir.File("data"),
                                         "VORNAK_DRIVE_A=" + floppy, "VORNAK_DRIVE_B=" + dir.File("no-drive-b")};
    environment.insert(environment.end(), more.begin(), more.end());
    std::vector<std::string> argv{VORNAK_PATH};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    ASSERT_TRUE(program.Start(argv, environment, dir.File("work")));
    const bool shown = WaitUntil(
        [&] {
          for (const XWindow& window : desktop.WindowsOf(program.pid())) {
            if (window.name == "Vornak") main = window.id;
          }
          return !main.empty() && (!arguments.empty() || desktop.ActiveWindow() == main);
        },
        kLimit);
    if (!shown) GTEST_SKIP() << "the window did not come up with the keyboard on " << desktop.Display();
  }

  // Clicks into the file name box and types `name`.
  void TypeFileName(const std::string& name) {
    const std::string geometry = desktop.Tool({"xdotool", "getwindowgeometry", "--shell", main});
    auto value = [&](const std::string& key) {
      const std::size_t at = geometry.find(key + "=");
      return at == std::string::npos ? 0 : std::stoi(geometry.substr(at + key.size() + 1));
    };
    // The box spans 35 to 85 % of the width, 7 to 14 % of the height below the menu bar.
    desktop.Click(main, value("WIDTH") * 60 / 100, 20 + value("HEIGHT") * 10 / 100);
    desktop.Keys({"ctrl+a"});
    desktop.Type(name);
  }

  // Waits for a window of the program other than the main window and those
  // in `known`; its id, or empty after the time limit.
  std::optional<XWindow> WaitForNewWindow(const std::vector<std::string>& known = {}) {
    std::optional<XWindow> found;
    WaitUntil(
        [&] {
          for (const XWindow& window : desktop.WindowsOf(program.pid())) {
            if (window.id != main && std::find(known.begin(), known.end(), window.id) == known.end()) {
              found = window;
              return true;
            }
          }
          return false;
        },
        kLimit);
    return found;
  }
  std::optional<XWindow> WaitForWindowNamed(const std::string& name) {
    std::optional<XWindow> found;
    WaitUntil(
        [&] {
          for (const XWindow& window : desktop.WindowsOf(program.pid())) {
            if (window.name == name) found = window;
          }
          return found.has_value();
        },
        kLimit);
    return found;
  }
  bool WaitUntilGone(const std::string& id) {
    return WaitUntil(
        [&] {
          for (const XWindow& window : desktop.WindowsOf(program.pid())) {
            if (window.id == id) return false;
          }
          return true;
        },
        kLimit);
  }
  // Where a window lies in the stacking order, 0 the lowest; -1 when not there.
  long Level(const std::string& id) {
    const std::vector<std::string> stacking = desktop.Stacking();
    const auto at = std::find(stacking.begin(), stacking.end(), id);
    return at == stacking.end() ? -1 : at - stacking.begin();
  }

  Desktop desktop;
  TempDir dir;
  const std::string floppy = dir.File("drive-a.img");
  const std::string image = dir.File("disk.vnk");
  Background program;
  std::string main;
};

// A box a transfer asks while the progress dialog (which stays on top) is on
// screen opens above the dialog and has the keyboard.
TEST_F(WindowOnADesktopTest, BoxesOfATransferOpenAboveTheProgressDialogWithTheKeyboard) {
  struct Case {
    const char* what;
    std::string fileName;
    std::vector<std::string> command;  // the Options command, as keys
    std::string progressCaption;
    bool writeProtect;
  };
  const Case cases[] = {
      {"a restore onto a write-protected disk", image, {"alt+o", "r", "a"}, "Restoring Image to DRIVE A:", true},
      // The disk is read, and its bad sector is summed up at the end.
      {"a save of a disk with a bad sector", dir.File("bad.vnk"), {"alt+o", "s", "a"}, "Saving Image of DRIVE A:",
       false},
  };
  StartProgram({"LD_PRELOAD=" EIO_SHIM_PATH, "VORNAK_TEST_EIO_FILE=" + floppy, "VORNAK_TEST_EIO_SECTORS=5"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ::chmod(floppy.c_str(), c.writeProtect ? 0444 : 0644);
    TypeFileName(c.fileName);
    desktop.Keys(c.command);
    const std::optional<XWindow> confirmation = WaitForNewWindow();
    ASSERT_TRUE(confirmation) << "no confirmation";
    desktop.Keys({"Return"});
    ASSERT_TRUE(WaitUntilGone(confirmation->id));
    const std::optional<XWindow> progress = WaitForWindowNamed(c.progressCaption);
    ASSERT_TRUE(progress) << "no progress dialog";
    const std::optional<XWindow> box = WaitForNewWindow({progress->id});
    ASSERT_TRUE(box) << "no box";
    EXPECT_TRUE(WaitUntil([&] { return Level(box->id) > Level(progress->id) && Level(progress->id) >= 0; }, 5s))
        << "the box lies under the progress dialog";
    EXPECT_TRUE(WaitUntil([&] { return desktop.ActiveWindow() == box->id; }, 5s)) << "the box lacks the keyboard";
    desktop.Keys({"Escape"});
    ASSERT_TRUE(WaitUntilGone(progress->id)) << "the transfer did not end";
  }
}

// Enter that closes "not a correct .VNK file" on its press is released in the
// name box: the box must not open again. The About box opening proves the keys
// after it reached the window.
TEST_F(WindowOnADesktopTest, EnterThatClosesABoxDoesNotOpenItAgain) {
  WriteBytes(dir.File("work/bad.vnk"), BytesOf("no image at all"));
  StartProgram();
  TypeFileName("bad.vnk");
  desktop.Keys({"Return"});
  const std::optional<XWindow> box = WaitForNewWindow();
  ASSERT_TRUE(box) << "no box for the bad file";
  desktop.Keys({"Return"});
  ASSERT_TRUE(WaitUntilGone(box->id));
  desktop.Keys({"alt+h", "a"});
  const std::optional<XWindow> about = WaitForWindowNamed("About  Vornak");
  EXPECT_TRUE(about) << "the keys after Enter did not reach the window";
  for (const XWindow& window : desktop.WindowsOf(program.pid())) {
    EXPECT_TRUE(window.id == main || (about && window.id == about->id)) << "open: " << window.name;
  }
}

// Alt gives the keyboard to the menu bar without leaving the name box: the
// save through the Options menu uses the name exactly as typed.
TEST_F(WindowOnADesktopTest, OpeningTheMenusWithAltLeavesTheNameAsTyped) {
  StartProgram();
  TypeFileName("plain");
  desktop.Keys({"alt", "Escape", "alt+o", "s", "a"});
  const std::optional<XWindow> confirmation = WaitForNewWindow();
  ASSERT_TRUE(confirmation) << "no confirmation";
  desktop.Keys({"Return"});
  const std::string typed = dir.File("work/plain");
  const std::string completed = dir.File("work/plain.vnk");
  ASSERT_TRUE(WaitUntil([&] { return fs::exists(typed) || fs::exists(completed); }, kLimit)) << "nothing saved";
  EXPECT_TRUE(fs::exists(typed));
  EXPECT_FALSE(fs::exists(completed));
}

// vornak --files IMAGE: the files window opens above the main window with
// the keyboard, and Escape closes it, leaving the main window.
TEST_F(WindowOnADesktopTest, TheFilesWindowOfTheCommandLineOpensAboveWithTheKeyboard) {
  StartProgram({}, {"--files", image});
  const std::optional<XWindow> files = WaitForWindowNamed("Files in disk.vnk");
  ASSERT_TRUE(files) << "no files window";
  EXPECT_TRUE(WaitUntil([&] { return Level(files->id) > Level(main) && Level(main) >= 0; }, 5s))
      << "the files window lies under the main window";
  EXPECT_TRUE(WaitUntil([&] { return desktop.ActiveWindow() == files->id; }, 5s)) << "no keyboard";
  desktop.Keys({"Escape"});
  EXPECT_TRUE(WaitUntilGone(files->id)) << "Escape did not close it";
  EXPECT_TRUE(program.Running());
}

// A disk of folders and files, as an image in the work folder, and what
// vnk extract makes of it in `extracted`.
std::string MakeRichImage(TempDir& dir, const std::string& extracted) {
  const std::string raw = dir.File("rich.img");
  const std::string image = dir.File("rich.vnk");
  MakeRichDisk(raw, 1440);
  const CommandResult imported = Vnk({"import", raw, image});
  EXPECT_EQ(imported.exitCode, 0) << imported.err;
  const CommandResult vnk = Vnk({"extract", image, extracted});
  EXPECT_EQ(vnk.exitCode, 0) << vnk.err;
  return image;
}

// From the keyboard alone: Alt+A in the files window asks for a folder, and
// every file and folder of the disk lands there as vnk extract writes it.
TEST_F(WindowOnADesktopTest, TheKeyboardExtractsEveryFileOfTheFilesWindow) {
  if (ToolPath("mmd").empty()) GTEST_SKIP() << "mtools is not installed";
  const std::string rich = MakeRichImage(dir, dir.File("vnk"));
  StartProgram({}, {"--files", rich});
  const std::optional<XWindow> files = WaitForWindowNamed("Files in rich.vnk");
  ASSERT_TRUE(files) << "no files window";
  ASSERT_TRUE(WaitUntil([&] { return desktop.ActiveWindow() == files->id; }, kLimit)) << "no keyboard";
  const std::string dest = dir.File("out");
  fs::create_directory(dest);
  desktop.Keys({"alt+a"});
  const std::optional<XWindow> chooser = WaitForNewWindow({files->id});
  ASSERT_TRUE(chooser) << "no folder chooser";
  EXPECT_EQ(chooser->name, "Extract to Folder");
  ASSERT_TRUE(WaitUntil([&] { return desktop.ActiveWindow() == chooser->id; }, kLimit));
  desktop.Type(dest);
  desktop.Keys({"Return"});
  ASSERT_TRUE(WaitUntilGone(chooser->id));
  // The end is told in a box; the files are there before it shows.
  const std::optional<XWindow> told = WaitForNewWindow({files->id});
  ASSERT_TRUE(told) << "no message at the end";
  EXPECT_EQ(Tree(dest, true), Tree(dir.File("vnk"), true));
  desktop.Keys({"Return"});
  EXPECT_TRUE(WaitUntilGone(told->id));
}

// A file or folder dragged out of the files window onto a window that takes
// file URLs, as a file manager does, arrives as a copy with its bytes and
// dates.
TEST_F(WindowOnADesktopTest, ADragOutOfTheFilesWindowHandsOverCopies) {
  if (ToolPath("mmd").empty()) GTEST_SKIP() << "mtools is not installed";
  const std::string extracted = dir.File("vnk");
  const std::string rich = MakeRichImage(dir, extracted);
  StartProgram({}, {"--files", rich});
  const std::optional<XWindow> files = WaitForWindowNamed("Files in rich.vnk");
  ASSERT_TRUE(files) << "no files window";
  ASSERT_TRUE(WaitUntil([&] { return desktop.ActiveWindow() == files->id; }, kLimit)) << "no keyboard";

  const std::string dropped = dir.File("dropped.txt");
  Background target;
  ASSERT_TRUE(target.Start({DROP_TARGET_PATH, dropped}, {"DISPLAY=" + desktop.Display(), "QT_QPA_PLATFORM=xcb"}));
  std::string targetId;
  ASSERT_TRUE(WaitUntil(
      [&] {
        for (const XWindow& window : desktop.WindowsOf(target.pid())) targetId = window.id;
        return !targetId.empty();
      },
      kLimit))
      << "the drop target did not come up";

  // The first rows of the tree lie below the header line; the first press on
  // a row starts a drag, whatever the fonts make of the heights.
  std::string got;
  for (int y = 30; y <= 90 && got.empty(); y += 8) {
    desktop.Tool({"xdotool", "mousemove", "--window", files->id, "60", std::to_string(y), "mousedown", "1"});
    for (int step = 1; step <= 8; ++step) {
      desktop.Tool({"xdotool", "mousemove", "--window", files->id, std::to_string(60 + step * 10), std::to_string(y)});
    }
    desktop.Tool({"xdotool", "mousemove", "--window", targetId, "150", "100"});
    desktop.Tool({"xdotool", "mousemove", "--window", targetId, "160", "110"});
    desktop.Tool({"xdotool", "mouseup", "1"});
    WaitUntil([&] { return fs::exists(dropped) && fs::file_size(dropped) > 0; }, 2s);
    if (fs::exists(dropped)) got = TextOf(ReadBytes(dropped));
  }
  ASSERT_FALSE(got.empty()) << "nothing was dropped";
  const fs::path copy = got.substr(0, got.find('\n'));
  ASSERT_TRUE(fs::exists(copy)) << copy;
  const fs::path original = fs::path(extracted) / copy.filename();
  ASSERT_TRUE(fs::exists(original)) << copy.filename() << " is no entry of the disk's root";
  if (fs::is_directory(original)) {
    EXPECT_EQ(Tree(copy, true), Tree(original, true));
  } else {
    EXPECT_EQ(ReadBytes(copy), ReadBytes(original));
    EXPECT_EQ(fs::last_write_time(copy), fs::last_write_time(original));
  }
  // The copies live in a folder of the program's own.
  struct stat folder {};
  ASSERT_EQ(::stat(copy.parent_path().parent_path().c_str(), &folder), 0);
  EXPECT_EQ(folder.st_mode & 0777, 0700u);
}

// Using the file dialog and quitting leaves no settings file behind.
TEST_F(WindowOnADesktopTest, TheFileDialogsKeepNothingBetweenRuns) {
  StartProgram();
  desktop.Keys({"alt+f", "o"});
  const std::optional<XWindow> dialog = WaitForNewWindow();
  ASSERT_TRUE(dialog) << "no open dialog";
  desktop.Keys({"Escape"});
  ASSERT_TRUE(WaitUntilGone(dialog->id));
  desktop.Keys({"alt+f", "x"});
  ASSERT_TRUE(program.WaitForExit(kLimit)) << "the program did not end";
  for (const std::string& folder : {dir.File("config"), dir.File("home/.config")}) {
    std::vector<std::string> left;
    if (fs::exists(folder)) {
      for (const auto& entry : fs::recursive_directory_iterator(folder)) left.push_back(entry.path());
    }
    EXPECT_EQ(left, std::vector<std::string>{}) << folder;
  }
}

}  // namespace
}  // namespace vornak::test

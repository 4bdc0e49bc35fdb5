// The window program's start: the display it needs, and its command line of
// one image file or a text to print.

#include <unistd.h>

#include <iostream>
#include <map>
#include <optional>

#include "app/main_window.h"
#include "app/startup.h"
#include "tests/gui/gui_fixtures.h"
#include "tests/support/fixtures.h"

namespace vornak {
namespace {

// The same words are what MissingDisplay returns and, after "vornak: ", what the program prints to
// standard error.
const std::string kNoDisplay = "no display found; use vnk for the command line";

// MissingDisplay reads the environment through the function it is given, so each case is a map; a
// name absent from the map reads as an empty string.
TEST(Display, OnlyAnEnvironmentThatNamesAUsableDisplayOpensTheWindow) {
  using Environment = std::map<std::string, std::string>;
  struct Case {
    Environment environment;
    bool opens;
  };
  // Traced: xcb alone fails for want of DISPLAY and opens once DISPLAY is set; wayland with only
  // DISPLAY fails; "wayland;xcb" opens through its later xcb entry; "wayland-egl:option;xcb"
  // without DISPLAY fails; offscreen and vnc need no variable; empty values count as unset.
  const Case cases[] = {
      {{}, false},
      {{{"DISPLAY", ":0"}}, true},
      {{{"WAYLAND_DISPLAY", "wayland-0"}}, true},
      {{{"QT_QPA_PLATFORM", "offscreen"}}, true},
      {{{"QT_QPA_PLATFORM", "xcb"}}, false},
      {{{"QT_QPA_PLATFORM", "xcb"}, {"DISPLAY", ":1"}}, true},
      {{{"QT_QPA_PLATFORM", "wayland"}, {"DISPLAY", ":1"}}, false},
      {{{"QT_QPA_PLATFORM", "wayland;xcb"}, {"DISPLAY", ":1"}}, true},
      {{{"QT_QPA_PLATFORM", "wayland-egl:option;xcb"}}, false},
      {{{"QT_QPA_PLATFORM", "xcb;offscreen"}}, true},
      {{{"QT_QPA_PLATFORM", "vnc:size=800x600"}}, true},
      {{{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.environment));
    const auto missing = MissingDisplay([&](const char* name) {
      const auto found = c.environment.find(name);
      return found == c.environment.end() ? std::string() : found->second;
    });
    // nullopt means a usable display was found; otherwise the message must be exactly kNoDisplay.
    EXPECT_EQ(missing, c.opens ? std::nullopt : std::optional<std::string>(kNoDisplay));
  }
}

// The real program, with no display or one that does not answer, says so in
// one line and ends, without Qt's abort.
TEST(Display, WithoutADisplayTheProgramSaysSoInOneLine) {
  // env -u removes all three variables, so only each case's settings decide which display is
  // tried.
  const std::vector<std::string> unset{"env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-u", "QT_QPA_PLATFORM"};
  struct Case {
    std::vector<std::string> settings;
    std::string line;
  };
  const Case cases[] = {
      {{}, "vornak: " + kNoDisplay + "\n"},
      {{"QT_QPA_PLATFORM=xcb"}, "vornak: " + kNoDisplay + "\n"},
      {{"DISPLAY=:4093"}, "vornak: cannot open the display :4093; use vnk for the command line\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.settings));
    std::vector<std::string> argv = unset;
    argv.insert(argv.end(), c.settings.begin(), c.settings.end());
    // disk.vnk need not exist: the expected output is only the display line, so the program ends
    // before the file matters.
    argv.insert(argv.end(), {VORNAK_PATH, "disk.vnk"});
    const test::CommandResult result = test::Run(argv);
    // Exit status 1 for a display failure, apart from the 2 of usage errors below.
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err, c.line);
    EXPECT_EQ(result.out, "");
  }
}

// --help and --version are answered before a display is looked for; any
// other option or a second file is a usage error, and no window opens. The
// first option decides, wherever the files stand.
TEST(CommandLine, HelpVersionAndUsageErrorsNeedNoDisplay) {
  // The program path follows the env options, so each case's arguments are appended after it.
  const std::vector<std::string> noDisplay{"env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-u", "QT_QPA_PLATFORM",
                                           VORNAK_PATH};
  const std::string tryHelp = "Try 'vornak --help' for more information.\n";
  // Both programs tell the version of the build.
  const std::string vnkVersion = test::Vnk({"--version"}).out;
  // The output must start with "vnk "; substr(4) keeps the rest, so "vnk 1.3\n" becomes "vornak
  // 1.3\n".
  ASSERT_EQ(vnkVersion.rfind("vnk ", 0), 0u) << vnkVersion;
  const std::string version = "vornak " + vnkVersion.substr(4);
  struct Case {
    std::vector<std::string> arguments;
    int status;
    std::string out;
    std::string err;
  };
  // Traced: "--help --frob" prints help because --help comes first, while "--frob --help" fails on
  // --frob; with "a.vnk b.vnk --version --help" the version wins although two files alone are an
  // extra operand.
  const Case cases[] = {
      {{"--help"}, 0, HelpText(), ""},
      {{"disk.vnk", "-h"}, 0, HelpText(), ""},
      {{"--version"}, 0, version, ""},
      {{"a.vnk", "b.vnk", "--version", "--help"}, 0, version, ""},
      {{"--help", "--frob"}, 0, HelpText(), ""},
      {{"--frob", "--help"}, 2, "", "vornak: unrecognized option '--frob'\n" + tryHelp},
      {{"--help=all"}, 2, "", "vornak: option '--help' doesn't allow an argument\n" + tryHelp},
      {{"-x", "--help"}, 2, "", "vornak: invalid option -- 'x'\n" + tryHelp},
      {{"a.vnk", "b.vnk"}, 2, "", "vornak: extra operand 'b.vnk'\n" + tryHelp},
      {{"--files"}, 2, "", "vornak: option '--files' requires an argument\n" + tryHelp},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.arguments));
    std::vector<std::string> argv = noDisplay;
    argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
    const test::CommandResult result = test::Run(argv);
    EXPECT_EQ(result.exitCode, c.status);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, c.err);
  }
  // Help the user cannot get is no success.
  if (access("/dev/full", W_OK) == 0) {
    // A shell is needed for the redirection; VORNAK_PATH is a string literal joined into the
    // command and kept in single quotes.
    const test::CommandResult full = test::Run({"sh", "-c", "exec env -u DISPLAY '" VORNAK_PATH "' --help >/dev/full"});
    EXPECT_EQ(full.exitCode, 1);
    EXPECT_EQ(full.err, "vornak: cannot write to standard output\n");
  } else {
    // Where /dev/full cannot be written, this part is skipped with a note instead of failing.
    std::cerr << "not tried here: /dev/full cannot be written\n";
  }
}

// Only ParseCommandLine runs here, with no window; each case must ask for the window, and any
// error text is printed on failure.
TEST(CommandLine, AnImageIsAnOperandWhereverTheOptionsEnd) {
  struct Case {
    std::vector<std::string> arguments;
    std::optional<std::string> image;
    std::optional<std::string> filesOf;
  };
  // "--" ends the options, so "--help" after it is the image; "-" is an ordinary operand; --files
  // takes the next argument even when it starts with dashes, and "--files=-x.vnk" gives it in one
  // word.
  const Case cases[] = {
      {{}, std::nullopt, std::nullopt},
      {{"disk.vnk"}, "disk.vnk", std::nullopt},
      {{"--", "--help"}, "--help", std::nullopt},
      {{"-"}, "-", std::nullopt},
      {{"--files", "disk.vnk"}, std::nullopt, "disk.vnk"},
      {{"--files=-x.vnk", "a.vnk"}, "a.vnk", "-x.vnk"},
      {{"--files", "--help"}, std::nullopt, "--help"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.arguments));
    const CommandLine command = ParseCommandLine(c.arguments);
    EXPECT_EQ(command.request, CommandLine::Request::Window) << command.error;
    EXPECT_EQ(command.image, c.image);
    EXPECT_EQ(command.filesOf, c.filesOf);
  }
}

class CommandLineTest : public test::WindowTest {
 protected:
  // The main window is shown before each test, so the command line is taken by a window that is
  // already running.
  void SetUp() override {
    WindowTest::SetUp();
    ShowMainWindow();
  }
  // Takes the image of the command line, once the window has run.
  void Take(const std::vector<std::string>& arguments) {
    TakeCommandLine(ParseCommandLine(arguments), *mainWindow);
    // Lets the work TakeCommandLine leaves queued finish before the test looks at the window.
    test::ProcessEvents();
  }

  test::TempDir dir;
};

TEST_F(CommandLineTest, AnImageFileIsListedWithItsDescriptionAsIfItsNameWereEntered) {
  // An image with one entry and the description "Tax disk"; both arguments below must resolve to
  // it.
  test::WriteImage(dir.File("backup.vnk"), {test::ShortEntry("README  TXT")}, "Tax disk");
  // Without a full stop the name gets the extension, as a typed one does.
  for (const std::string& argument : {dir.File("backup.vnk"), dir.File("backup")}) {
    SCOPED_TRACE(argument);
    // Cleared so that each pass checks only its own listing.
    mainWindow->outputArea->clear();
    Take({argument});
    // Both the full name and the name without an extension end as the .vnk name in the box and in
    // imageFileName.
    EXPECT_EQ(mainWindow->fileNameBox->text().toStdString(), dir.File("backup.vnk"));
    EXPECT_EQ(mainWindow->imageFileName, dir.File("backup.vnk"));
    EXPECT_EQ(test::LinesOf(*mainWindow->outputArea),
              (QStringList{"README.TXT", "   ", "  * * * * * * * * * * *", "  Image Description...", "Tax disk"}));
    EXPECT_EQ(mainWindow->imageDescription, "Tax disk");
    // Taking a name enables the From Image command.
    EXPECT_TRUE(mainWindow->fromImageItem->isEnabled());
  }
}

TEST_F(CommandLineTest, AFileThatIsNotAnImageGetsTheBoxATypedNameGets) {
  test::WriteBytes(dir.File("notes.vnk"), test::BytesOf("not an image"));
  // Queues OK as the answer to the message box the bad file brings up.
  dialogs.Answer(core::Button::Ok);
  Take({dir.File("notes.vnk")});
  // Exactly one message, the same one a typed name of such a file gets.
  EXPECT_EQ(dialogs.Texts(), std::vector<std::string>{"This file does not appear to be a correct .VNK file."});
}

}  // namespace
}  // namespace vornak

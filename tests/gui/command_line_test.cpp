// The window program's start: the display it needs, and the one image file
// its command line takes.

#include <map>
#include <sstream>

#include "app/main_window.h"
#include "app/startup.h"
#include "tests/gui/gui_fixtures.h"
#include "tests/support/fixtures.h"

namespace vornak {
namespace {

const std::string kNoDisplay = "no display found; use vnk for the command line";

TEST(Display, OnlyAnEnvironmentThatNamesAUsableDisplayOpensTheWindow) {
  using Environment = std::map<std::string, std::string>;
  struct Case {
    Environment environment;
    bool opens;
  };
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
    EXPECT_EQ(missing, c.opens ? std::nullopt : std::optional<std::string>(kNoDisplay));
  }
}

// The real program, with no display or one that does not answer, says so in
// one line and ends, without Qt's abort.
TEST(Display, WithoutADisplayTheProgramSaysSoInOneLine) {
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
    argv.insert(argv.end(), {VORNAK_PATH, "disk.vnk"});
    const test::CommandResult result = test::Run(argv);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err, c.line);
    EXPECT_EQ(result.out, "");
  }
}

class CommandLineTest : public test::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    ShowMainWindow();
  }
  // What the command line did, once the window has run.
  std::string Take(const std::vector<std::string>& arguments) {
    std::ostringstream errors;
    TakeCommandLine(arguments, *mainWindow, errors);
    test::ProcessEvents();
    return errors.str();
  }

  test::TempDir dir;
};

TEST_F(CommandLineTest, AnImageFileIsListedWithItsDescriptionAsIfItsNameWereEntered) {
  test::WriteImage(dir.File("backup.vnk"), {test::ShortEntry("README  TXT")}, "Tax disk");
  // Without a full stop the name gets the extension, as a typed one does.
  for (const std::string& argument : {dir.File("backup.vnk"), dir.File("backup")}) {
    SCOPED_TRACE(argument);
    mainWindow->outputArea->clear();
    EXPECT_EQ(Take({argument}), "");
    EXPECT_EQ(mainWindow->fileNameBox->text().toStdString(), dir.File("backup.vnk"));
    EXPECT_EQ(mainWindow->imageFileName, dir.File("backup.vnk"));
    EXPECT_EQ(test::LinesOf(*mainWindow->outputArea),
              (QStringList{"README.TXT", "   ", "  * * * * * * * * * * *", "  Image Description...", "Tax disk"}));
    EXPECT_EQ(mainWindow->imageDescription, "Tax disk");
    EXPECT_TRUE(mainWindow->fromImageItem->isEnabled());
  }
}

TEST_F(CommandLineTest, EverythingButOneImageFileIsNamedInOneLineAndIgnored) {
  test::WriteImage(dir.File("first.vnk"), {test::ShortEntry("FIRST   TXT")});
  test::WriteImage(dir.File("second.vnk"), {test::ShortEntry("SECOND  TXT")});
  EXPECT_EQ(Take({"--help", dir.File("first.vnk"), dir.File("second.vnk")}),
            "vornak: ignoring --help " + dir.File("second.vnk") + ": the window takes one image file alone\n");
  EXPECT_EQ(test::LinesOf(*mainWindow->outputArea), QStringList{"FIRST.TXT"});

  // Options alone: the window starts as it does without arguments.
  mainWindow->outputArea->clear();
  EXPECT_EQ(Take({"-x", "--"}), "vornak: ignoring -x --: the window takes one image file alone\n");
  EXPECT_EQ(mainWindow->fileNameBox->text(), dir.File("first.vnk").c_str());
  EXPECT_EQ(test::LinesOf(*mainWindow->outputArea), QStringList());
  EXPECT_EQ(dialogs.asked.size(), 0u);
}

TEST_F(CommandLineTest, AFileThatIsNotAnImageGetsTheBoxATypedNameGets) {
  test::WriteBytes(dir.File("notes.vnk"), test::BytesOf("not an image"));
  dialogs.Answer(core::Button::Ok);
  EXPECT_EQ(Take({dir.File("notes.vnk")}), "");
  EXPECT_EQ(dialogs.Texts(), std::vector<std::string>{"This file does not appear to be a correct .VNK file."});
}

}  // namespace
}  // namespace vornak

// vnk's command line as scripts and fingers expect it of a Linux tool:
// options read the way getopt_long reads them, and nothing erased without
// a yes, typed at a terminal or given as a flag.

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/drives.h"
#include "tests/support/fixtures.h"
#include "tests/support/processes.h"
#include "tests/support/terminal.h"

namespace vornak {
namespace {

using test::Bytes;
using test::CommandResult;

class VnkOptions : public ::testing::Test {
 protected:
  void SetUp() override {
    test::MakeFatDisk(disk, 720, "KEEP ME");
    original = test::ReadBytes(disk);
  }
  // vnk in the test's folder, A: backed by `disk`.
  CommandResult VnkHere(const std::vector<std::string>& arguments, const std::string& typed = "") {
    std::vector<std::string> argv{"env", "-C", dir.path(), VNK_PATH};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return test::Run(argv, typed);
  }
  test::TempDir dir;
  const std::string disk = dir.File("a.img");
  Bytes original;
  test::ScopedEnvironment drive{{{"VORNAK_DRIVE_A", disk}, {"VORNAK_DRIVE_B", std::nullopt}}};
};

TEST_F(VnkOptions, ReadsOptionsAsGetoptDoes) {
  struct Case {
    std::vector<std::string> arguments;
    int exitCode;
    const char* message;  // on stderr
  };
  const Case cases[] = {
      {{"save", "A:", "o.vnk", "-f"}, 2, "vnk save: invalid option -- 'f'"},
      {{"save", "A:", "-x.vnk"}, 2, "vnk save: invalid option -- 'x'"},
      {{"ls", "a.img", "-r"}, 2, "vnk ls: invalid option -- 'r'"},
      {{"ls", "a.img", "--recursive"}, 2, "vnk ls: unrecognized option '--recursive'"},
      {{"format", "--size"}, 2, "vnk format: option '--size' requires an argument"},
      {{"format", "--full=yes"}, 2, "vnk format: option '--full' doesn't allow an argument"},
      // Options may stand anywhere, and "--" ends them.
      {{"ls", "-R", "a.img"}, 0, ""},
      {{"ls", "a.img", "-R"}, 0, ""},
      {{"ls", "--", "-R"}, 1, "-R"},
      {{"save", "A:", "--", "-x.vnk"}, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.arguments));
    const CommandResult result = VnkHere(c.arguments);
    EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
    EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    if (c.exitCode == 2) {
      EXPECT_NE(result.err.find("usage: vnk "), std::string::npos) << result.err;
    }
  }
  // Only the save behind "--" made a file; no option was taken for a name.
  EXPECT_EQ(test::FolderEntries(dir.path()), (std::vector<std::string>{"-x.vnk", "a.img"}));
  EXPECT_EQ(test::ReadBytes(disk), original);
}

TEST_F(VnkOptions, FormatErasesOnlyAfterAYes) {
  struct Case {
    const char* name;
    bool terminal;
    std::vector<std::string> arguments;
    std::string typed;
    int exitCode;
    const char* message;
    bool erased;
  };
  const Case cases[] = {
      {"pipe without a flag", false, {"format"}, "", 2, "--yes confirms", false},
      {"pipe with --yes", false, {"format", "--yes"}, "", 0, "Formatted A:", true},
      {"terminal, no", true, {"format", "A:"}, "n\n", 1, "nothing was changed", false},
      {"terminal, end of input", true, {"format"}, "\x04", 1, "nothing was changed", false},
      {"terminal, unclear then yes", true, {"format"}, "perhaps\nyes\n", 0, "Please answer Yes/No", true},
      {"terminal with -y", true, {"format", "-y"}, "", 0, "Formatted A:", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::WriteBytes(disk, original);
    int exitCode = -1;
    std::string shown;
    if (c.terminal) {
      std::optional<test::TerminalResult> run = test::VnkOnTerminal(c.arguments, c.typed);
      if (!run) GTEST_SKIP() << "no terminal can be made here";
      exitCode = run->exitCode;
      shown = run->received;
      // A question, when there is one, names the drive and its file.
      if (c.typed.empty()) {
        EXPECT_EQ(shown.find("will be erased"), std::string::npos) << shown;
      } else {
        EXPECT_NE(shown.find("Everything on the disk in A: (" + disk + ") will be erased"), std::string::npos)
            << shown;
      }
    } else {
      const CommandResult result = test::Vnk(c.arguments, c.typed);
      exitCode = result.exitCode;
      shown = result.err;
    }
    EXPECT_EQ(exitCode, c.exitCode) << shown;
    EXPECT_NE(shown.find(c.message), std::string::npos) << shown;
    EXPECT_EQ(test::ReadBytes(disk) != original, c.erased);
  }
}

TEST_F(VnkOptions, AFullFormatShowsItsProgressOnATerminalOnly) {
  std::optional<test::TerminalResult> run = test::VnkOnTerminal({"format", "--full", "--yes"});
  if (!run) GTEST_SKIP() << "no terminal can be made here";
  EXPECT_EQ(run->exitCode, 0) << run->received;
  // The last percentage ends its line before the closing message.
  EXPECT_NE(run->received.find("Formatting A: 100%\nFormatted A:"), std::string::npos) << run->received;

  const CommandResult piped = test::Vnk({"format", "--full", "--yes"});
  EXPECT_EQ(piped.exitCode, 0) << piped.err;
  EXPECT_EQ(piped.err.find('%'), std::string::npos) << piped.err;
}

TEST_F(VnkOptions, TheRestoreQuestionTakesYesAndNo) {
  const std::string image = dir.File("disk.vnk");
  ASSERT_EQ(test::Vnk({"save", "A:", image}).exitCode, 0);
  for (const auto& [typed, exitCode] : {std::pair<std::string, int>{"no\n", 1}, {"y\n", 0}}) {
    SCOPED_TRACE(typed);
    std::optional<test::TerminalResult> run = test::VnkOnTerminal({"restore", "A:", image}, typed);
    if (!run) GTEST_SKIP() << "no terminal can be made here";
    EXPECT_EQ(run->exitCode, exitCode) << run->received;
    EXPECT_EQ(run->received.find("[OK/Cancel]", run->received.find("[OK/Cancel]") + 1), std::string::npos)
        << "asked twice:\n" << run->received;
  }
}

TEST(VnkHelp, HelpHelpSaysWhatHelpDoes) {
  const CommandResult help = test::Vnk({"help", "help"});
  EXPECT_EQ(help.exitCode, 0) << help.err;
  EXPECT_NE(help.out.find("usage: vnk help [COMMAND]"), std::string::npos) << help.out;
}

}  // namespace
}  // namespace vornak

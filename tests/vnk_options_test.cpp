// vnk's command line as scripts and fingers expect it of a Linux tool:
// options read the way getopt_long reads them, and nothing erased without
// a yes, typed at a terminal or given as a flag.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "tests/support/drives.h"
#include "tests/support/fixtures.h"
#include "tests/support/processes.h"
#include "tests/support/terminal.h"

namespace vornak {
namespace {

using test::Bytes;
using test::CommandResult;

// Each test gets a fresh 720 KB FAT disk labelled KEEP ME behind A:, plus a copy of its original
// bytes, so the test can prove the disk was not erased.
class VnkOptions : public ::testing::Test {
 protected:
  void SetUp() override {
    test::MakeFatDisk(disk, 720, "KEEP ME");
    original = test::ReadBytes(disk);
  }
  // vnk in the test's folder, A: backed by `disk`.
  CommandResult VnkHere(const std::vector<std::string>& arguments, const std::string& typed = "") {
    // env -C runs vnk with the temporary folder as its working directory, so relative names such
    // as a.img and o.vnk resolve there.
    std::vector<std::string> argv{"env", "-C", dir.path(), VNK_PATH};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return test::Run(argv, typed);
  }
  test::TempDir dir;
  const std::string disk = dir.File("a.img");
  Bytes original;
  // Members are built in declaration order, so `disk` already holds its path when drive sets A: to
  // it.
  test::ScopedEnvironment drive{{{"VORNAK_DRIVE_A", disk}, {"VORNAK_DRIVE_B", std::nullopt}}};
};

TEST_F(VnkOptions, ReadsOptionsAsGetoptDoes) {
  struct Case {
    std::vector<std::string> arguments;
    int exitCode;
    const char* message;  // on stderr
  };
  // Error texts follow getopt_long's wording, and status 2 means a usage error. "ls -- -R" treats
  // -R as a file name that does not exist, so it exits 1 with that name in its message.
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
    // An empty expected message is found at position 0, so cases with "" check only the status.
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
  // Without a terminal, format refuses with status 2 unless --yes is given. On a terminal, "n" or
  // end of input cancels with status 1, an unclear answer is asked again, and -y skips the
  // question.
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
    // The disk is restored before each case, since earlier cases erase it.
    test::WriteBytes(disk, original);
    int exitCode = -1;
    std::string shown;
    if (c.terminal) {
      std::optional<test::TerminalResult> run = test::VnkOnTerminal(c.arguments, c.typed);
      // GTEST_SKIP returns from the whole test body, so any cases after this one are skipped too.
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
      // In a pipe the message is read from stderr; on a terminal it is everything the terminal
      // received.
      const CommandResult result = test::Vnk(c.arguments, c.typed);
      exitCode = result.exitCode;
      shown = result.err;
    }
    EXPECT_EQ(exitCode, c.exitCode) << shown;
    EXPECT_NE(shown.find(c.message), std::string::npos) << shown;
    // Compares the disk with its saved bytes; any difference counts as erased.
    EXPECT_EQ(test::ReadBytes(disk) != original, c.erased);
  }
}

TEST_F(VnkOptions, AFullFormatShowsItsProgressOnATerminalOnly) {
  std::optional<test::TerminalResult> run = test::VnkOnTerminal({"format", "--full", "--yes"});
  if (!run) GTEST_SKIP() << "no terminal can be made here";
  EXPECT_EQ(run->exitCode, 0) << run->received;
  // The last percentage ends its line before the closing message.
  EXPECT_NE(run->received.find("Formatting A: 100%\nFormatted A:"), std::string::npos) << run->received;

  // Piped, the same full format must show no percentage at all: stderr must hold no '%'.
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
    // Searches again just after the first [OK/Cancel], so finding a second one means the question
    // was asked twice in the same run.
    EXPECT_EQ(run->received.find("[OK/Cancel]", run->received.find("[OK/Cancel]") + 1), std::string::npos)
        << "asked twice:\n" << run->received;
  }
}

// Before each case the output file is overwritten with "precious", so a replacement shows. In a
// pipe without --force or -f the command must refuse with status 2 and point to --force.
TEST_F(VnkOptions, ImportAndExportReplaceAFileOnlyAfterAYes) {
  const std::string image = dir.File("disk.vnk"), raw = dir.File("disk.img");
  ASSERT_EQ(test::Vnk({"import", disk, image}).exitCode, 0);
  ASSERT_EQ(test::Vnk({"export", image, raw}).exitCode, 0);
  const Bytes imageBytes = test::ReadBytes(image), rawBytes = test::ReadBytes(raw);
  const Bytes kept = test::BytesOf("precious");
  struct Case {
    std::vector<std::string> arguments;
    std::string output;
    std::optional<std::string> typed;  // at a terminal; nothing: in a pipe
    int exitCode;
    bool replaced;
  };
  const Case cases[] = {
      {{"import", raw, image}, image, std::nullopt, 2, false},
      {{"export", image, raw}, raw, std::nullopt, 2, false},
      {{"import", raw, image, "--force"}, image, std::nullopt, 0, true},
      {{"export", image, raw, "-f"}, raw, std::nullopt, 0, true},
      {{"import", raw, image}, image, "n\n", 1, false},
      {{"export", image, raw}, raw, "yes\n", 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.arguments) + (c.typed ? " typed " + *c.typed : " in a pipe"));
    // Both inputs are rewritten first, because a case that replaces a file changes one of them.
    test::WriteBytes(image, imageBytes);
    test::WriteBytes(raw, rawBytes);
    test::WriteBytes(c.output, kept);
    int exitCode = -1;
    if (c.typed) {
      std::optional<test::TerminalResult> run = test::VnkOnTerminal(c.arguments, *c.typed);
      if (!run) GTEST_SKIP() << "no terminal can be made here";
      exitCode = run->exitCode;
      EXPECT_NE(run->received.find("\"" + c.output + "\" exists and would be replaced. Replace it?"),
                std::string::npos)
          << run->received;
    } else {
      const CommandResult result = test::Vnk(c.arguments);
      exitCode = result.exitCode;
      if (c.exitCode == 2) {
        EXPECT_NE(result.err.find("--force confirms"), std::string::npos) << result.err;
      }
    }
    EXPECT_EQ(exitCode, c.exitCode);
    EXPECT_EQ(test::ReadBytes(c.output) != kept, c.replaced);
  }
}

TEST_F(VnkOptions, ADashIsStandardInputOrOutput) {
  const std::string image = dir.File("disk.vnk");
  ASSERT_EQ(test::Vnk({"import", disk, image}).exitCode, 0);
  // The first 64 characters of sha256sum's line: the hex SHA-256 of the disk that every script
  // below must reproduce.
  const std::string sum = test::Run({"sha256sum", disk}).out.substr(0, 64);
  const std::string vnk = VNK_PATH;
  struct Case {
    const char* name;
    std::string script;  // its output: the disk's SHA-256
  };
  const Case cases[] = {
      {"export to -", vnk + " export " + image + " - | sha256sum"},
      {"export to /dev/stdout", vnk + " export " + image + " /dev/stdout | sha256sum"},
      {"import from - to -", vnk + " import - - < " + disk + " > " + dir.File("piped.vnk") + " && " + vnk +
                                 " export " + dir.File("piped.vnk") + " - | sha256sum"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // pipefail makes a failing vnk fail the whole pipeline, instead of hiding behind sha256sum's
    // status.
    const CommandResult result = test::Run({"bash", "-o", "pipefail", "-c", c.script});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    // sha256sum reading stdin prints the hash, two spaces and a dash.
    EXPECT_NE(result.out.find(sum + "  -"), std::string::npos) << result.out << result.err;
  }
  // No file is made under the name "-".
  EXPECT_FALSE(std::filesystem::exists(dir.File("-")));
  // An image goes into a pipe or a file, never onto a terminal.
  std::optional<test::TerminalResult> shown = test::VnkOnTerminal({"export", image, "-"});
  if (!shown) GTEST_SKIP() << "no terminal can be made here";
  // Exporting to - while stdout is a terminal is a usage error, status 2, and the message says
  // stdout is a terminal.
  EXPECT_EQ(shown->exitCode, 2) << shown->received;
  EXPECT_NE(shown->received.find("stdout is a terminal"), std::string::npos) << shown->received;
}

// "help help" must print the help command's own usage line and exit 0.
TEST(VnkHelp, HelpHelpSaysWhatHelpDoes) {
  const CommandResult help = test::Vnk({"help", "help"});
  EXPECT_EQ(help.exitCode, 0) << help.err;
  EXPECT_NE(help.out.find("usage: vnk help [COMMAND]"), std::string::npos) << help.out;
}

}  // namespace
}  // namespace vornak

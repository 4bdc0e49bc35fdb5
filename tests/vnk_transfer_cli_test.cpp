// vnk save, restore and verify as a command-line user meets them: outputs
// refused before the disk is read, Ctrl-C, the progress line on a terminal,
// and what goes to stdout.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/support/drives.h"
#include "tests/support/fixtures.h"
#include "tests/support/terminal.h"

namespace vornak {
namespace {

using test::Vnk;

class VnkTransferCli : public ::testing::Test {
 protected:
  void SetUp() override { test::MakeFatDisk(a, 720, "LETTERS"); }

  // Every read of drive A:'s file is logged in `readLog`.
  test::ScopedEnvironment LoggingReads() const {
    return test::ScopedEnvironment{{{"LD_PRELOAD", EIO_SHIM_PATH},
                                    {"VORNAK_TEST_EIO_FILE", a},
                                    {"VORNAK_TEST_EIO_READ_LOG", readLog},
                                    {"ASAN_OPTIONS", "verify_asan_link_order=0"}}};
  }
  std::string Reads() const {
    std::ifstream in(readLog);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  test::TempDir dir;
  const std::string a = dir.File("a.img"), readLog = dir.File("reads.log");
  test::ScopedEnvironment drives{{{"VORNAK_DRIVE_A", a}, {"VORNAK_DRIVE_B", std::nullopt}}};
};

TEST_F(VnkTransferCli, SaveRefusesAnOutputItCannotWriteBeforeReadingTheDisk) {
  const std::string kept = dir.File("kept.vnk"), keptMap = dir.File("kept.map");
  test::WriteBytes(kept, test::BytesOf("an older image"));
  test::WriteBytes(keptMap, test::BytesOf("an older map"));
  std::filesystem::create_directory(dir.File("folder.vnk"));
  const std::string nodir = dir.File("nodir");
  struct Case {
    std::vector<std::string> words;
    int exitCode;
    std::string message;
  };
  const Case cases[] = {
      {{nodir + "/x.vnk"}, 1, "vnk save: cannot write " + nodir + "/x.vnk: its folder " + nodir + ": No such file or directory"},
      {{dir.File("x.vnk"), "--map", nodir + "/x.map"}, 1, "cannot write " + nodir + "/x.map: its folder"},
      {{kept + "/x.vnk"}, 1, "cannot write " + kept + "/x.vnk: " + kept + " is not a folder"},
      {{dir.File("folder.vnk"), "--force"}, 1, "cannot write " + dir.File("folder.vnk") + ": it is a folder"},
      {{kept}, 2, "\"" + kept + "\" exists and would be replaced: --force confirms"},
      {{dir.File("x.vnk"), "--map", keptMap}, 2, "\"" + keptMap + "\" exists and would be replaced: --force confirms"},
  };
  for (const Case& c : cases) {
    ::unlink(readLog.c_str());
    std::vector<std::string> words{"save", "A:"};
    words.insert(words.end(), c.words.begin(), c.words.end());
    SCOPED_TRACE(c.message);
    test::CommandResult saved;
    {
      auto logged = LoggingReads();
      saved = Vnk(words);
    }
    EXPECT_EQ(saved.exitCode, c.exitCode) << saved.err;
    EXPECT_NE(saved.err.find(c.message), std::string::npos) << saved.err;
    EXPECT_TRUE(Reads().empty()) << "the disk was read";
    EXPECT_FALSE(std::filesystem::exists(dir.File("x.vnk")));
    EXPECT_EQ(test::ReadBytes(kept), test::BytesOf("an older image"));
    EXPECT_EQ(test::ReadBytes(keptMap), test::BytesOf("an older map"));
  }
  // The log does see the reads of a save that goes ahead.
  {
    auto logged = LoggingReads();
    test::CommandResult saved = Vnk({"save", kept, "--force"});
    EXPECT_EQ(saved.exitCode, 0) << saved.err;
  }
  EXPECT_NE(Reads(), "");
}

TEST_F(VnkTransferCli, SaveRefusesAFolderItMayNotWriteInBeforeReadingTheDisk) {
  const std::string locked = dir.File("locked");
  std::filesystem::create_directory(locked);
  ::chmod(locked.c_str(), 0555);
  if (::access(locked.c_str(), W_OK) == 0) {
    ::chmod(locked.c_str(), 0755);
    GTEST_SKIP() << "this user may write in a folder of mode 0555 (root)";
  }
  test::CommandResult saved;
  {
    auto logged = LoggingReads();
    saved = Vnk({"save", locked + "/x.vnk"});
  }
  ::chmod(locked.c_str(), 0755);
  EXPECT_EQ(saved.exitCode, 1) << saved.err;
  EXPECT_EQ(saved.err, "vnk save: cannot write " + locked + "/x.vnk: its folder " + locked + ": Permission denied\n");
  EXPECT_TRUE(Reads().empty()) << "the disk was read";
}

TEST_F(VnkTransferCli, SaveAsksOnATerminalBeforeReplacingAndReadsNothingOnNo) {
  const std::string kept = dir.File("kept.vnk");
  for (const auto& [typed, exitCode] : {std::pair<std::string, int>{"n\n", 1}, {"y\n", 0}}) {
    SCOPED_TRACE(typed);
    test::WriteBytes(kept, test::BytesOf("an older image"));
    ::unlink(readLog.c_str());
    std::optional<test::TerminalResult> run;
    {
      auto logged = LoggingReads();
      run = test::VnkOnTerminal({"save", kept}, typed);
    }
    if (!run) GTEST_SKIP() << "no terminal can be made here";
    EXPECT_EQ(run->exitCode, exitCode) << run->received;
    EXPECT_NE(run->received.find("\"" + kept + "\" exists and would be replaced. Replace it?"), std::string::npos)
        << run->received;
    EXPECT_EQ(Reads().empty(), exitCode != 0) << run->received;
    EXPECT_EQ(test::ReadBytes(kept) == test::BytesOf("an older image"), exitCode != 0);
  }
}

}  // namespace
}  // namespace vornak

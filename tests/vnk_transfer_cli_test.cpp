// vnk save, restore and verify as a command-line user meets them: outputs
// refused before the disk is read, Ctrl-C, the progress line on a terminal,
// and what goes to stdout.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "image/checksums.h"
#include "tests/support/drives.h"
#include "tests/support/fixtures.h"
#include "tests/support/terminal.h"

namespace vornak {
namespace {

using test::Vnk;

// Each test gets its own temporary folder with a 720 KB FAT disk labelled LETTERS as drive A:,
// which is the 1440 sectors of 512 bytes that later messages count, while VORNAK_DRIVE_B is given
// std::nullopt until a test sets it.
class VnkTransferCli : public ::testing::Test {
 protected:
  // SetUp runs after the members below are built, so `a` already names a file inside `dir`.
  void SetUp() override { test::MakeFatDisk(a, 720, "LETTERS"); }

  // Every read of drive A:'s file is logged in `readLog`.
  test::ScopedEnvironment LoggingReads() const {
    // The shim is preloaded only while the returned ScopedEnvironment lives, which is why tests
    // hold it in a block around the one Vnk call. verify_asan_link_order=0 keeps AddressSanitizer
    // builds from refusing to start when another library is preloaded ahead of its runtime.
    return test::ScopedEnvironment{{{"LD_PRELOAD", EIO_SHIM_PATH},
                                    {"VORNAK_TEST_EIO_FILE", a},
                                    {"VORNAK_TEST_EIO_READ_LOG", readLog},
                                    {"ASAN_OPTIONS", "verify_asan_link_order=0"}}};
  }
  // A log that was never created reads as an empty string, which the tests take to mean no read of
  // drive A: happened.
  std::string Reads() const {
    std::ifstream in(readLog);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // Order matters: `dir` is declared first so `a` and `readLog` can use dir.File, and `drives`
  // comes after `a` so it can point drive A: at it.
  test::TempDir dir;
  const std::string a = dir.File("a.img"), readLog = dir.File("reads.log");
  test::ScopedEnvironment drives{{{"VORNAK_DRIVE_A", a}, {"VORNAK_DRIVE_B", std::nullopt}}};
};

// Every refusal must come before the disk is read and must leave both older files untouched; a
// read would mean the user waits through a whole disk only to be told the output was never
// possible.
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
  // Exit code 1 is for outputs that cannot be written at all; 2 is for an existing file that only
  // needs --force, so the same words with --force would go ahead.
  const Case cases[] = {
      {{nodir + "/x.vnk"}, 1, "vnk save: cannot write " + nodir + "/x.vnk: its folder " + nodir + ": No such file or directory"},
      {{dir.File("x.vnk"), "--map", nodir + "/x.map"}, 1, "cannot write " + nodir + "/x.map: its folder"},
      {{kept + "/x.vnk"}, 1, "cannot write " + kept + "/x.vnk: " + kept + " is not a folder"},
      {{dir.File("folder.vnk"), "--force"}, 1, "cannot write " + dir.File("folder.vnk") + ": it is a folder"},
      {{kept}, 2, "\"" + kept + "\" exists and would be replaced: --force confirms"},
      {{dir.File("x.vnk"), "--map", keptMap}, 2, "\"" + keptMap + "\" exists and would be replaced: --force confirms"},
  };
  // The log is removed before each case so reads from an earlier case cannot fail a later one.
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
    // x.vnk must not appear even as a partial file, whichever output the case refused.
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
  // The superuser writes into a mode 0555 folder regardless, so the refusal can only be tested
  // where access() says no; the mode goes back to 0755 before skipping or asserting.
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
  // "n" must exit 1 with no reads and the old bytes kept; "y" must exit 0, read the disk and
  // replace the file.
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

// Ctrl-C at a terminal signals the whole foreground group: the shell running a
// loop over disks and the vnk in it. The shell stops the loop only when vnk
// itself ended by the signal.
TEST_F(VnkTransferCli, CtrlCInASaveStopsTheShellLoopAroundIt) {
  // setsid gives the shell its own process group, so the signal reaches bash and vnk but not the
  // test runner.
  if (test::Run({"sh", "-c", "command -v setsid && command -v bash"}).exitCode != 0) {
    GTEST_SKIP() << "no setsid or bash to run the loop in a group of its own";
  }
  test::WriteBytes(dir.File("disk1.vnk"), test::BytesOf("an older image"));
  // Slowed reads keep the first save running when the signal arrives a second later.
  test::ScopedEnvironment slow{{{"LD_PRELOAD", EIO_SHIM_PATH},
                                {"VORNAK_TEST_EIO_FILE", a},
                                {"VORNAK_TEST_SLOW_READS", "4000"},
                                {"ASAN_OPTIONS", "verify_asan_link_order=0"}}};
  // `kill -INT 0` signals the whole process group, as Ctrl-C at a terminal does; the loop would
  // save disk1 and then disk2.
  const std::string loop = "(sleep 1; kill -INT 0) & for d in 1 2; do " + std::string(VNK_PATH) + " save --force " +
                           dir.path() + "/disk$d.vnk; echo \"after $d: $?\"; done";
  test::CommandResult run = test::Run({"setsid", "-w", "bash", "-c", loop});
  // No "after" line means bash left the loop as soon as the first vnk ended, so disk2.vnk is never
  // started.
  EXPECT_EQ(run.out, "") << "the loop went on";
  EXPECT_NE(run.err.find("vnk save: interrupted: no image was written; " + dir.File("disk1.vnk") + " is as it was\n"),
            std::string::npos)
      << run.err;
  EXPECT_EQ(test::ReadBytes(dir.File("disk1.vnk")), test::BytesOf("an older image"));
  EXPECT_FALSE(std::filesystem::exists(dir.File("disk2.vnk")));
}

TEST_F(VnkTransferCli, CtrlCInARestoreSaysHowManySectorsTheDiskNowHoldsOfTheImage) {
  const std::string image = dir.File("letters.vnk");
  ASSERT_EQ(Vnk({"save", image}).exitCode, 0);
  std::filesystem::create_directory(dir.File("slow"));
  const std::string b = dir.File("slow/b.img");
  test::MakeFatDisk(b, 720, "OTHER");
  // 400000 random bytes make most sectors of B: differ from the saved image, so the split checked
  // below shows which sectors were written.
  test::PutFile(b, "::OTHER.TXT", test::RandomBytes(400000, 5));
  const test::Bytes before = test::ReadBytes(b), saved = test::ReadBytes(a);
  ASSERT_NE(before, saved);
  // Only files in the slow folder get slowed writes, so reading the image stays quick and only the
  // write to B: is still going when the signal comes.
  test::ScopedEnvironment slow{{{"VORNAK_DRIVE_B", b},
                                {"LD_PRELOAD", FILE_CALLS_SHIM_PATH},
                                {"VORNAK_TEST_SLOW_FOLDER", dir.File("slow")},
                                {"VORNAK_TEST_SLOW_WRITES", "150000"},
                                {"ASAN_OPTIONS", "verify_asan_link_order=0"}}};
  // `$!` is the background vnk; `wait $!` returns its status, 128 + SIGINT (2) = 130 when it ended
  // by the signal.
  test::CommandResult run = test::Run(
      {"sh", "-c", std::string(VNK_PATH) + " restore --yes B: " + image + " & sleep 1; kill -INT $!; wait $!"});
  EXPECT_EQ(run.exitCode, 128 + SIGINT) << run.err;
  // "vnk restore: interrupted: N of 1440 sectors were written, ...": N.
  const std::string err = run.err;
  const std::string head = "vnk restore: interrupted: ";
  const std::string tail = " of 1440 sectors were written, and the disk in B: now holds a mix of " + image +
                           " and what it held before\n";
  const std::size_t at = err.find(head);
  ASSERT_NE(at, std::string::npos) << err;
  const std::size_t end = err.find(tail, at);
  ASSERT_NE(end, std::string::npos) << err;
  // The text between the fixed head and tail must be a plain decimal count.
  const std::string number = err.substr(at + head.size(), end - at - head.size());
  ASSERT_TRUE(!number.empty() && std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; }))
      << err;
  const std::size_t sectors = std::stoul(number);
  ASSERT_GT(sectors, 0u);
  ASSERT_LT(sectors, 1440u);
  const test::Bytes after = test::ReadBytes(b);
  // For N = 300 the first 153600 bytes of B: must equal the saved disk and the rest must be what
  // B: held before.
  const std::size_t split = sectors * 512;
  EXPECT_TRUE(std::equal(after.begin(), after.begin() + split, saved.begin())) << "the sectors said to be written";
  EXPECT_TRUE(std::equal(after.begin() + split, after.end(), before.begin() + split)) << "the sectors said to be kept";
}

// The last drawing of the progress line that `message` follows on the
// terminal (which shows the redraws one after the other, as the carriage
// returns are dropped), or nothing when no line ends right before it.
std::string LastProgressBefore(const std::string& shown, const std::string& message) {
  // The terminal shows every redraw one after another, so the last drawing is the text from the
  // last '[' up to the newline before `message`.
  const std::size_t end = shown.find("\n" + message);
  if (end == std::string::npos) return "";
  const std::size_t start = shown.rfind('[', end);
  const std::size_t lineStart = shown.rfind('\n', end - 1);
  // A '[' before the start of that line belongs to an earlier line, so no progress line ended
  // right before the message.
  if (start == std::string::npos || (lineStart != std::string::npos && start < lineStart)) return "";
  return shown.substr(start, end - start);
}

TEST_F(VnkTransferCli, ProgressOnATerminalEndsAtItsWholeWithRateAndPassAndNothingInAPipe) {
  const std::string image = dir.File("letters.vnk"), b = dir.File("b.img");
  test::MakeFatDisk(b, 720);
  test::ScopedEnvironment driveB{{{"VORNAK_DRIVE_B", b}}};
  ASSERT_EQ(Vnk({"save", image}).exitCode, 0);
  // Sector 17 never reads, so that every further pass has it to try.
  test::ScopedEnvironment failing{{{"LD_PRELOAD", EIO_SHIM_PATH},
                                   {"VORNAK_TEST_EIO_FILE", a},
                                   {"VORNAK_TEST_EIO_SECTORS", "17"},
                                   {"ASAN_OPTIONS", "verify_asan_link_order=0"}}};
  struct Case {
    std::vector<std::string> words;
    std::string after;  // the message on the line after the progress line
  };
  // Each case checks the last progress drawing before its closing message, which must show 100%, a
  // rate and the time left.
  const Case cases[] = {
      {{"save", dir.File("again.vnk"), "--retries", "2"}, "Source contained 1 bad sector"},
      {{"restore", "--yes", "B:", image}, "Restored " + image + " to B:\n"},
      {{"verify", "B:", image}, "All 1440 sectors of B: match " + image + "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words[0]);
    std::optional<test::TerminalResult> run = test::VnkOnTerminal(c.words);
    if (!run) GTEST_SKIP() << "no terminal can be made here";
    const std::string last = LastProgressBefore(run->received, c.after);
    EXPECT_NE(last.find("] 100%"), std::string::npos) << run->received;
    EXPECT_NE(last.find(" KB/s "), std::string::npos) << run->received;
    EXPECT_NE(last.find(" left"), std::string::npos) << run->received;
    test::CommandResult piped = Vnk(c.words);
    // Into a pipe, stderr must carry neither carriage returns nor percent signs, that is, no
    // progress line at all.
    EXPECT_EQ(piped.err.find_first_of("\r%"), std::string::npos) << piped.err;
  }
  // --retries 2 gives three passes over the bad sector, shown as 1/3, 2/3 and 3/3.
  std::optional<test::TerminalResult> saved =
      test::VnkOnTerminal({"save", dir.File("third.vnk"), "--retries", "2"});
  // A terminal could be made in the loop above, so failing to make one here is an error rather
  // than a skip.
  ASSERT_TRUE(saved);
  for (const char* pass : {"pass 1/3", "pass 2/3", "pass 3/3"}) {
    EXPECT_NE(saved->received.find(pass), std::string::npos) << pass << "\n" << saved->received;
  }
}

TEST_F(VnkTransferCli, SaveGivesItsChecksumOnStdoutAndNamesTheSectorsAResumeRecovered) {
  const std::string image = dir.File("letters.vnk"), map = dir.File("letters.map");
  test::CommandResult saved;
  {
    test::ScopedEnvironment failing{{{"LD_PRELOAD", EIO_SHIM_PATH},
                                     {"VORNAK_TEST_EIO_FILE", a},
                                     {"VORNAK_TEST_EIO_SECTORS", "17"},
                                     {"ASAN_OPTIONS", "verify_asan_link_order=0"}}};
    saved = Vnk({"save", image, "--map", map});
  }
  // The saved image holds zeros where the unreadable sector was: bytes 8704 to 9215.
  test::Bytes withoutSector17 = test::ReadBytes(a);
  std::fill_n(withoutSector17.begin() + 17 * 512, 512, 0);
  // Exit code 3 marks a save that finished with bad sectors.
  EXPECT_EQ(saved.exitCode, 3) << saved.err;
  EXPECT_EQ(saved.out, Sha256Of(withoutSector17) + "\n");
  EXPECT_NE(saved.err.find("\nSource contained 1 bad sector.\n"), std::string::npos) << saved.err;
  // stdout carries only the bare checksum, so a script can take it as is.
  EXPECT_EQ(saved.err.find("SHA-256"), std::string::npos) << "the checksum is data: " << saved.err;

  // Without the shim sector 17 now reads, so the resume fills it in and the checksum becomes that
  // of the whole disk.
  test::CommandResult resumed = Vnk({"save", image, "--map", map, "--resume"});
  EXPECT_EQ(resumed.exitCode, 0) << resumed.err;
  EXPECT_NE(resumed.err.find("Recovered sectors: 17\n"), std::string::npos) << resumed.err;
  EXPECT_EQ(resumed.out, Sha256Of(test::ReadBytes(a)) + "\n");
}

// verify --json, read back by Python's own JSON parser.
TEST_F(VnkTransferCli, VerifyJsonIsOneObjectWithStableKeys) {
  if (test::Run({"python3", "-c", "import json"}).exitCode != 0) GTEST_SKIP() << "no python3 to parse the JSON";
  // The quote and backslash in the file name check that the image path is escaped in the JSON.
  const std::string image = dir.File("le \"tt\\ers.vnk");
  ASSERT_EQ(Vnk({"save", image}).exitCode, 0);
  // The first 64 characters of a save's stdout are the hex SHA-256 of the disk before the change
  // below.
  const std::string sha256 = Vnk({"save", dir.File("again.vnk")}).out.substr(0, 64);
  test::Bytes changed = test::ReadBytes(a);
  // One byte in sector 9 and the last sector, 1439, change, so a comparison with the image lists
  // exactly [9, 1439].
  changed[9 * 512 + 3] ^= 0xFF;
  changed[1439 * 512] ^= 0x01;
  test::WriteBytes(a, changed);
  // The printed sorted keys show which keys each mode emits; the last value is True when the
  // disk's hash equals the expected one.
  const std::string read =
      "import json, sys\n"
      "d = json.load(sys.stdin)\n"
      "print(sorted(d), d.get('image'), d['drive'], d['sector_count'], d['matches'], d.get('differing'),"
      " d['unreadable'], d.get('sha256') == d.get('expected_sha256'))\n";
  struct Case {
    std::vector<std::string> words;
    int exitCode;
    std::string parsed;
  };
  // Against an image the object has `differing` and `image`; against a checksum it has `sha256`
  // and `expected_sha256` instead, matching only for the hash of the changed disk, which exits 0.
  const Case cases[] = {
      {{"verify", image, "--json"}, 1,
       "['differing', 'drive', 'image', 'matches', 'sector_count', 'unreadable'] " + image +
           " A: 1440 False [9, 1439] [] True\n"},
      {{"verify", "--json", "--sha256", sha256}, 1,
       "['drive', 'expected_sha256', 'matches', 'sector_count', 'sha256', 'unreadable'] None A: 1440 False None [] "
       "False\n"},
      {{"verify", "--json", "--sha256", Sha256Of(changed)}, 0,
       "['drive', 'expected_sha256', 'matches', 'sector_count', 'sha256', 'unreadable'] None A: 1440 True None [] "
       "True\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words[1] + " " + c.words[2]);
    test::CommandResult verified = Vnk(c.words);
    EXPECT_EQ(verified.exitCode, c.exitCode) << verified.err;
    test::CommandResult parsed = test::Run({"python3", "-c", read}, verified.out);
    EXPECT_EQ(parsed.exitCode, 0) << parsed.err << verified.out;
    EXPECT_EQ(parsed.out, c.parsed) << verified.out;
  }
}

TEST_F(VnkTransferCli, RestoreAndVerifySayWhatIsWrongWithTheImageInTheirOwnWords) {
  const std::string raw = dir.File("raw.img"), missing = dir.File("missing.vnk");
  // A plain copy of drive A: is a raw floppy image, not a Vornak image.
  test::WriteBytes(raw, test::ReadBytes(a));
  for (const char* command : {"restore", "verify"}) {
    SCOPED_TRACE(command);
    const std::string prefix = "vnk " + std::string(command) + ": ";
    for (const auto& [image, message] :
         {std::pair{raw, prefix + "\"" + raw +
                             "\" is no Vornak image: its header or its sectors are not those of one; a raw floppy "
                             "image becomes one with: vnk import " + raw + " NEW.vnk\n"},
          std::pair{missing, prefix + "Cannot open \"" + missing + "\": No such file or directory\n"}}) {
      std::vector<std::string> words{command, image};
      // --yes keeps restore from asking, so the run reaches the check of the image.
      if (std::string(command) == "restore") words.push_back("--yes");
      test::CommandResult run = Vnk(words);
      EXPECT_EQ(run.exitCode, 1);
      EXPECT_EQ(run.err, message);
    }
  }
}

}  // namespace
}  // namespace vornak

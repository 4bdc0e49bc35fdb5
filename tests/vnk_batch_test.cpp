// vnk save --batch as a person at the drive meets it: a disk changed at each
// prompt, answers typed on stdin, numbered images and their log.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "image/checksums.h"
#include "tests/support/drives.h"
#include "tests/support/fixtures.h"
#include "tests/support/processes.h"

namespace vornak {
namespace {

// vnk run with stdin a pipe this test types into, and stderr read as it
// comes, so that the disk in the drive can be changed when vnk asks for it.
class Conversation {
 public:
  // The child gets stdin from one pipe and stderr into another, while stdout goes to a file. The
  // parent then has only stderr to drain, and a long stdout can never block vnk. If a pipe cannot
  // be made, the object keeps no child and both descriptors stay at -1.
  explicit Conversation(const std::vector<std::string>& arguments) {
    int in[2], err[2];
    if (::pipe(in) != 0 || ::pipe(err) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(in[0], STDIN_FILENO);
      ::dup2(err[1], STDERR_FILENO);
      // outFile_ is already set when the body runs: outputs_ is declared before outFile_, so the
      // temporary folder exists before its file name is taken.
      const int out = ::open(outFile_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ::dup2(out, STDOUT_FILENO);
      ::close(in[1]);
      ::close(err[0]);
      // argv[0] is VNK_PATH and the test's arguments follow it. The pointers from word.data() stay
      // valid because words lives until execv replaces the process.
      std::vector<std::string> words{VNK_PATH};
      words.insert(words.end(), arguments.begin(), arguments.end());
      std::vector<char*> argv;
      for (std::string& word : words) argv.push_back(word.data());
      argv.push_back(nullptr);
      ::execv(VNK_PATH, argv.data());
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(err[1]);
    // The parent closes the child's pipe ends first. If err[1] stayed open here, read on errors_
    // would never return 0 after vnk exits, and WaitFor would wait out its 30 seconds.
    input_ = in[1];
    errors_ = err[0];
  }
  // A child that Wait never reaped, for example after a failed ASSERT, is killed and reaped so
  // that no vnk outlives the test.
  ~Conversation() {
    if (pid_ > 0 && !ended_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (input_ >= 0) ::close(input_);
    if (errors_ >= 0) ::close(errors_);
  }

  // Reads stderr until `text` has appeared `times` times in all; false when
  // vnk ends or 30 seconds pass first.
  bool WaitFor(const std::string& text, int times = 1) {
    // Count scans all of err_ each time, so a text split across two reads still counts. `times`
    // also counts over everything read so far, so the second prompt needs times = 2.
    while (Count(text) < times) {
      pollfd ready{errors_, POLLIN, 0};
      // A timeout or a poll error sets stuck_, and Wait then kills vnk instead of blocking in
      // waitpid.
      if (::poll(&ready, 1, 30000) <= 0) {
        stuck_ = true;
        return false;
      }
      char buffer[4096];
      const ssize_t got = ::read(errors_, buffer, sizeof buffer);
      // got == 0 means every write end of stderr is closed, usually because vnk ended. This
      // returns false without setting stuck_.
      if (got <= 0) return false;
      err_.append(buffer, static_cast<std::size_t>(got));
    }
    return true;
  }
  // ASSERT_EQ inside this void helper returns only from Type, not from the test that called it.
  void Type(const std::string& text) { ASSERT_EQ(::write(input_, text.data(), text.size()), ssize_t(text.size())); }
  // Closing the write end gives vnk end of file on stdin. The first test relies on this to end the
  // batch at its last prompt.
  void EndInput() {
    ::close(input_);
    input_ = -1;
  }
  void Signal(int signal) { ::kill(pid_, signal); }

  // Stdin is closed first, so a vnk waiting at a prompt can end. Then stderr is drained to end of
  // file by waiting for a text vnk never prints.
  test::CommandResult Wait() {
    if (input_ >= 0) EndInput();
    WaitFor("\x01never\x01");  // the rest of stderr
    if (stuck_) ADD_FAILURE() << "vnk did not end: " << err_;
    if (stuck_) ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    ended_ = true;
    test::CommandResult result;
    // A normal exit gives its status. A signal gives 128 plus the signal number, as shells report
    // it: SIGINT (2) gives 130, which the Ctrl-C tests expect.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    // Stdout is read from its file only after waitpid, so it holds everything vnk wrote.
    std::ifstream out(outFile_);
    std::stringstream text;
    text << out.rdbuf();
    result.out = text.str();
    result.err = err_;
    return result;
  }
  const std::string& err() const { return err_; }

 private:
  // The search resumes one byte after each match, so overlapping matches count: "aa" in "aaa"
  // counts twice.
  int Count(const std::string& text) const {
    int count = 0;
    for (std::size_t at = err_.find(text); at != std::string::npos; at = err_.find(text, at + 1)) ++count;
    return count;
  }

  test::TempDir outputs_;
  const std::string outFile_ = outputs_.File("stdout");
  pid_t pid_ = -1;
  int input_ = -1, errors_ = -1;
  // ended_ tells the destructor the child was already reaped. stuck_ records that a WaitFor timed
  // out.
  bool ended_ = false, stuck_ = false;
  std::string err_;
};

// vnk prints this prompt on stderr each time it waits for a disk. The tests count how often it has
// appeared to know how many disks vnk has taken.
constexpr char kNextDisk[] = "Insert the next disk and press Enter (q to stop): ";

class VnkBatch : public ::testing::Test {
 protected:
  // Three 720 KB disks with different labels and WHO.TXT contents, so each has its own SHA-256.
  // Disk 0 starts in drive A:.
  void SetUp() override {
    for (const char* label : {"ONE", "TWO", "THREE"}) {
      disks.push_back(dir.File(std::string(label) + ".img"));
      test::MakeFatDisk(disks.back(), 720, label);
      test::PutFile(disks.back(), "::WHO.TXT", test::BytesOf(std::string("disk ") + label));
    }
    Insert(0);
  }

  // Puts disk `index` in drive A:, as a person changes the floppy.
  void Insert(std::size_t index) const {
    // The copy is written under another name and then renamed over the drive file. Within one
    // folder the rename replaces it at once, so vnk never reads a half-written disk.
    const std::string changing = dir.File("changing.img");
    test::WriteBytes(changing, test::ReadBytes(disks[index]));
    std::filesystem::rename(changing, drive);
  }
  std::string Sha256OfDisk(std::size_t index) const { return Sha256Of(test::ReadBytes(disks[index])); }

  // The rows of the log as python3's csv module reads them, one line per row:
  // the fields joined by '|', the time left out but checked to be ISO 8601 UTC.
  std::string LogRows() const {
    // The reader checks the header, seven fields per row and the time format, then prints the
    // first six fields. Because csv undoes the quoting, a description with commas or quotes comes
    // back exactly as typed.
    static constexpr char kReader[] =
        "import csv, re, sys\n"
        "with open(sys.argv[1], newline='') as f:\n"
        "    rows = list(csv.reader(f))\n"
        "assert rows[0] == ['number', 'file', 'format', 'sha256', 'bad_sectors', 'description', 'time'], rows[0]\n"
        "for row in rows[1:]:\n"
        "    assert len(row) == 7, row\n"
        "    assert re.fullmatch(r'\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ', row[6]), row[6]\n"
        "    print('|'.join(row[:6]))\n";
    // Tests that call this skip when python3 is missing. The Ctrl-C tests search the raw log
    // instead, so they need no python3.
    test::CommandResult read = test::Run({"python3", "-c", kReader, log});
    EXPECT_EQ(read.exitCode, 0) << read.err;
    return read.out;
  }
  // This gives the expected row: no bad sectors, the hash of the disk that was inserted, and an
  // optional description. For example, Row(3, 1) is "3|DIR/box-003.vnk|720KB 3.5 Disk|<SHA-256 of
  // TWO>|0|\n".
  std::string Row(int number, std::size_t disk, const std::string& description = "") const {
    return std::to_string(number) + "|" + Image(number) + "|720KB 3.5 Disk|" + Sha256OfDisk(disk) + "|0|" +
           description + "\n";
  }
  // The number is zero-padded to three digits, matching the three # of pattern: Image(7) is
  // DIR/box-007.vnk.
  std::string Image(int number) const {
    char name[32];
    std::snprintf(name, sizeof name, "box-%03d.vnk", number);
    return dir.File(name);
  }
  // The SHA-256 of the sectors saved in image `number`.
  std::string SavedSha256(int number) const {
    // --force because exported.img is reused by every call.
    test::CommandResult exported = test::Vnk({"export", Image(number), dir.File("exported.img"), "--force"});
    EXPECT_EQ(exported.exitCode, 0) << exported.err;
    return Sha256Of(test::ReadBytes(dir.File("exported.img")));
  }

  test::TempDir dir;
  std::vector<std::string> disks;
  // The drive file stands in for drive A: through the environment. The tests expect the log beside
  // the images, named after the pattern with "log" for its run of #.
  const std::string drive = dir.File("a.img"), pattern = dir.File("box-###.vnk"), log = dir.File("box-log.csv");
  // VORNAK_DRIVE_B is given no value, so only A: points at a file here.
  test::ScopedEnvironment drives{{{"VORNAK_DRIVE_A", drive}, {"VORNAK_DRIVE_B", std::nullopt}}};
};

// With --describe-each, vnk asks for each image's description before printing the next-disk
// prompt. Disk TWO is inserted twice, so images 2 and 3 hold the same bytes.
TEST_F(VnkBatch, SavesEachDiskInsertedWithItsDescriptionAndWarnsOfTheSameDiskTwice) {
  if (test::ToolPath("python3").empty()) GTEST_SKIP() << "python3 is not installed";
  Conversation batch({"save", "A:", "--batch", pattern, "--describe-each"});
  // The first disk is in the drive; the third is the second again.
  const std::size_t order[] = {0, 1, 1};
  const std::string descriptions[] = {"Letters, \"1991\"", "Accounts", ""};
  // For each disk, the test answers the description prompt and then waits for the (disk+1)-th
  // next-disk prompt. Only after the first two disks is another disk inserted and Enter pressed.
  // The third prompt is answered by Wait closing stdin.
  for (int disk = 0; disk < 3; ++disk) {
    ASSERT_TRUE(batch.WaitFor("Description of " + Image(disk + 1), 1)) << batch.err();
    batch.Type(descriptions[disk] + "\n");
    ASSERT_TRUE(batch.WaitFor(kNextDisk, disk + 1)) << batch.err();
    if (disk < 2) Insert(order[disk + 1]);
    if (disk < 2) batch.Type("\n");
  }
  const test::CommandResult ended = batch.Wait();  // the end of the input stops it
  EXPECT_EQ(ended.exitCode, 0) << ended.err;

  std::string lines;
  for (int number = 1; number <= 3; ++number) {
    // order maps image numbers to disks: 1 to ONE, and both 2 and 3 to TWO.
    EXPECT_EQ(SavedSha256(number), Sha256OfDisk(order[number - 1])) << Image(number);
    lines += Image(number) + ": SHA-256 " + Sha256OfDisk(order[number - 1]) + ", 0 bad sectors\n";
  }
  EXPECT_EQ(ended.out, lines);
  // Image 3 was given an empty line, so its row ends with an empty description.
  EXPECT_EQ(LogRows(), Row(1, 0, descriptions[0]) + Row(2, 1, descriptions[1]) + Row(3, 1));
  EXPECT_FALSE(std::filesystem::exists(Image(4)));
  const std::string warning = Image(3) + " has the SHA-256 of " + Image(2) + ": the same disk as " + Image(2) + "?";
  EXPECT_NE(ended.err.find(warning), std::string::npos) << ended.err;
  // Only image 3 is warned of; image 1, a different disk, must draw no warning.
  EXPECT_EQ(ended.err.find("the same disk as " + Image(1)), std::string::npos) << ended.err;
  test::CommandResult described = test::Vnk({"describe", Image(1)});
  EXPECT_NE(described.out.find(descriptions[0]), std::string::npos) << described.out << described.err;
}

// The first run saves disk ONE as image 1 and stops at q. A foreign file then takes number 2. The
// second run must leave that file alone, continue at 3 and 4, and only append to the log.
TEST_F(VnkBatch, AStoppedBatchGoesOnWithTheSamePatternAndReplacesNothing) {
  if (test::ToolPath("python3").empty()) GTEST_SKIP() << "python3 is not installed";
  {
    Conversation batch({"save", "--batch", pattern});
    ASSERT_TRUE(batch.WaitFor(kNextDisk)) << batch.err();
    batch.Type("q\n");
    const test::CommandResult stopped = batch.Wait();
    EXPECT_EQ(stopped.exitCode, 0) << stopped.err;
  }
  ASSERT_EQ(LogRows(), Row(1, 0));
  // The first log's bytes are kept to check later that the second run appended rather than
  // rewrote.
  const test::Bytes firstLog = test::ReadBytes(log);
  // A file that took the next name meanwhile is skipped, never replaced.
  test::WriteBytes(Image(2), test::BytesOf("someone else's file"));

  Insert(1);
  Conversation batch({"save", "--batch", pattern});
  ASSERT_TRUE(batch.WaitFor(kNextDisk)) << batch.err();
  Insert(2);
  batch.Type("\n");
  ASSERT_TRUE(batch.WaitFor(kNextDisk, 2)) << batch.err();
  const test::CommandResult ended = batch.Wait();
  EXPECT_EQ(ended.exitCode, 0) << ended.err;

  EXPECT_EQ(test::ReadBytes(Image(2)), test::BytesOf("someone else's file"));
  EXPECT_EQ(SavedSha256(3), Sha256OfDisk(1));
  EXPECT_EQ(SavedSha256(4), Sha256OfDisk(2));
  EXPECT_EQ(LogRows(), Row(1, 0) + Row(3, 1) + Row(4, 2));
  const test::Bytes logNow = test::ReadBytes(log);
  // The check passes only if the current log begins with exactly the bytes of the first log.
  EXPECT_TRUE(std::equal(firstLog.begin(), firstLog.end(), logNow.begin())) << "the first rows were rewritten";
}

// The second vnk starts while the first waits at its prompt. It must exit 1, name the log in use
// and save no image 2.
TEST_F(VnkBatch, ASecondBatchOnThePatternOfOneRunningIsRefused) {
  Conversation first({"save", "--batch", pattern});
  ASSERT_TRUE(first.WaitFor(kNextDisk)) << first.err();
  const test::CommandResult second = test::Vnk({"save", "--batch", pattern});
  EXPECT_EQ(second.exitCode, 1) << second.err;
  EXPECT_NE(second.err.find(log), std::string::npos) << second.err;
  EXPECT_FALSE(std::filesystem::exists(Image(2)));
  first.Type("q\n");
  EXPECT_EQ(first.Wait().exitCode, 0);
}

// SIGINT arrives while vnk waits for Enter with stdin still open. vnk must exit 130 and name the
// image and log it kept.
TEST_F(VnkBatch, CtrlCAtThePromptSaysWhatWasSavedAndKeepsIt) {
  Conversation batch({"save", "--batch", pattern});
  ASSERT_TRUE(batch.WaitFor(kNextDisk)) << batch.err();
  batch.Signal(SIGINT);
  // Ctrl-C ends the wait for the answer at once, the input still open.
  ASSERT_TRUE(batch.WaitFor("interrupted")) << batch.err();
  const test::CommandResult ended = batch.Wait();
  EXPECT_EQ(ended.exitCode, 128 + SIGINT) << ended.err;
  EXPECT_NE(ended.err.find("vnk save: interrupted: the batch saved " + Image(1) + " (log: " + log + ")"),
            std::string::npos)
      << ended.err;
  EXPECT_EQ(SavedSha256(1), Sha256OfDisk(0));
  const test::Bytes logged = test::ReadBytes(log);
  EXPECT_NE(std::string(logged.begin(), logged.end()).find(Sha256OfDisk(0)), std::string::npos);
}

TEST_F(VnkBatch, CtrlCDuringASaveKeepsTheDisksSavedBeforeIt) {
  // The shim, preloaded into vnk, slows reads of the drive file, so the SIGINT sent 300 ms after
  // Enter lands during the second read. verify_asan_link_order=0 keeps AddressSanitizer from
  // refusing to start with a library preloaded ahead of it.
  test::ScopedEnvironment slow{{{"LD_PRELOAD", EIO_SHIM_PATH},
                                {"VORNAK_TEST_EIO_FILE", drive},
                                {"VORNAK_TEST_SLOW_READS", "2000"},
                                {"ASAN_OPTIONS", "verify_asan_link_order=0"}}};
  Conversation batch({"save", "--batch", pattern});
  ASSERT_TRUE(batch.WaitFor(kNextDisk)) << batch.err();
  Insert(1);
  batch.Type("\n");
  ::usleep(300000);  // the second disk takes seconds to read
  batch.Signal(SIGINT);
  ASSERT_TRUE(batch.WaitFor("interrupted")) << batch.err();
  const test::CommandResult ended = batch.Wait();
  EXPECT_EQ(ended.exitCode, 128 + SIGINT) << ended.err;
  EXPECT_NE(ended.err.find("vnk save: interrupted: no image was written; the batch saved " + Image(1) + " (log: " +
                           log + ")"),
            std::string::npos)
      << ended.err;
  EXPECT_FALSE(std::filesystem::exists(Image(2)));
  EXPECT_EQ(SavedSha256(1), Sha256OfDisk(0));
  const test::Bytes logged = test::ReadBytes(log);
  const std::string text(logged.begin(), logged.end());
  // Each data row starts after a newline with its number and a comma. Row 1 must be there and no
  // row 2.
  EXPECT_NE(text.find("\n1," + Image(1) + ","), std::string::npos) << text;
  EXPECT_EQ(text.find("\n2,"), std::string::npos) << text;
}

// Every case is refused before any disk is read. The existing notalog-log.csv, which is not a
// batch log, must stay unchanged, and no image or box-log.csv may appear.
TEST_F(VnkBatch, RefusesAPatternOrOptionsItCannotNumberBeforeReadingAnything) {
  test::WriteBytes(dir.File("notalog-log.csv"), test::BytesOf("a spreadsheet of someone's\n"));
  struct Case {
    std::vector<std::string> words;
    int exitCode;
    std::string message;
  };
  // Exit code 2 is for arguments that cannot work together. Exit code 1 is for the pattern whose
  // log name belongs to a file that is not a batch log.
  const Case cases[] = {
      {{"--batch", dir.File("box.vnk")}, 2, "one run of #"},
      {{"--batch", dir.File("box-##-##.vnk")}, 2, "one run of #"},
      {{"--batch", dir.File("##/box.vnk")}, 2, "not a folder"},
      {{"--batch", pattern, "--force"}, 2, "--force does not go with --batch"},
      {{"--batch", pattern, "--map", dir.File("box.map")}, 2, "one run of #"},
      {{"--batch", pattern, "--map", dir.File("box-##.map")}, 2, "as many # as --batch"},
      {{"--batch", pattern, "--map", pattern}, 2, "files of their own"},
      {{"A:", dir.File("x.vnk"), "--describe-each"}, 2, "--describe-each goes with --batch"},
      {{"--batch", dir.File("notalog-###.vnk")}, 1, "is not the log of a batch"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> words{"save"};
    words.insert(words.end(), c.words.begin(), c.words.end());
    SCOPED_TRACE(c.message);
    const test::CommandResult refused = test::Vnk(words);
    EXPECT_EQ(refused.exitCode, c.exitCode) << refused.err;
    EXPECT_NE(refused.err.find(c.message), std::string::npos) << refused.err;
  }
  EXPECT_EQ(test::ReadBytes(dir.File("notalog-log.csv")), test::BytesOf("a spreadsheet of someone's\n"));
  for (const std::string& name : test::FolderEntries(dir.path())) {
    EXPECT_EQ(name.find(".vnk"), std::string::npos) << name;
    EXPECT_NE(name, "box-log.csv");
  }
}

// In the first part the shim fails one sector, so vnk exits 3. The image's hash comes from
// SavedSha256, because the image holds what could be read rather than the disk's bytes.
TEST_F(VnkBatch, ExitsWith3AfterBadSectorsAnd1AfterAFailedSaveWhoseNumberTheNextDiskTakes) {
  if (test::ToolPath("python3").empty()) GTEST_SKIP() << "python3 is not installed";
  {
    test::ScopedEnvironment badSector{{{"LD_PRELOAD", EIO_SHIM_PATH},
                                       {"VORNAK_TEST_EIO_FILE", drive},
                                       {"VORNAK_TEST_EIO_SECTORS", "100"},
                                       {"ASAN_OPTIONS", "verify_asan_link_order=0"}}};
    Conversation batch({"save", "--batch", pattern});
    ASSERT_TRUE(batch.WaitFor(kNextDisk)) << batch.err();
    // Wait closes stdin at the first prompt, so this batch saves one disk only.
    const test::CommandResult ended = batch.Wait();
    EXPECT_EQ(ended.exitCode, 3) << ended.err;
    EXPECT_EQ(ended.out, Image(1) + ": SHA-256 " + SavedSha256(1) + ", 1 bad sector\n");
  }
  ASSERT_EQ(LogRows(), "1|" + Image(1) + "|720KB 3.5 Disk|" + SavedSha256(1) + "|1|\n");

  // A disk whose file system cannot be read fails; the batch asks for the next.
  test::WriteBytes(drive, test::Bytes(720 * 1024, 0));
  // A zeroed disk has no readable file system, and its save fails before the prompt. Disk TWO then
  // takes number 2, the number the failed save did not use, yet the run still exits 1.
  Conversation batch({"save", "--batch", pattern});
  ASSERT_TRUE(batch.WaitFor(kNextDisk)) << batch.err();
  EXPECT_NE(batch.err().find("cannot be read"), std::string::npos) << batch.err();
  Insert(1);
  batch.Type("\n");
  ASSERT_TRUE(batch.WaitFor(kNextDisk, 2)) << batch.err();
  const test::CommandResult ended = batch.Wait();
  EXPECT_EQ(ended.exitCode, 1) << ended.err;
  EXPECT_EQ(SavedSha256(2), Sha256OfDisk(1));
  EXPECT_FALSE(std::filesystem::exists(Image(3)));
}

// The map pattern is numbered like the images, so box-001.map and box-002.map each name the
// SHA-256 of their own disk.
TEST_F(VnkBatch, GivesEachImageItsOwnMap) {
  Conversation batch({"save", "--batch", pattern, "--map", dir.File("box-###.map")});
  ASSERT_TRUE(batch.WaitFor(kNextDisk)) << batch.err();
  Insert(1);
  batch.Type("\n");
  ASSERT_TRUE(batch.WaitFor(kNextDisk, 2)) << batch.err();
  EXPECT_EQ(batch.Wait().exitCode, 0);
  for (int number = 1; number <= 2; ++number) {
    char map[32];
    std::snprintf(map, sizeof map, "box-%03d.map", number);
    const test::Bytes text = test::ReadBytes(dir.File(map));
    EXPECT_NE(std::string(text.begin(), text.end()).find(Sha256OfDisk(std::size_t(number - 1))), std::string::npos)
        << map << " does not name its image's sectors";
  }
}

}  // namespace
}  // namespace vornak

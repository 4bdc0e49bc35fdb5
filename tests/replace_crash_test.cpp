// vnk's writers ended from outside: SIGTERM, SIGHUP, SIGINT and SIGKILL at
// staggered moments of a run whose writes are slowed, with unnamed scratch
// files and with named ones; a file size limit; and the syncs of a restore to
// an image file used as a drive. The target holds its old bytes or its
// complete new ones, a signal the process can catch leaves no scratch file,
// and the next run copes with what SIGKILL left.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <thread>

#include "files/files.h"
#include "tests/support/drives.h"
#include "tests/support/fixtures.h"
#include "tests/support/processes.h"

namespace vornak {
namespace {

using test::Bytes;
using test::FolderEntries;

bool IsScratchName(const std::string& name) {
  return name.starts_with(files::kScratchPrefix) && !name.ends_with(".vnk");
}

// Preloads the shim that slows writes in `folder`, and with `named` makes the
// scratch files named ones.
test::Environment Slowed(const std::string& folder, bool named) {
  test::Environment environment{{"LD_PRELOAD", FILE_CALLS_SHIM_PATH},
                                {"ASAN_OPTIONS", "verify_asan_link_order=0"},
                                {"VORNAK_TEST_SLOW_FOLDER", folder},
                                {"VORNAK_TEST_SLOW_WRITES", "6000"}};
  if (named) environment.emplace_back("VORNAK_TEST_NO_UNNAMED_FILES", "1");
  return environment;
}

struct Writer {
  const char* name;
  std::vector<std::string> arguments;  // relative to the work folder
  const char* target;
};

void PrintTo(const Writer& writer, std::ostream* out) { *out << writer.name; }

class Interrupted : public ::testing::TestWithParam<Writer> {
 protected:
  void SetUp() override {
    // A formatted disk for drive A:, holding a file that does not compress away.
    test::MakeFatDisk(dir_.File("a.img"), 360, "INTERRUPTS");
    test::PutFile(dir_.File("a.img"), "::DATA.BIN", test::RandomBytes(150000, 41));
    test::WriteBytes(dir_.File("disk.img"), test::RandomBytes(368640, 42));
    ASSERT_EQ(test::Vnk({"import", dir_.File("a.img"), dir_.File("old.vnk"), "--description", "old"}).exitCode, 0);
    old_ = {{"image.vnk", test::ReadBytes(dir_.File("old.vnk"))},
            {"out.img", test::RandomBytes(5000, 43)},
            {"disk.img", test::ReadBytes(dir_.File("disk.img"))}};
  }

  // The work folder as it was before the writer ran.
  void Prepare() {
    std::filesystem::remove_all(work_);
    std::filesystem::create_directory(work_);
    for (const auto& [name, bytes] : old_) test::WriteBytes(work_ + "/" + name, bytes);
  }

  std::vector<std::string> Command() const {
    std::vector<std::string> argv{VNK_PATH};
    for (const std::string& word : GetParam().arguments) {
      argv.push_back(word.find('.') != std::string::npos ? work_ + "/" + word : word);
    }
    return argv;
  }

  std::string Target() const { return work_ + "/" + GetParam().target; }
  const Bytes& OldTarget() const { return old_.at(GetParam().target); }

  test::TempDir dir_;
  const std::string work_ = dir_.File("work");
  std::map<std::string, Bytes> old_;
  test::ScopedEnvironment drive_{{{"VORNAK_DRIVE_A", dir_.File("a.img")}}};
};

TEST_P(Interrupted, ASignalAtAnyMomentLeavesOldOrNewBytesAndNoScratchFile) {
  // A clean, slowed run: the new bytes, and how long a run takes.
  Prepare();
  const auto start = std::chrono::steady_clock::now();
  test::Started clean(Command(), Slowed(work_, false));
  ASSERT_EQ(clean.Wait().exitCode, 0) << clean.Wait().err;
  const auto duration = std::chrono::steady_clock::now() - start;
  const Bytes newBytes = test::ReadBytes(Target());
  ASSERT_NE(newBytes, OldTarget());
  const std::vector<std::string> entries = FolderEntries(work_);

  constexpr int kMoments = 7;
  const int catchable[] = {SIGTERM, SIGHUP, SIGINT};
  for (bool named : {false, true}) {
    for (int moment = 0; moment < kMoments; ++moment) {
      for (int signal : {catchable[moment % 3], SIGKILL}) {
        SCOPED_TRACE(std::string(named ? "named" : "unnamed") + " scratch, signal " + std::to_string(signal) +
                     " at " + std::to_string(moment) + "/" + std::to_string(kMoments) + " of the run");
        Prepare();
        test::Started run(Command(), Slowed(work_, named));
        std::this_thread::sleep_for(duration * moment / kMoments);
        run.Signal(signal);
        const test::CommandResult ended = run.Wait();
        const Bytes now = test::ReadBytes(Target());
        if (ended.exitCode == 0) {
          EXPECT_EQ(now, newBytes) << "a run that says it succeeded left other bytes";
        } else {
          EXPECT_TRUE(now == OldTarget() || now == newBytes);
        }
        for (const std::string& name : FolderEntries(work_)) {
          const bool known = std::find(entries.begin(), entries.end(), name) != entries.end();
          if (signal == SIGKILL) {
            EXPECT_TRUE(known || IsScratchName(name)) << name;
          } else {
            EXPECT_TRUE(known) << name << " left after signal " << signal;
          }
        }
        if (signal == SIGKILL) {
          // The next run copes with whatever was left.
          test::CommandResult again = test::Run(Command());
          ASSERT_EQ(again.exitCode, 0) << again.err;
          EXPECT_EQ(test::ReadBytes(Target()), newBytes);
        }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Writers, Interrupted,
    ::testing::Values(Writer{"Save", {"save", "A:", "image.vnk", "--force", "--description", "new"}, "image.vnk"},
                      Writer{"Import", {"import", "disk.img", "image.vnk", "--force", "--description", "new"}, "image.vnk"},
                      Writer{"Export", {"export", "image.vnk", "out.img", "--force"}, "out.img"},
                      Writer{"DescribeSet", {"describe", "image.vnk", "--set", "a new text"}, "image.vnk"},
                      Writer{"DescribeRemove", {"describe", "image.vnk", "--remove"}, "image.vnk"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FileSizeLimit, AFileTooLargeIsAFailedWriteThatKeepsTheOldBytes) {
  test::TempDir dir;
  test::WriteBytes(dir.File("disk.img"), test::RandomBytes(368640, 44));
  ASSERT_EQ(test::Vnk({"import", dir.File("disk.img"), dir.File("old.vnk"), "--description", "old"}).exitCode, 0);
  const Bytes old = test::ReadBytes(dir.File("old.vnk"));
  // A limit above the hard one the machine already set cannot be had.
  test::Started probe({"true"}, {}, 100000);
  if (probe.Wait().exitCode != 0) GTEST_SKIP() << "cannot set a file size limit of 100000 bytes here";
  const struct {
    const char* name;
    std::vector<std::string> arguments;
    std::string target;
  } cases[] = {
      {"import to a new image", {"import", dir.File("disk.img"), dir.File("new.vnk")}, dir.File("new.vnk")},
      {"a description rewrite", {"describe", dir.File("old.vnk"), "--set", "new"}, dir.File("old.vnk")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> argv{VNK_PATH};
    argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
    test::Started limited(argv, {}, 100000);
    const test::CommandResult result = limited.Wait();
    EXPECT_EQ(result.exitCode, 1) << result.err;
    EXPECT_NE(result.err.find("\"" + c.target + "\": File too large"), std::string::npos) << result.err;
    EXPECT_EQ(FolderEntries(dir.path()), (std::vector<std::string>{"disk.img", "old.vnk"}));
    EXPECT_EQ(test::ReadBytes(dir.File("old.vnk")), old);
  }
}

// What a rewrite still holds in its buffer reaches the scratch file before
// the file is synced: nothing is written after the last sync.
TEST(ScratchFile, TheBufferedBytesAreWrittenBeforeTheSync) {
  test::TempDir dir;
  const std::string work = dir.File("work"), log = dir.File("calls.log");
  std::filesystem::create_directory(work);
  test::WriteBytes(dir.File("disk.img"), test::RandomBytes(368640, 46));
  ASSERT_EQ(test::Vnk({"import", dir.File("disk.img"), work + "/disk.vnk"}).exitCode, 0);
  test::ScopedEnvironment shim{{{"LD_PRELOAD", FILE_CALLS_SHIM_PATH},
                                {"ASAN_OPTIONS", "verify_asan_link_order=0"},
                                {"VORNAK_TEST_CALL_FILE", work + "/"},
                                {"VORNAK_TEST_CALL_LOG", log}}};
  // A description is the small last write of the rewrite, left in the buffer.
  for (bool named : {false, true}) {
    SCOPED_TRACE(named ? "named scratch" : "unnamed scratch");
    test::ScopedEnvironment scratch{{{"VORNAK_TEST_NO_UNNAMED_FILES", named ? std::optional<std::string>("1") : std::nullopt}}};
    std::filesystem::remove(log);
    ASSERT_EQ(test::Vnk({"describe", work + "/disk.vnk", "--set", "buffered"}).exitCode, 0);
    EXPECT_EQ(test::Vnk({"describe", work + "/disk.vnk"}).out, "buffered\n");
    const std::string calls = test::TextOf(test::ReadBytes(log));
    ASSERT_NE(calls.find("write\n"), std::string::npos) << "the shim saw no write";
    EXPECT_TRUE(calls.ends_with("write\nsync\n")) << calls;
  }
}

TEST(ImageFileDrive, EveryWriteOfARestoreIsSyncedBeforeTheNext) {
  test::TempDir dir;
  const std::string drive = dir.File("b.img"), log = dir.File("calls.log");
  test::MakeFatDisk(dir.File("source.img"), 360);
  test::PutFile(dir.File("source.img"), "::DATA.BIN", test::RandomBytes(100000, 45));
  ASSERT_EQ(test::Vnk({"import", dir.File("source.img"), dir.File("image.vnk")}).exitCode, 0);
  test::MakeFatDisk(drive, 360);
  test::ScopedEnvironment shim{{{"VORNAK_DRIVE_B", drive},
                                {"LD_PRELOAD", FILE_CALLS_SHIM_PATH},
                                {"ASAN_OPTIONS", "verify_asan_link_order=0"},
                                {"VORNAK_TEST_CALL_FILE", drive},
                                {"VORNAK_TEST_CALL_LOG", log}}};
  const test::CommandResult restored = test::Vnk({"restore", "B:", dir.File("image.vnk"), "--yes"});
  ASSERT_EQ(restored.exitCode, 0) << restored.err;
  EXPECT_EQ(test::ReadBytes(drive), test::ReadBytes(dir.File("source.img")));

  const std::string calls = test::TextOf(test::ReadBytes(log));
  ASSERT_NE(calls.find("write\n"), std::string::npos) << "the shim saw no write of the drive";
  EXPECT_EQ(calls.find("write\nwrite\n"), std::string::npos) << calls;
  EXPECT_TRUE(calls.ends_with("sync\n")) << calls;
}

}  // namespace
}  // namespace vornak

// Two vnk processes rewriting at the same time, with their writes slowed so
// that they overlap: two images in one folder, and one image from both sides.
// Each image keeps its own sectors, and a process that reports success is
// one whose bytes are in the file. A writer that comes while another is
// between its first read and its last rename refuses at once, and the
// first's work stands.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "files/files.h"
#include "tests/support/drives.h"

#include "tests/support/fixtures.h"
#include "tests/support/processes.h"
#include "tests/support/reference_image.h"

namespace vornak {
namespace {

using test::Bytes;

constexpr int kRounds = 12;
constexpr auto kTimeLimit = std::chrono::seconds(30);

test::Environment SlowWritesIn(const std::string& folder) {
  return {{"LD_PRELOAD", FILE_CALLS_SHIM_PATH},
          {"ASAN_OPTIONS", "verify_asan_link_order=0"},
          {"VORNAK_TEST_SLOW_FOLDER", folder},
          {"VORNAK_TEST_SLOW_WRITES", "3000"}};
}

// Runs two vnk commands at once; their exit codes.
std::pair<int, int> RunTogether(const std::vector<std::string>& first, const std::vector<std::string>& second,
                                const std::string& folder) {
  auto argv = [](const std::vector<std::string>& arguments) {
    std::vector<std::string> words{VNK_PATH};
    words.insert(words.end(), arguments.begin(), arguments.end());
    return words;
  };
  test::Started one(argv(first), SlowWritesIn(folder));
  test::Started two(argv(second), SlowWritesIn(folder));
  return {one.Wait().exitCode, two.Wait().exitCode};
}

class TwoWriters : public ::testing::Test {
 protected:
  // The image vnk makes of `raw` (with `description`), as bytes.
  Bytes ImageOf(const Bytes& raw, const std::string& description) {
    test::WriteBytes(dir_.File("raw"), raw);
    EXPECT_EQ(test::Vnk({"import", dir_.File("raw"), dir_.File("made"), "--force", "--description", description}).exitCode, 0);
    return test::ReadBytes(dir_.File("made"));
  }

  static Bytes WithoutBlock(const Bytes& image, const std::string& text) {
    return Bytes(image.begin(), image.end() - static_cast<long>(test::DescriptionBlockBytes(text).size()));
  }
  static Bytes WithBlock(Bytes image, const std::string& text) {
    const Bytes block = test::DescriptionBlockBytes(text);
    image.insert(image.end(), block.begin(), block.end());
    return image;
  }

  bool OutOfTime() const { return std::chrono::steady_clock::now() - start_ > kTimeLimit; }

  test::TempDir dir_;
  const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

TEST_F(TwoWriters, DescriptionsOfTwoImagesInOneFolderKeepEachImageItsOwnSectors) {
  const Bytes payloadOne = WithoutBlock(ImageOf(test::RandomBytes(368640, 51), "x"), "x");
  const Bytes payloadTwo = WithoutBlock(ImageOf(test::RandomBytes(368640, 52), "x"), "x");
  const std::string one = dir_.File("one.vnk"), two = dir_.File("two.vnk");
  test::WriteBytes(one, payloadOne);
  test::WriteBytes(two, payloadTwo);
  for (int round = 0; round < kRounds && !OutOfTime(); ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::string textOne = "one " + std::to_string(round), textTwo = "two " + std::to_string(round);
    const auto [first, second] = RunTogether({"describe", one, "--set", textOne},
                                             {"describe", two, "--set", textTwo}, dir_.path());
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 0);
    ASSERT_EQ(test::ReadBytes(one), WithBlock(payloadOne, textOne));
    ASSERT_EQ(test::ReadBytes(two), WithBlock(payloadTwo, textTwo));
  }
}

TEST_F(TwoWriters, OneImageHoldsWhatOneOfTheWritersThatSucceededWrote) {
  const std::string image = dir_.File("disk.vnk");
  const Bytes payload = WithoutBlock(ImageOf(test::RandomBytes(368640, 53), "x"), "x");
  const Bytes rawOne = test::RandomBytes(368640, 54), rawTwo = test::RandomBytes(368640, 55);
  const Bytes importedOne = ImageOf(rawOne, "one"), importedTwo = ImageOf(rawTwo, "two");
  test::WriteBytes(dir_.File("one.img"), rawOne);
  test::WriteBytes(dir_.File("two.img"), rawTwo);

  const struct {
    const char* name;
    std::vector<std::string> first, second;
    Bytes before, afterFirst, afterSecond;
  } cases[] = {
      {"two description rewrites",
       {"describe", image, "--set", "one"},
       {"describe", image, "--set", "two"},
       payload,
       WithBlock(payload, "one"),
       WithBlock(payload, "two")},
      {"two imports",
       {"import", dir_.File("one.img"), image, "--force", "--description", "one"},
       {"import", dir_.File("two.img"), image, "--force", "--description", "two"},
       payload,
       importedOne,
       importedTwo},
  };
  for (const auto& c : cases) {
    for (int round = 0; round < kRounds && !OutOfTime(); ++round) {
      SCOPED_TRACE(std::string(c.name) + ", round " + std::to_string(round));
      test::WriteBytes(image, c.before);
      const auto [first, second] = RunTogether(c.first, c.second, dir_.path());
      const Bytes now = test::ReadBytes(image);
      // Both may succeed, one after the other; a failure must be reported.
      EXPECT_TRUE((first == 0 && now == c.afterFirst) || (second == 0 && now == c.afterSecond) ||
                  (first != 0 && second != 0 && now == c.before))
          << "exit codes " << first << " and " << second;
    }
  }
}

// Waits until `ready` holds, for at most ten seconds.
bool WaitFor(const std::function<bool()>& ready) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!ready()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

class OneWriterAtATime : public TwoWriters {
 protected:
  void SetUp() override {
    test::MakeFatDisk(a, 360, "FIRST");
    test::PutFile(a, "::DATA.BIN", test::RandomBytes(150000, 56));
    ASSERT_EQ(test::Vnk({"save", image, "--description", "before"}).exitCode, 0);
    test::MakeFatDisk(dir_.File("other.img"), 360, "OTHER");
  }

  // Runs `second` while `first` is under way (`started` says when it is),
  // and expects it refused and `first` to succeed.
  void ExpectSecondRefused(const std::vector<std::string>& first, const test::Environment& slowed,
                           const std::function<bool()>& started, const std::vector<std::string>& second) {
    std::vector<std::string> argv{VNK_PATH};
    argv.insert(argv.end(), first.begin(), first.end());
    test::Started running(argv, slowed);
    ASSERT_TRUE(WaitFor(started)) << "the first writer never got under way";
    const test::CommandResult refused = test::Vnk(second);
    EXPECT_EQ(refused.exitCode, 1) << refused.err;
    EXPECT_NE(refused.err.find("\"" + image + "\": another program is writing it"), std::string::npos)
        << refused.err;
    const test::CommandResult done = running.Wait();
    EXPECT_EQ(done.exitCode, 0) << done.err;
  }

  bool ScratchFileIn(const std::string& folder) const {
    for (const std::string& name : test::FolderEntries(folder)) {
      if (name.starts_with(files::kScratchPrefix)) return true;
    }
    return false;
  }

  const std::string a = dir_.File("a.img"), image = dir_.File("disk.vnk"), map = dir_.File("disk.map");
  test::ScopedEnvironment drive_{{{"VORNAK_DRIVE_A", a}, {"VORNAK_DRIVE_B", std::nullopt}}};
};

// A description rewrite slowed in its write: a save of another disk, an
// import and another description rewrite of the same image all refuse.
TEST_F(OneWriterAtATime, WritersOfAnImageBeingRewrittenRefuse) {
  const std::vector<std::vector<std::string>> seconds = {
      {"save", image, "--force"},
      {"describe", image, "--set", "second"},
      {"describe", image, "--remove"},
      {"import", dir_.File("other.img"), image, "--force"},
  };
  const test::Environment slowed{{"LD_PRELOAD", FILE_CALLS_SHIM_PATH},
                                 {"ASAN_OPTIONS", "verify_asan_link_order=0"},
                                 {"VORNAK_TEST_NO_UNNAMED_FILES", "1"},
                                 {"VORNAK_TEST_SLOW_FOLDER", dir_.path()},
                                 {"VORNAK_TEST_SLOW_WRITES", "900000"}};
  const Bytes before = test::ReadBytes(image);
  for (const std::vector<std::string>& second : seconds) {
    SCOPED_TRACE(second[0] + " " + second.back());
    test::WriteBytes(image, before);
    ExpectSecondRefused({"describe", image, "--set", "first"}, slowed, [&] { return ScratchFileIn(dir_.path()); },
                        second);
    EXPECT_EQ(test::ReadBytes(image), WithBlock(WithoutBlock(before, "before"), "first"));
  }
}

// A resume holds its image and map while it reads the disk, which takes
// minutes on a real floppy: a description rewrite and another resume refuse,
// and the resume's image keeps the description it had.
TEST_F(OneWriterAtATime, AResumeHoldsItsImageAndMapWhileItReads) {
  const std::string log = dir_.File("reads.log");
  const test::Environment slowReads{{"LD_PRELOAD", EIO_SHIM_PATH},
                                    {"ASAN_OPTIONS", "verify_asan_link_order=0"},
                                    {"VORNAK_TEST_EIO_FILE", a},
                                    {"VORNAK_TEST_EIO_READ_LOG", log},
                                    {"VORNAK_TEST_SLOW_READS", "200000"}};
  const std::vector<std::vector<std::string>> seconds = {
      {"describe", image, "--set", "second"},
      {"save", image, "--map", map, "--resume"},
  };
  for (const std::vector<std::string>& second : seconds) {
    SCOPED_TRACE(second[0] + " " + second.back());
    std::filesystem::remove(log);
    // Sectors 3 to 9 unread, for the resume to read slowly.
    {
      test::ScopedEnvironment failing{{{"LD_PRELOAD", EIO_SHIM_PATH},
                                       {"ASAN_OPTIONS", "verify_asan_link_order=0"},
                                       {"VORNAK_TEST_EIO_FILE", a},
                                       {"VORNAK_TEST_EIO_SECTORS", "3,4,5,6,7,8,9"}}};
      ASSERT_EQ(test::Vnk({"save", image, "--force", "--map", map, "--description", "before"}).exitCode, 3);
    }
    ExpectSecondRefused({"save", image, "--map", map, "--resume"}, slowReads,
                        [&] { return std::filesystem::exists(log); }, second);
    EXPECT_EQ(test::Vnk({"describe", image}).out, "before\n");
    EXPECT_EQ(test::Vnk({"verify", image}).exitCode, 0);
    EXPECT_NE(test::TextOf(test::ReadBytes(map)).find("0x00000000  0x0005A000  +\n"), std::string::npos);
  }
}

// The lock of a writer that has replaced its file holds the new file: a
// process that opens the name after the rename finds it locked too.
TEST_F(OneWriterAtATime, TheLockPassesToTheNewFileAtTheRename) {
  Result<files::WriteLock> lock = files::LockForWriting(image);
  ASSERT_TRUE(lock) << lock.message();
  ASSERT_TRUE(files::WriteWholeFile(image, test::BytesOf("ours")));
  const test::CommandResult refused = test::Vnk({"import", dir_.File("other.img"), image, "--force"});
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_EQ(refused.err, "vnk import: Cannot write \"" + image +
                             "\": another program is writing it; try again when it has finished\n");
  EXPECT_EQ(test::ReadBytes(image), test::BytesOf("ours"));
  *lock = files::WriteLock();
  EXPECT_EQ(test::Vnk({"import", dir_.File("other.img"), image, "--force"}).exitCode, 0);
}

}  // namespace
}  // namespace vornak

// Two vnk processes rewriting at the same time, with their writes slowed so
// that they overlap: two images in one folder, and one image from both sides.
// Each image keeps its own sectors, and a process that reports success is
// one whose bytes are in the file.

#include <gtest/gtest.h>

#include <chrono>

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

}  // namespace
}  // namespace vornak

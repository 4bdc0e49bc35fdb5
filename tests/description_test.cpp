// The description block: finding it from the end of a file, only after the
// payload, appending, reading (and the editor's box with it), removing and
// replacing.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include "description/description.h"
#include "image/image_format.h"
#include "core/unique_fd.h"
#include "tests/support/fixtures.h"
#include "tests/support/reference_image.h"

namespace vornak {
namespace {

using test::Bytes;

Bytes Concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A block with the given text and a TextLength that may lie.
Bytes Block(const Bytes& text, std::size_t textLength) {
  Bytes block = text;
  block.push_back(static_cast<uint8_t>(textLength));
  block.push_back(static_cast<uint8_t>(textLength >> 8));
  return Concat(block, test::BytesOf(kDescriptionMarker));
}
Bytes Block(std::string_view text) { return Block(test::BytesOf(text), text.size()); }

// A block of the text "ab" that ends with `marker` in place of the marker.
Bytes WithMarker(std::string_view marker) { return Concat(test::BytesOf("ab\x02"), Concat({0}, test::BytesOf(marker))); }

std::optional<std::string> Find(const Bytes& file) {
  const std::size_t tail = std::min(file.size(), kDescriptionTailSize);
  std::optional<DescriptionBlock> block =
      FindDescription(std::span(file).last(tail), file.size());
  if (!block) return std::nullopt;
  return block->text;
}

TEST(Description, IsFoundFromTheEndOfTheFile) {
  const Bytes payload = test::RandomBytes(4000, 5);
  const std::string longest(259, 'x');
  struct Case {
    const char* name;
    Bytes file;
    std::optional<std::string> text;
  };
  const Case cases[] = {
      {"no block", payload, std::nullopt},
      {"ten characters", Concat(payload, Block("0123456789")), "0123456789"},
      {"256 characters", Concat(payload, Block(std::string(256, 'd'))), std::string(256, 'd')},
      {"259 characters, the most a reader takes", Concat(payload, Block(longest)), longest},
      {"TextLength 260", Concat(payload, Block(Bytes(260, 'y'), 260)), std::nullopt},
      {"TextLength 65535", Concat(payload, Block(Bytes(10, 'y'), 65535)), std::nullopt},
      {"text cut at its first zero byte", Concat(payload, Block(test::BytesOf(std::string("ab\0cd", 5)), 5)), "ab"},
      {"marker in another case", Concat(payload, test::BytesOf("01DesCriptIonText ")), std::nullopt},
      // All sixteen bytes count, the first and the trailing blank included.
      {"marker but its first byte", Concat(payload, WithMarker("xesCriptIonTexT ")), std::nullopt},
      {"marker but its last byte", Concat(payload, WithMarker("DesCriptIonTexT_")), std::nullopt},
      {"marker without its trailing blank", Concat(payload, WithMarker("DesCriptIonTexT")), std::nullopt},
      {"sound block of the same shape", Concat(payload, WithMarker(kDescriptionMarker)), "ab"},
      {"marker alone, 16 bytes", test::BytesOf(kDescriptionMarker), std::nullopt},
      {"TextLength reaching in front of the file", Block(Bytes(3, 'z'), 4), std::nullopt},
      {"a whole file that is one block", Block("only"), "only"},
      {"shorter than the marker", test::BytesOf("TexT "), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Find(c.file), c.text);
  }
}

// A 360 KB disk that looks like one: zeros with some text, so that it compresses.
Bytes DiskSectors() {
  Bytes disk(368640, 0);
  const Bytes text = test::RandomBytes(3000, 9);
  std::copy(text.begin(), text.end(), disk.begin() + 512);
  return disk;
}

// An image of `disk`: compressed as a save writes it, or raw.
Bytes ImageOf(const Bytes& disk, bool compressed) {
  if (compressed) return test::ExpectedImageFile(disk, 4, "360KB 5.25 Disk", 2, "");
  ImageHeader header = kDiskFormats[3].Header();
  auto bytes = header.ToBytes();
  return Concat(Bytes(bytes.begin(), bytes.end()), disk);
}

class DescriptionFile : public ::testing::Test {
 protected:
  void SetUp() override {
    payload_ = ImageOf(DiskSectors(), true);
    test::WriteBytes(path_, payload_);
    SetDescriptionBoxHook([this](const std::string& text) { box_.push_back(text); });
  }
  void TearDown() override { SetDescriptionBoxHook(nullptr); }

  test::TempDir dir_;
  std::string path_ = dir_.File("image.vnk");
  Bytes payload_;  // the image without a description
  std::vector<std::string> box_;  // what the editor's box was set to, in order
};

TEST_F(DescriptionFile, ReadingShowsTheTextInTheEditorsBox) {
  EXPECT_FALSE(HasDescription(path_));
  EXPECT_EQ(ReadDescription(path_), "");
  ASSERT_TRUE(ReplaceDescription(path_, "A 1987 tax disk"));
  EXPECT_TRUE(HasDescription(path_));
  EXPECT_EQ(ReadDescription(path_), "A 1987 tax disk");
  EXPECT_EQ(ReadDescription(dir_.File("missing")), "");
  EXPECT_EQ(box_, (std::vector<std::string>{"", "A 1987 tax disk", ""}));
}

TEST_F(DescriptionFile, ReplacingLeavesOneBlockAndRemovingCutsItOff) {
  ASSERT_TRUE(ReplaceDescription(path_, "first"));
  ASSERT_TRUE(ReplaceDescription(path_, std::string(256, 'w')));
  const Bytes file = test::ReadBytes(path_);
  EXPECT_EQ(file, Concat(payload_, Block(std::string(256, 'w'))));
  EXPECT_EQ(file[file.size() - 18], 0x00);  // 256 is stored as 00 01
  EXPECT_EQ(file[file.size() - 17], 0x01);

  ASSERT_TRUE(RemoveDescription(path_));
  EXPECT_EQ(test::ReadBytes(path_), payload_);
  EXPECT_FALSE(HasDescription(path_));
  // Removing what a file does not have, or giving it an empty text, leaves
  // it untouched: the same file, not a copy, and a read-only one too.
  // The file stays open, so that no new file can get its inode number.
  ASSERT_EQ(::chmod(path_.c_str(), 0444), 0);
  const core::UniqueFd open(::open(path_.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat before {};
  ASSERT_EQ(::fstat(open.get(), &before), 0);
  ASSERT_TRUE(RemoveDescription(path_));
  ASSERT_TRUE(ReplaceDescription(path_, ""));
  struct stat after {};
  ASSERT_EQ(::stat(path_.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(test::ReadBytes(path_), payload_);
}

TEST_F(DescriptionFile, ABlockThatCannotBeReadCountsAsNone) {
  const Bytes file = Concat(payload_, Block(Bytes(300, 'q'), 300));
  test::WriteBytes(path_, file);
  EXPECT_FALSE(HasDescription(path_));
  ASSERT_TRUE(RemoveDescription(path_));
  EXPECT_EQ(test::ReadBytes(path_), file);
  ASSERT_TRUE(ReplaceDescription(path_, "new"));
  EXPECT_EQ(test::ReadBytes(path_), Concat(file, Block("new")));
}

TEST_F(DescriptionFile, AFileUnderTheOldFixedScratchNameIsLeftAlone) {
  const Bytes other = test::RandomBytes(9000, 1);
  test::WriteBytes(dir_.File("JXZTOVEL.ZYX"), other);
  ASSERT_TRUE(ReplaceDescription(path_, "kept"));
  EXPECT_EQ(test::ReadBytes(path_), Concat(payload_, Block("kept")));
  EXPECT_EQ(test::ReadBytes(dir_.File("JXZTOVEL.ZYX")), other);
}

// The editor stops at 256 characters, but a text of up to 259 bytes, as
// readers take, is stored; a longer one is refused and the file kept.
TEST_F(DescriptionFile, TextsUpToWhatReadersTakeAreStoredAndLongerOnesRefused) {
  for (std::size_t length : {257u, 258u, 259u}) {
    SCOPED_TRACE(length);
    const std::string text(length, 'x');
    Status stored = ReplaceDescription(path_, text);
    ASSERT_TRUE(stored) << stored.message();
    EXPECT_EQ(test::ReadBytes(path_), Concat(payload_, Block(text)));
    EXPECT_EQ(ReadDescription(path_), text);
  }
  const Bytes kept = test::ReadBytes(path_);
  for (std::size_t length : {260u, 300u}) {
    SCOPED_TRACE(length);
    EXPECT_FALSE(ReplaceDescription(path_, std::string(length, 'y')));
    EXPECT_EQ(test::ReadBytes(path_), kept);
  }
}

// A disk whose last bytes are a description block: a floppy holding an image
// file with a description and nothing after it. Raw, the payload ends with
// the block; compressed, the stream's literal bytes end with it. Neither is
// the image's description, and a rewrite keeps every byte of the payload.
TEST_F(DescriptionFile, APayloadThatEndsLikeABlockIsNoDescription) {
  Bytes disk = DiskSectors();
  const Bytes inner = Block("the inner file's description");
  std::copy(inner.begin(), inner.end(), disk.end() - static_cast<std::ptrdiff_t>(inner.size()));
  for (bool compressed : {false, true}) {
    SCOPED_TRACE(compressed ? "compressed" : "raw");
    const Bytes image = ImageOf(disk, compressed);
    ASSERT_TRUE(std::equal(inner.begin(), inner.end(), image.end() - static_cast<std::ptrdiff_t>(inner.size())))
        << "the fixture's payload must end like a block";
    test::WriteBytes(path_, image);

    EXPECT_FALSE(HasDescription(path_));
    EXPECT_EQ(ReadDescription(path_), "");
    ASSERT_TRUE(RemoveDescription(path_));
    EXPECT_EQ(test::ReadBytes(path_), image);
    ASSERT_TRUE(ReplaceDescription(path_, "outer"));
    EXPECT_EQ(test::ReadBytes(path_), Concat(image, Block("outer")));
    EXPECT_EQ(ReadDescription(path_), "outer");
    ASSERT_TRUE(RemoveDescription(path_));
    EXPECT_EQ(test::ReadBytes(path_), image);
  }
}

// A block that would reach back into the payload is none, even when its
// marker and TextLength are sound: only the bytes after the payload count.
TEST_F(DescriptionFile, ABlockReachingIntoThePayloadIsNone) {
  const Bytes image = ImageOf(DiskSectors(), false);
  Bytes file = Concat(image, Block(test::BytesOf("tail"), 10));  // six text bytes lie in the payload
  test::WriteBytes(path_, file);
  Result<std::optional<DescriptionBlock>> block = FindImageDescription(path_);
  ASSERT_TRUE(block) << block.message();
  EXPECT_FALSE(block->has_value());
  ASSERT_TRUE(ReplaceDescription(path_, "new"));
  EXPECT_EQ(test::ReadBytes(path_), Concat(file, Block("new")));
}

// What is no image has no description and is never rewritten, even when it
// ends with a block.
TEST_F(DescriptionFile, AFileThatIsNoImageIsRefused) {
  const Bytes notes = Concat(test::BytesOf("Dear diary, today I found a box of floppies."), Block("diary"));
  Bytes lying = payload_;
  lying[0] = 100;  // SectorCount 100 in a 360 KB header
  for (const Bytes& file : {notes, Concat(lying, Block("lies"))}) {
    test::WriteBytes(path_, file);
    EXPECT_EQ(FindImageDescription(path_).message(), kNotAnImageFile);
    EXPECT_FALSE(HasDescription(path_));
    EXPECT_EQ(ReadDescription(path_), "");
    EXPECT_EQ(ReplaceDescription(path_, "x").message(), kNotAnImageFile);
    EXPECT_EQ(RemoveDescription(path_).message(), kNotAnImageFile);
    EXPECT_EQ(test::ReadBytes(path_), file);
  }
  EXPECT_EQ(FindImageDescription(dir_.File("missing")).message(), "ERROR opening file  " + dir_.File("missing"));
}

}  // namespace
}  // namespace vornak

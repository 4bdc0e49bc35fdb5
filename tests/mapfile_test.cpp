// The ddrescue mapfile a rescue writes and resumes from: maps written by
// ddrescue itself read back, and anything that is no map of the disk refused.

#include <gtest/gtest.h>

#include "transfer/mapfile.h"

namespace vornak {
namespace {

using S = SectorState;

// States are written out and read back unchanged, then a map in ddrescue's own layout is read.
TEST(MapFile, ReadsBackWhatItWritesAndWhatDdrescueWrites) {
  const std::vector<S> states{S::Read, S::Read, S::Bad, S::Untried, S::Read, S::Bad};
  const std::string sha256(64, 'c');
  // The 6 is the disk's size in sectors, which the refusals below give as 3072 bytes, 6 times 512.
  Result<RescueMap> again = ParseMapFile(FormatMapFile(states, 3, sha256), 6);
  ASSERT_TRUE(again.ok()) << again.message();
  EXPECT_EQ(again->states, states);
  EXPECT_EQ(again->imageSha256, sha256);

  // ddrescue's unfinished blocks ('*', '/') are not read; what no block
  // covers was never tried.
  const std::string ddrescue =
      "# Mapfile. Created by GNU ddrescue\n"
      "# current_pos  current_status  current_pass\n"
      "0x00000400     /               1\n"
      "#      pos        size  status\n"
      "0x00000000  0x00000200  +\n"
      "0x00000200  0x00000200  *\n"
      "0x00000400  0x00000200  /\n"
      "1536  512  -\n";
  // Traced: the block at 0x0 with '+' makes sector 0 Read, and the '*' and '/' blocks leave
  // sectors 1 and 2 Untried. The decimal block at 1536 with '-' makes sector 3 Bad. Sectors 4 and
  // 5, covered by no block, stay Untried.
  Result<RescueMap> read = ParseMapFile(ddrescue, 6);
  ASSERT_TRUE(read.ok()) << read.message();
  EXPECT_EQ(read->states, (std::vector<S>{S::Read, S::Untried, S::Untried, S::Bad, S::Untried, S::Untried}));
  EXPECT_EQ(read->imageSha256, "") << "ddrescue's map names no image";
}

TEST(MapFile, RefusesWhatIsNoMapOfTheDisk) {
  // The shortest current position line, put first so that each case's faulty line falls at a known
  // line number.
  const std::string position = "0x0 + 1\n";
  const std::string checksum = "# Image sectors SHA-256: " + std::string(64, 'a') + "\n";
  struct Case {
    std::string text;
    std::string message;
  };
  // Line numbers count from 1 and include comment lines. A block must start at or after the
  // previous block's end and finish within 3072 bytes, and 0xA00 + 0x400 = 3584 does not. The
  // SHA-256 line may appear only once, with exactly 64 lowercase hex digits.
  const Case cases[] = {
      {"", "the map has no current position line: it is no ddrescue mapfile"},
      {"# only comments\n", "the map has no current position line: it is no ddrescue mapfile"},
      {"hello world\n", "line 1 of the map: not the current position line \"0x... status pass\""},
      {position + "0x0 0x200\n", "line 2 of the map: not a block \"pos size status\""},
      {position + "0x0 0x100 +\n", "line 2 of the map: a block that is not whole 512-byte sectors"},
      {position + "0x0 0x200 x\n", "line 2 of the map: an unknown block status 'x'"},
      {position + "0x400 0x200 +\n0x0 0x200 +\n", "line 3 of the map: a block out of order or past the disk's 3072 bytes"},
      {position + "0xA00 0x400 +\n", "line 2 of the map: a block out of order or past the disk's 3072 bytes"},
      {position + "0x0 0xFFFFFFFFFFFFFE00 +\n", "line 2 of the map: a block out of order or past the disk's 3072 bytes"},
      {checksum + checksum + position, "line 2 of the map: not the one SHA-256 of the image's sectors (64 "
                                      "lowercase hexadecimal digits)"},
      {position + "# Image sectors SHA-256: " + std::string(63, 'a') + "\n",
       "line 2 of the map: not the one SHA-256 of the image's sectors (64 lowercase hexadecimal digits)"},
      {"# Image sectors SHA-256: " + std::string(64, 'A') + "\n" + position,
       "line 1 of the map: not the one SHA-256 of the image's sectors (64 lowercase hexadecimal digits)"},
  };
  // Each case must fail on its own, with the message matching exactly, line number included.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Result<RescueMap> parsed = ParseMapFile(c.text, 6);
    ASSERT_FALSE(parsed.ok());
    EXPECT_EQ(parsed.message(), c.message);
  }
}

}  // namespace
}  // namespace vornak

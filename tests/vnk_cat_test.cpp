// vnk cat: one file of a disk, from an image or a drive, on stdout as it is
// stored; a folder or a damaged file writes nothing and fails.

#include <gtest/gtest.h>

#include "tests/support/drives.h"
#include "tests/support/fixtures.h"
#include "tests/support/terminal.h"

namespace vornak {
namespace {

using test::Bytes;
using test::CommandResult;
using test::Vnk;

// BIG.BIN is 5000 random bytes, put on first so its clusters are known. The letter sits in a
// folder whose name has a space, with CR LF, an escape sequence and a tab. EMPTY has no bytes.
// disk.vnk is the same disk imported.
class VnkCat : public ::testing::Test {
 protected:
  void SetUp() override {
    test::MakeFatDisk(raw, 1440, "CATS");
    test::Mtools("mmd", {"-i", raw, "::Old letters"});
    test::PutFile(raw, "::BIG.BIN", big);  // the first file: clusters 2 to 12
    test::PutFile(raw, "::Old letters/Dear Sir.txt", test::BytesOf("Dear Sir,\r\n\x1b[2J\tyours\n"));
    test::PutFile(raw, "::EMPTY", {});
    ASSERT_EQ(Vnk({"import", raw, image}).exitCode, 0);
  }
  test::TempDir dir;
  const std::string raw = dir.File("raw.img");
  const std::string image = dir.File("disk.vnk");
  const Bytes big = test::RandomBytes(5000, 11);
};

TEST_F(VnkCat, WritesAFilesBytesUnchangedFromAnImageARawImageOrADrive) {
  test::ScopedEnvironment environment({{"VORNAK_DRIVE_A", raw}, {"XDG_DATA_HOME", dir.File("data")}});
  struct Case {
    std::string path;
    Bytes bytes;
  };
  const Case cases[] = {
      {"BIG.BIN", big},
      {"/old LETTERS\\dear sir.TXT", test::BytesOf("Dear Sir,\r\n\x1b[2J\tyours\n")},
      {"OLDLET~1/DEARSI~1.TXT", test::BytesOf("Dear Sir,\r\n\x1b[2J\tyours\n")},
      {"empty", {}},
  };
  for (const std::string& source : {raw, image, std::string("a:")}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(source + " " + c.path);
      const CommandResult result = Vnk({"cat", source, c.path});
      EXPECT_EQ(result.exitCode, 0) << result.err;
      EXPECT_EQ(result.err, "");
      EXPECT_EQ(test::BytesOf(result.out), c.bytes);
    }
  }
}

TEST_F(VnkCat, AFolderOrAMissingFileIsRefusedWithNothingWritten) {
  struct Case {
    std::string path;
    std::string message;
  };
  // The messages are compared whole. The folder one gives the name as it is stored on the disk,
  // not as it was typed.
  const Case cases[] = {
      {"/", "vnk cat: \"/\" is a folder: 'vnk ls' lists it, 'vnk extract' copies it\n"},
      {"old letters", "vnk cat: \"Old letters\" is a folder: 'vnk ls' lists it, 'vnk extract' copies it\n"},
      {"NOPE.TXT", "vnk cat: no file or folder \"NOPE.TXT\" on the disk\n"},
      {"BIG.BIN/X", "vnk cat: \"BIG.BIN\" is not a folder\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const CommandResult result = Vnk({"cat", image, c.path});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, c.message);
  }
}

TEST_F(VnkCat, ADamagedFileWritesNothingAndNamesTheDamage) {
  // BIG.BIN's chain broken after its first cluster: cluster 3 marked free in
  // both FAT copies.
  Bytes bytes = test::ReadBytes(raw);
  for (std::size_t copy = 0; copy < 2; ++copy) {
    // The first FAT starts at sector 1 (byte 512), and each copy is 9 sectors long. A FAT12 entry
    // n starts at byte n * 3 / 2, so cluster 3 is at 516 and 5124. Clearing the high nibble and
    // the next byte sets entry 3 to 0.
    const std::size_t at = 512 + copy * 9 * 512 + 3 * 3 / 2;  // cluster 3 is odd: its 12 bits start mid-byte
    bytes[at] &= 0x0F;
    bytes[at + 1] = 0;
  }
  test::WriteBytes(raw, bytes);
  const CommandResult result = Vnk({"cat", raw, "big.bin"});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.out, "");
  // rfind from position 0 tests only whether err begins with this text.
  EXPECT_EQ(result.err.rfind("vnk cat: BIG.BIN is damaged, nothing written: ", 0), 0u) << result.err;

  // The other files still read.
  EXPECT_EQ(Vnk({"cat", raw, "Old letters/Dear Sir.txt"}).exitCode, 0);
}

TEST_F(VnkCat, ASectorOfTheFileThatCannotBeReadFailsTheCommand) {
  test::ScopedEnvironment environment({{"VORNAK_DRIVE_A", raw},
                                       {"XDG_DATA_HOME", dir.File("data")},
                                       {"LD_PRELOAD", EIO_SHIM_PATH},
                                       {"VORNAK_TEST_EIO_FILE", raw},
                                       {"VORNAK_TEST_EIO_SECTORS", "35"},  // BIG.BIN's third cluster
                                       {"ASAN_OPTIONS", "verify_asan_link_order=0"}});
  const CommandResult result = test::VnkWithin(30, {"cat", "A:", "BIG.BIN"});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_NE(result.err.find("sector 35 of A: cannot be read"), std::string::npos) << result.err;
  EXPECT_NE(result.err.find("BIG.BIN is damaged, nothing written: its sector 35 could not be read"),
            std::string::npos)
      << result.err;
}

// On a terminal the control bytes must arrive as stored, with the escape sequence unchanged, just
// as cat would write them.
TEST_F(VnkCat, ATerminalGetsTheBytesAsCatWouldWriteThem) {
  const std::optional<test::TerminalResult> shown = test::VnkOnTerminal({"cat", image, "Old letters/Dear Sir.txt"});
  if (!shown) GTEST_SKIP() << "no terminal can be made here";
  EXPECT_EQ(shown->exitCode, 0);
  EXPECT_NE(shown->received.find("Dear Sir,"), std::string::npos) << shown->received;
  EXPECT_NE(shown->received.find("\x1b[2J"), std::string::npos) << shown->received;
}

}  // namespace
}  // namespace vornak

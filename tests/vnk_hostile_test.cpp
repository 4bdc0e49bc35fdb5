// Hostile files and disks through vnk, each named after its fault: every one
// ends in its message (or in the listing the scan rules give), never in a
// crash, a hang or a read outside the data. And every command that writes
// refuses a device that is not a floppy or is in use.

#include <gtest/gtest.h>
#include <sys/mount.h>

#include <filesystem>

#include "tests/support/drives.h"
#include "tests/support/fixtures.h"
#include "tests/support/reference_image.h"

namespace vornak {
namespace {

using test::Bytes;
using test::Join;
using test::Vnk;

// What list and info say of a file that is no image ("FILE" stands for its name).
std::string NoImage(const std::string& command) {
  return "vnk " + command + ": \"FILE\" is no Vornak image: its header or its sectors are not those of one\n";
}


Bytes Header360(uint8_t compressed) {
  Bytes header(22, 0);
  header[0] = 0xD0;  // 720 sectors
  header[1] = 0x02;
  header[2] = 2;
  header[3] = 4;
  const std::string name = "360KB 5.25 Disk";
  std::copy(name.begin(), name.end(), header.begin() + 4);
  header[21] = compressed;
  return header;
}

Bytes Le32(uint32_t value) {
  return {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value >> 16),
          static_cast<uint8_t>(value >> 24)};
}

// A raw 360 KB disk whose root directory (at 0xA00, 112 entries) holds `entries`.
Bytes Disk360(const std::vector<Bytes>& entries) { return test::DiskWithRootEntries(720, 0xA00, entries); }

struct HostileCase {
  const char* fault;
  Bytes file;
  std::vector<std::string> command;  // "FILE" stands for the fixture
  int status;
  std::string out;
  std::string err;
};

void PrintTo(const HostileCase& c, std::ostream* out) { *out << c.fault; }

class HostileFiles : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostileFiles, EndInTheirMessage) {
  const HostileCase& c = GetParam();
  test::TempDir dir;
  const std::string file = dir.File("fixture");
  test::WriteBytes(file, c.file);
  std::vector<std::string> words = c.command;
  for (std::string& word : words) {
    if (word == "FILE") word = file;
  }
  std::string err = c.err;
  if (std::size_t at = err.find("\"FILE\""); at != std::string::npos) err.replace(at + 1, 4, file);
  test::CommandResult result = Vnk(words);
  EXPECT_EQ(result.exitCode, c.status);
  EXPECT_EQ(result.out, c.out);
  EXPECT_EQ(result.err, err);
}

std::vector<HostileCase> Cases() {
  Bytes longGroupAtEnd = test::LongNameEntries("x")[0];
  // The first byte of a long-name piece is its sequence number; 0x5F is 0x40, the last-piece bit,
  // plus 0x1F, so this piece claims a group of 31 entries.
  longGroupAtEnd[0] = 0x5F;  // "31 entries" in the directory's last slot
  Bytes numberedZero = test::LongNameEntries("Zero")[0];
  // 0x40 sets the last-piece bit but leaves the number in the low bits at 0; the listing must pass
  // over this piece and still show the short entry after it.
  numberedZero[0] = 0x40;
  // 111 plain entries fill slots 1 to 111 and the long-name piece sits in slot 112, the root's
  // last, so the 31 entries it claims would lie past the directory; the expected listing is the
  // 111 short names alone.
  std::vector<Bytes> lastSlot(111, test::ShortEntry("FILE    TXT"));
  lastSlot.push_back(longGroupAtEnd);
  std::vector<Bytes> full(112, test::ShortEntry("FULL    TXT"));
  Bytes fullDisk = Disk360(full);
  // The 32 bytes right after the 112th entry, at 0xA00 + 112 * 32 = 0x1800, are set to 'Z', so a
  // scan reading one entry past the root directory would meet a non-zero entry; the listing must
  // still be exactly the 112 FULL.TXT lines.
  std::fill(fullDisk.begin() + 0xA00 + 112 * 32, fullDisk.begin() + 0xA00 + 113 * 32, 'Z');

  std::string fullListing;
  for (int i = 0; i < 112; ++i) fullListing += "FULL.TXT\n";
  std::string lastSlotListing;
  for (int i = 0; i < 111; ++i) lastSlotListing += "FILE.TXT\n";

  // The first five cases must be refused with the no-image message and status 1; the last three
  // are well-formed images with odd directories that must list normally with status 0.
  return {
      {"TrailerLengthLargerThanTheFile", Join({Bytes(30, 'a'), {0xFF, 0x00}, test::BytesOf("DesCriptIonTexT ")}),
       {"describe", "FILE"}, 1, "", NoImage("describe")},
      {"FileShorterThanTheMarkerAndTheLength", test::BytesOf("TexT "), {"describe", "FILE"}, 1, "",
       NoImage("describe")},
      {"FileShorterThanTheHeader", test::BytesOf("TexT "), {"list", "FILE"}, 1, "", NoImage("list")},
      {"RunCountPastTheEnd", Join({Header360(1), Le32(368640), Le32(0x00FFFFFF), Bytes(64, 0)}),
       {"list", "FILE"}, 1, "", NoImage("list")},
      {"RunReachingPastTotalLength",
       Join({Header360(1), Le32(368640), Le32(1), Le32((368600u << 10) | 100), {0}, Bytes(368600, 0)}),
       {"info", "FILE"}, 1, "", NoImage("info")},
      {"LongNameGroupClaiming31EntriesAtTheEnd", Join({Header360(0), Disk360(lastSlot)}), {"list", "FILE"}, 0,
       lastSlotListing, ""},
      {"LongNameEntryNumberedZero",
       Join({Header360(0), Disk360({numberedZero, test::ShortEntry("AFTER   TXT")})}), {"list", "FILE"}, 0,
       "AFTER.TXT\n", ""},
      {"RootDirectoryFilledToItsLastEntry", Join({Header360(0), fullDisk}), {"list", "FILE"}, 0, fullListing, ""},
  };
}

// Names each generated test after its fault, which is why every fault string is a plain run of
// letters and digits.
INSTANTIATE_TEST_SUITE_P(Vnk, HostileFiles, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return std::string(info.param.fault); });

// Breaks one field at a time in the boot sector of a 1440 KB FAT disk, at the standard FAT
// offsets: bytes per sector at 11, sectors per cluster at 13, FAT count at 16, sectors per FAT at
// 22. dir must fail with no output, and save must fail without leaving an image.
TEST(HostileDisks, ABootSectorWithImpossibleGeometryIsNoFormattedDisk) {
  test::TempDir dir;
  const std::string disk = dir.File("a.img");
  test::MakeFatDisk(disk, 1440);
  Bytes bytes = test::ReadBytes(disk);
  struct Fault {
    const char* name;
    std::size_t offset;
    uint8_t value;
  };
  const Fault faults[] = {{"no sectors per cluster", 13, 0},
                          {"no FAT copies", 16, 0},
                          {"sectors of 7 bytes", 11, 7},
                          {"FATs larger than the disk", 22, 0xFF}};
  for (const Fault& fault : faults) {
    SCOPED_TRACE(fault.name);
    // Each fault starts again from the unbroken bytes, so only one field is wrong per run.
    Bytes broken = bytes;
    broken[fault.offset] = fault.value;
    // Sectors per FAT is two bytes wide, so byte 23 is set too: 0xFFFF gives 65535 sectors per
    // FAT, against 2880 sectors on the whole disk.
    if (fault.offset == 22) broken[23] = 0xFF;
    test::WriteBytes(disk, broken);
    test::ScopedEnvironment drive{{{"VORNAK_DRIVE_A", disk}}};
    test::CommandResult listed = Vnk({"dir"});
    EXPECT_EQ(listed.exitCode, 1);
    EXPECT_EQ(listed.out, "");
    test::CommandResult saved = Vnk({"save", dir.File("x.vnk")});
    EXPECT_EQ(saved.exitCode, 1);
    // The message must name the unreadable file system and point to --size, and no x.vnk may be
    // left behind.
    EXPECT_NE(saved.err.find("The file system of the disk in A: cannot be read"), std::string::npos) << saved.err;
    EXPECT_NE(saved.err.find("--size"), std::string::npos) << saved.err;
    EXPECT_FALSE(std::filesystem::exists(dir.File("x.vnk")));
  }
}

// Devices every writing command must leave alone: not a floppy, or mounted.
TEST(HostileDisks, EveryCommandThatWritesRefusesADeviceThatIsNotAFloppy) {
  test::TempDir dir;
  const std::string source = dir.File("source.img"), image = dir.File("image.vnk");
  test::MakeFatDisk(source, 1440);
  // The image for restore is made from an ordinary 1440 KB file, before any loop device exists.
  ASSERT_EQ(Vnk({"import", source, image}).exitCode, 0);

  // A 4 MB disk with a FAT file system: its capacity reads as a 1.44 MB disk.
  const std::string big = dir.File("big.img");
  // 4096 KB, which is the 4194304 bytes that the refusal at the end must name.
  test::MakeFatDisk(big, 4096);
  test::LoopDevice loop(big);
  // Attaching a loop device needs privileges the test run may lack; in that case the test is
  // skipped with the helper's reason.
  if (loop.path().empty()) GTEST_SKIP() << loop.reason();
  // Snapshot of the backing file: each refused command must leave it byte for byte.
  const Bytes before = test::ReadBytes(big);
  test::ScopedEnvironment drive{{{"VORNAK_DRIVE_A", loop.path()}}};
  // Three writing commands, one of them format with an explicit --size 1440 that agrees with the
  // size the FAT claims; every one must exit non-zero.
  for (std::vector<std::string> words : {std::vector<std::string>{"restore", image, "--yes"},
                                         {"format", "--yes"}, {"format", "--yes", "--size", "1440"}}) {
    SCOPED_TRACE(testing::PrintToString(words));
    test::CommandResult result = Vnk(words);
    EXPECT_NE(result.exitCode, 0);
    EXPECT_EQ(test::ReadBytes(big), before);
  }
  // The refusal names the device and why.
  test::CommandResult format = Vnk({"format", "--yes"});
  EXPECT_NE(format.err.find(loop.path()), std::string::npos) << format.err;
  EXPECT_NE(format.err.find("4194304 bytes"), std::string::npos) << format.err;
}

// A 1474560-byte ext2 file system on a loop device, mounted read-only: format and restore must
// both exit 1 and leave its bytes as they were.
TEST(HostileDisks, AMountedFloppyIsNeverWritten) {
  test::TempDir dir;
  const std::string backing = dir.File("floppy.img");
  test::WriteBytes(backing, Bytes(1474560, 0));
  // -F lets mke2fs work on a regular file without asking; where mke2fs cannot run, the test is
  // skipped.
  if (test::Run({"mke2fs", "-q", "-F", backing}).exitCode != 0) GTEST_SKIP() << "no mke2fs";
  test::LoopDevice loop(backing);
  if (loop.path().empty()) GTEST_SKIP() << loop.reason();
  const std::string mountPoint = dir.File("mnt");
  std::filesystem::create_directory(mountPoint);
  // Mounting needs privileges; where it fails, the test is skipped rather than failed.
  if (::mount(loop.path().c_str(), mountPoint.c_str(), "ext2", MS_RDONLY, nullptr) != 0) {
    GTEST_SKIP() << "cannot mount here";
  }
  // Unmounts when the test body ends, even after a failed EXPECT. It is declared after loop, so it
  // is destroyed first and the unmount happens before loop's destructor runs.
  struct Unmount {
    std::string at;
    ~Unmount() { ::umount(at.c_str()); }
  } unmount{mountPoint};
  const Bytes before = test::ReadBytes(backing);
  test::ScopedEnvironment drive{{{"VORNAK_DRIVE_A", loop.path()}}};
  test::CommandResult format = Vnk({"format", "--yes"});
  EXPECT_EQ(format.exitCode, 1);
  EXPECT_NE(format.err.find("mounted on " + mountPoint), std::string::npos) << format.err;
  // none.vnk does not exist, so restore has no image to write; the byte check after it proves that
  // the mounted disk was not touched.
  test::CommandResult restored = Vnk({"restore", dir.File("none.vnk"), "--yes"});
  EXPECT_EQ(restored.exitCode, 1);
  EXPECT_EQ(test::ReadBytes(backing), before);
}

}  // namespace
}  // namespace vornak

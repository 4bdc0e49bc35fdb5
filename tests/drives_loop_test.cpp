// Block-device drives on real loop devices: reading and writing a floppy-sized
// device, a read-only one, and the refusals for devices that are not floppies
// or are mounted. Skipped where the machine gives no loop devices.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>

#include "drives/drive.h"
#include "drives/drive_table.h"
#include "drives/formatter.h"
#include "tests/support/drives.h"
#include "tests/support/fixtures.h"

namespace vornak::drives {
namespace {

using test::Bytes;

// Sector size for turning sector numbers into byte offsets.
constexpr std::size_t kSector = 512;

// Skips the test with the loop's own reason when no loop device could be set up.
#define REQUIRE_LOOP(loop) \
  if ((loop).path().empty()) GTEST_SKIP() << (loop).reason()

TEST(LoopDevices, AFloppySizedDeviceIsReadAndWritten) {
  test::TempDir dir;
  const std::string backing = dir.File("floppy.img");
  // 1474560 bytes = 2880 sectors of 512, the size of a 1.44 MB floppy.
  const Bytes original = test::RandomBytes(1474560, 21);
  test::WriteBytes(backing, original);
  test::LoopDevice loop(backing);
  REQUIRE_LOOP(loop);

  DriveSettings settings;
  settings.driveA = loop.path();
  EXPECT_EQ(ResolveDrives(settings)[0]->kind, DriveKind::Device);
  auto drive = MakeBlockDeviceDrive(loop.path());
  const Medium medium = drive->Inspect();
  EXPECT_EQ(medium.state, MediaState::Ready) << medium.detail;
  EXPECT_EQ(medium.bytes, 1474560u);

  Bytes buffer(100 * kSector);
  // Sectors 2800 to 2879 end at the last sector; the buffer holds more than the 80 sectors read.
  ASSERT_TRUE(drive->Read(2800, 80, buffer));
  EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + 80 * kSector, original.begin() + 2800 * kSector));
  // Sector 2880 is one past the end, so this read fails with code 8.
  EXPECT_EQ(drive->Read(2880, 1, buffer).code(), 8);

  const Bytes chunk = test::RandomBytes(100 * kSector, 22);
  ASSERT_TRUE(drive->Write(1000, 100, chunk));
  // The drive is closed before the backing file is read back and compared.
  drive->Close();
  Bytes expected = original;
  std::copy(chunk.begin(), chunk.end(), expected.begin() + 1000 * kSector);
  EXPECT_EQ(test::ReadBytes(backing), expected) << "the write reached the medium";

  ASSERT_TRUE(FormatDisk(*drive, 1440, {"LOOPED", 7}, true));
  EXPECT_EQ(test::Run({"fsck.fat", "-n", backing}).exitCode, 0);
  // A 720 KB format is refused on this device, which keeps its 1440 KB size.
  Status otherSize = FormatDisk(*drive, 720, {"", 7}, true);
  EXPECT_FALSE(otherSize) << "a device keeps the size of its disk";
}

TEST(LoopDevices, AReadOnlyDeviceAnswersWritesWithWriteProtected) {
  test::TempDir dir;
  const std::string backing = dir.File("floppy.img");
  // 737280 bytes = 720 KB.
  const Bytes original = test::RandomBytes(737280, 23);
  test::WriteBytes(backing, original);
  // The second argument makes the loop device read-only.
  test::LoopDevice loop(backing, true);
  REQUIRE_LOOP(loop);

  auto drive = MakeBlockDeviceDrive(loop.path());
  EXPECT_EQ(drive->Inspect().state, MediaState::WriteProtected);
  SectorStatus written = drive->Write(0, 1, Bytes(kSector, 0));
  EXPECT_EQ(written.code(), 0) << written.detail();
  Bytes buffer(kSector);
  EXPECT_TRUE(drive->Read(0, 1, buffer)) << "reading stays possible";
  EXPECT_FALSE(FormatDisk(*drive, 720, {"", 1}, true));
  EXPECT_EQ(test::ReadBytes(backing), original);
}

TEST(LoopDevices, ADeviceThatIsNotAFloppyIsNeverWrittenNorFormatted) {
  test::TempDir dir;
  const std::string backing = dir.File("disk.img");
  const Bytes original = test::RandomBytes(4 * 1024 * 1024, 24);
  test::WriteBytes(backing, original);
  test::LoopDevice loop(backing);
  REQUIRE_LOOP(loop);

  auto drive = MakeBlockDeviceDrive(loop.path());
  EXPECT_EQ(drive->Inspect().state, MediaState::UnknownMedia);
  SectorStatus written = drive->Write(0, 1, Bytes(kSector, 0));
  // A refusal carries code 12, and its detail names the device and its size.
  EXPECT_EQ(written.code(), 12);
  EXPECT_NE(written.detail().find("refusing to write to " + loop.path()), std::string::npos) << written.detail();
  EXPECT_NE(written.detail().find("4194304 bytes"), std::string::npos) << written.detail();
  // Quick and full formats are both refused for a device of this size.
  for (bool quick : {true, false}) {
    Status formatted = FormatDisk(*drive, 1440, {"", 1}, quick);
    ASSERT_FALSE(formatted);
    EXPECT_NE(formatted.message().find("not the size of a floppy disk"), std::string::npos);
  }
  EXPECT_EQ(test::ReadBytes(backing), original);
}

// A drive on `device` whose mount table says it is mounted on /media/floppy.
std::unique_ptr<Drive> DriveListedAsMounted(const test::TempDir& dir, const std::string& device) {
  struct stat status {};
  EXPECT_EQ(::stat(device.c_str(), &status), 0);
  const std::string table = dir.File("mountinfo");
  test::WriteBytes(table, test::BytesOf("40 22 " + std::to_string(major(status.st_rdev)) + ":" +
                                        std::to_string(minor(status.st_rdev)) +
                                        " / /media/floppy rw - vfat " + device + " rw\n"));
  return MakeBlockDeviceDrive(device, table);
}

TEST(LoopDevices, ADeviceMountedOrInUseIsNeverWritten) {
  test::TempDir dir;
  const std::string backing = dir.File("floppy.img");
  test::MakeFatDisk(backing, 1440, "INUSE");
  const Bytes original = test::ReadBytes(backing);
  test::LoopDevice loop(backing);
  REQUIRE_LOOP(loop);

  struct Case {
    const char* name;
    std::unique_ptr<Drive> drive;
    bool holdExclusively;  // another holder has the device, as a mount does
    const char* reason;
  };
  Case cases[] = {
      {"listed in the mount table", DriveListedAsMounted(dir, loop.path()), false, "mounted on /media/floppy"},
      {"held by the kernel for someone else", MakeBlockDeviceDrive(loop.path(), "/nonexistent"), true, "in use"},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Holding the device open with O_EXCL makes it busy to the drive; the second case's table path
    // does not exist, so only this hold explains its refusal.
    const int holder = c.holdExclusively ? ::open(loop.path().c_str(), O_RDONLY | O_EXCL) : -1;
    SectorStatus written = c.drive->Write(0, 1, Bytes(kSector, 0));
    EXPECT_EQ(written.code(), 12);
    EXPECT_NE(written.detail().find(c.reason), std::string::npos) << written.detail();
    EXPECT_NE(written.detail().find(loop.path()), std::string::npos) << written.detail();
    EXPECT_FALSE(FormatDisk(*c.drive, 1440, {"", 1}, true));
    if (holder >= 0) ::close(holder);
  }
  EXPECT_EQ(test::ReadBytes(backing), original);
}

TEST(LoopDevices, AReallyMountedDeviceIsNeverWritten) {
  test::TempDir dir;
  const std::string backing = dir.File("floppy.img");
  test::WriteBytes(backing, Bytes(1474560, 0));
  // Any file system the kernel has will do: it is the mount that counts.
  if (test::Run({"mke2fs", "-q", "-F", backing}).exitCode != 0) GTEST_SKIP() << "no mke2fs";
  const Bytes original = test::ReadBytes(backing);
  test::LoopDevice loop(backing);
  REQUIRE_LOOP(loop);
  const std::string mountPoint = dir.File("mnt");
  std::filesystem::create_directory(mountPoint);
  // Mounting needs privileges the test may not have, so failure skips rather than fails.
  if (::mount(loop.path().c_str(), mountPoint.c_str(), "ext2", MS_RDONLY, nullptr) != 0) {
    GTEST_SKIP() << "this machine does not let the test mount a file system";
  }
  // Declared after loop, so it unmounts before the loop device is released, on every exit from the
  // test.
  struct Unmount {
    std::string at;
    ~Unmount() { ::umount(at.c_str()); }
  } unmount{mountPoint};

  // No table path is given, so the drive must find the real mount by itself.
  auto drive = MakeBlockDeviceDrive(loop.path());
  SectorStatus written = drive->Write(0, 1, Bytes(kSector, 0));
  EXPECT_EQ(written.code(), 12);
  EXPECT_NE(written.detail().find("mounted on " + mountPoint), std::string::npos) << written.detail();
  EXPECT_FALSE(FormatDisk(*drive, 1440, {"", 1}, true));
  EXPECT_EQ(test::ReadBytes(backing), original);
}

}  // namespace
}  // namespace vornak::drives

// vnk drives, vnk dir and vnk format, run as the user runs them, with the
// drives chosen through VORNAK_DRIVE_A and VORNAK_DRIVE_B.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "drives/drive_table.h"
#include "tests/support/drives.h"
#include "tests/support/fixtures.h"

namespace vornak {
namespace {

using test::Bytes;
using test::CommandResult;

struct SizeCase {
  int kb;
  const char* formatName;
};
// The four floppy sizes every size loop walks; kb is passed to --size and to test::MakeFatDisk,
// and formatName must appear as the format column that vnk drives prints for a disk of that size.
constexpr SizeCase kSizes[] = {
    {1440, "1.44MB 3.5 Disk"}, {1200, "1.2MB 5.25 Disk"}, {720, "720KB 3.5 Disk"}, {360, "360KB 5.25 Disk"}};

// Each test gets its own dir_, so disk images and the default floppy of one test never meet
// another's.
class VnkDrives : public ::testing::Test {
 protected:
  // Runs vnk with A: and B: on the given paths (empty: not set) and the
  // default floppy kept inside the test's folder.
  CommandResult Vnk(const std::vector<std::string>& arguments, const std::string& a, const std::string& b = "") {
    // An empty path maps to std::nullopt, so the variable is left unset rather than set to an
    // empty string. XDG_DATA_HOME points into dir_, so a default floppy made when A: is unset
    // lands inside the test's folder.
    test::ScopedEnvironment environment(
        {{"VORNAK_DRIVE_A", a.empty() ? std::nullopt : std::optional(a)},
         {"VORNAK_DRIVE_B", b.empty() ? std::nullopt : std::optional(b)},
         {"XDG_DATA_HOME", dir_.File("data")},
         {"MTOOLS_SKIP_CHECK", "1"}});
    // The command runs while environment is still alive; the variables go back only when this
    // function returns.
    return test::Vnk(arguments);
  }
  test::TempDir dir_;
};

TEST_F(VnkDrives, DetectsTheFormatOfADiskOfEachSize) {
  for (const SizeCase& size : kSizes) {
    SCOPED_TRACE(size.kb);
    // One file per size, so each check reads a disk just made by MakeFatDisk and nothing left by
    // an earlier size.
    const std::string disk = dir_.File("disk" + std::to_string(size.kb) + ".img");
    test::MakeFatDisk(disk, size.kb);
    // B: names a file that is never created, so the second line must read "no disk" with "-" as
    // its format.
    CommandResult drives = Vnk({"drives"}, disk, dir_.File("missing.img"));
    EXPECT_EQ(drives.exitCode, 0) << drives.err;
    EXPECT_EQ(drives.out, "A:\t" + disk + "\tvirtual\tready\t" + size.formatName + "\nB:\t" +
                              dir_.File("missing.img") + "\tvirtual\tno disk\t-\n");
  }
}

TEST_F(VnkDrives, FormatsEachSizeIntoADiskFsckAndMtoolsAccept) {
  for (const SizeCase& size : kSizes) {
    SCOPED_TRACE(size.kb);
    // The same file serves every size, so each format must set its length; file_size checks it,
    // e.g. 720 KB gives 737280 bytes.
    const std::string disk = dir_.File("disk.img");  // resized by each format in turn
    // A label such as "VNK 1440" has 8 characters, within the 11 that the usage errors allow.
    const std::string label = "VNK " + std::to_string(size.kb);
    CommandResult formatted = Vnk({"format", "A:", "--yes", "--size", std::to_string(size.kb), "--label", label}, disk);
    ASSERT_EQ(formatted.exitCode, 0) << formatted.err;
    EXPECT_EQ(std::filesystem::file_size(disk), uint64_t(size.kb) * 1024);
    // fsck.fat -n only checks the image; the failure message spells out a command that reproduces
    // the disk.
    CommandResult fsck = test::Run({"fsck.fat", "-n", disk});
    EXPECT_EQ(fsck.exitCode, 0) << fsck.out << "\nrerun: VORNAK_DRIVE_A=" << disk << " vnk format --size "
                                << size.kb << " && fsck.fat -n " << disk;
    CommandResult mdir = test::Run({"mdir", "-i", disk, "::"});
    EXPECT_NE(mdir.out.find("Volume in drive : is " + label), std::string::npos) << mdir.out << mdir.err;
    // The fresh disk must also be recognised by vnk drives as the size it was formatted to.
    EXPECT_NE(Vnk({"drives"}, disk).out.find(size.formatName), std::string::npos);
  }
  // A full format of B: into a pipe says only what it did, no percentages.
  CommandResult full = Vnk({"format", "b:", "--size", "360", "--full", "-y"}, "", dir_.File("b.img"));
  EXPECT_EQ(full.exitCode, 0) << full.err;
  EXPECT_EQ(full.err.find('%'), std::string::npos) << full.err;
  EXPECT_NE(full.err.find("Formatted B:"), std::string::npos) << full.err;
  EXPECT_EQ(test::Run({"fsck.fat", "-n", dir_.File("b.img")}).exitCode, 0);
}

TEST_F(VnkDrives, DirListsTheNamesAsTheFileSystemHoldsThem) {
  const std::string disk = dir_.File("disk.img");
  // The label LISTED is written to the disk, yet it must not appear in the dir output below.
  test::MakeFatDisk(disk, 1440, "LISTED");
  test::PutFile(disk, "::Annual report 1997.doc", test::BytesOf("x"));
  test::Mtools("mmd", {"-i", disk, "::PHOTOS"});
  test::Mtools("mmd", {"-i", disk, "::Private"});
  // Hiding Private makes its attribute word 0x12 rather than 0x10, so it gets no <Dir> suffix
  // while PHOTOS does.
  test::Mtools("mattrib", {"-i", disk, "+h", "::Private"});
  test::PutFile(disk, "::AUTOEXEC.BAT", test::BytesOf("@echo off"));

  CommandResult dir = Vnk({"dir"}, disk);
  EXPECT_EQ(dir.exitCode, 0) << dir.err;
  // Only a folder whose attribute word is 16 alone gets the suffix.
  EXPECT_EQ(dir.out, "Annual report 1997.doc\nPHOTOS   <Dir>\nPrivate\nAUTOEXEC.BAT\n");

  const std::string empty = dir_.File("empty.img");
  test::MakeFatDisk(empty, 720);
  // dir B: reads the second drive; a formatted disk with nothing on it prints nothing and still
  // succeeds.
  CommandResult none = Vnk({"dir", "B:"}, disk, empty);
  EXPECT_EQ(none.exitCode, 0) << none.err;
  EXPECT_EQ(none.out, "");
}

TEST_F(VnkDrives, ReportsFailuresAndUsageErrors) {
  const std::string disk = dir_.File("disk.img");
  test::MakeFatDisk(disk, 720);
  const std::string unformatted = dir_.File("blank.img");
  // 368640 zero bytes are the size of a 360 KB disk but hold no boot sector.
  test::WriteBytes(unformatted, Bytes(368640, 0));
  const std::string locked = dir_.File("locked.img");
  test::MakeFatDisk(locked, 360);
  ::chmod(locked.c_str(), 0444);
  const Bytes lockedBytes = test::ReadBytes(locked);

  struct Case {
    std::vector<std::string> arguments;
    std::string a, b;
    int exitCode;
    const char* message;
  };
  // Exit code 1 marks a failure at the drive or disk, 2 a usage error; in every case stdout stays
  // empty.
  const Case cases[] = {
      {{"dir"}, dir_.File("missing.img"), "", 1, "no disk in the drive"},
      {{"dir"}, unformatted, "", 1, "holds no readable FAT12 disk"},
      {{"dir", "C:"}, disk, "", 2, "a drive is A: or B:"},
      {{"format", "--yes", "--size", "800"}, disk, "", 2, "--size is 1440, 1200, 720 or 360"},
      {{"format", "--yes", "--label", "A LABEL TOO LONG"}, disk, "", 2, "at most 11 characters"},
      {{"format", "--yes", "--label", "A/B"}, disk, "", 2, "cannot hold the character '/'"},
      {{"format", "--yes"}, locked, "", 1, "write-protected"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments[0] + " " + (c.arguments.size() > 1 ? c.arguments[1] : ""));
    CommandResult result = Vnk(c.arguments, c.a, c.b);
    EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
    EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    EXPECT_EQ(result.out, "");
  }
  EXPECT_EQ(test::ReadBytes(locked), lockedBytes);
  // A drive's file that another program is writing (flock(1) holding its
  // lock) is not formatted under it.
  if (!test::ToolPath("flock").empty()) {
    const Bytes diskBytes = test::ReadBytes(disk);
    // flock -n fails while the outer flock holds the lock, so "held" proves the lock is taken
    // before vnk runs, and the status line carries vnk's exit code.
    const std::string script = "flock -n '" + disk + "' true || echo held; " + VNK_PATH + " format --yes; echo \"status $?\"";
    test::ScopedEnvironment drive{{{"VORNAK_DRIVE_A", disk}}};
    // The outer flock keeps the disk's lock for as long as the whole script runs.
    CommandResult held = test::Run({"flock", disk, "sh", "-c", script});
    EXPECT_EQ(held.out, "held\nstatus 1\n") << held.err;
    EXPECT_NE(held.err.find("\"" + disk + "\": another program is writing it"), std::string::npos) << held.err;
    EXPECT_EQ(test::ReadBytes(disk), diskBytes);
  }
  // B: exists only where something backs it.
  if (drives::FloppyDevices(drives::SettingsFromEnvironment()).empty()) {
    CommandResult noB = Vnk({"format", "B:", "--yes"}, disk);
    EXPECT_EQ(noB.exitCode, 1);
    EXPECT_NE(noB.err.find("there is no drive B:"), std::string::npos) << noB.err;
  }
}

TEST_F(VnkDrives, WithoutSettingsAIsTheDefaultVirtualFloppy) {
  if (!drives::FloppyDevices(drives::SettingsFromEnvironment()).empty()) {
    GTEST_SKIP() << "this machine has floppy drives of its own";
  }
  // The default floppy lives under XDG_DATA_HOME, which Vnk points at dir_/data; it must come out
  // as a ready 1.44 MB disk that fsck.fat accepts.
  const std::string fallback = dir_.File("data") + "/vornak/drive-a.img";
  CommandResult drives = Vnk({"drives"}, "");
  EXPECT_EQ(drives.exitCode, 0) << drives.err;
  EXPECT_EQ(drives.out, "A:\t" + fallback + "\tvirtual\tready\t1.44MB 3.5 Disk\n");
  EXPECT_EQ(test::Run({"fsck.fat", "-n", fallback}).exitCode, 0);
}

TEST_F(VnkDrives, NeverFormatsABlockDeviceThatIsNotAFloppy) {
  const std::string backing = dir_.File("disk.img");
  // 4 MiB of seeded random bytes: not a floppy size, so any write would show up as a changed byte.
  const Bytes original = test::RandomBytes(4 * 1024 * 1024, 31);
  test::WriteBytes(backing, original);
  test::LoopDevice loop(backing);
  if (loop.path().empty()) GTEST_SKIP() << loop.reason();

  // A plain format, a full format and one with an explicit size must all be refused.
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"format", "--yes"}, {"format", "--yes", "--full"}, {"format", "--yes", "--size", "720"}}) {
    CommandResult refused = Vnk(arguments, loop.path());
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.err.find("refusing to write to " + loop.path()), std::string::npos) << refused.err;
  }
  CommandResult drives = Vnk({"drives"}, loop.path());
  // The device is still listed, with kind device and media unknown, without being touched.
  EXPECT_NE(drives.out.find("\tdevice\tunknown media\t"), std::string::npos) << drives.out;
  EXPECT_EQ(test::ReadBytes(backing), original);
}

}  // namespace
}  // namespace vornak

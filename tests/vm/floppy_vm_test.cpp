// vnk on the kernel's floppy driver and on a SCSI disk with a bad sector, in
// a virtual PC booted once for every scenario (tests/vm/guest/scenarios.sh).
// Skipped where the machine has no QEMU, busybox or cpio, or apt cannot fetch
// Debian's kernel package.

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>

#include "image/checksums.h"
#include "tests/support/fixtures.h"
#include "tests/vm/virtual_pc.h"
#include "transfer/mapfile.h"

namespace vornak::test {
namespace {

// The floppy sector size, in bytes. Byte offsets in the expected images are sector numbers times
// this.
constexpr std::size_t kSector = 512;
constexpr uint32_t kBadSector = 39;  // the sector the SCSI disk cannot read
// The sector number that the verify-changed step must report after change-sector has run.
constexpr uint32_t kChangedSector = 100;
// The README's contents. The scsi-extracted step's SHA-256 is compared against the hash of these
// bytes.
constexpr const char* kReadme = "A floppy in a virtual PC.\n";

class FloppyVm : public ::testing::Test {
 protected:
  // Runs once for the whole suite, so the virtual PC boots a single time and every test reads its
  // recorded steps. When a tool or the kernel is missing, reason_ is set and run_ stays null.
  static void SetUpTestSuite() {
    folder_ = new TempDir;
    reason_ = MissingTools();
    Boot boot;
    // MissingTools is checked first; PrepareKernel runs only when no tool is missing, and it
    // writes its own reason_ if it fails.
    if (reason_.empty() && !PrepareKernel(VORNAK_VM_CACHE, boot.kernel, reason_)) return;
    if (!reason_.empty()) return;

    // A: a 1.44 MB disk with files in the root and in a folder; B: a 720 KB
    // disk, write-protected; the disk put into B: later; a changed sector.
    MakeFatDisk(folder_->File("a.img"), 1440, "VORNAK");
    Mtools("mmd", {"-i", folder_->File("a.img"), "::DOCS"});
    PutFile(folder_->File("a.img"), "::README.TXT", BytesOf(kReadme));
    PutFile(folder_->File("a.img"), "::DOCS/DATA.BIN", RandomBytes(70000, 5));
    MakeFatDisk(folder_->File("b.img"), 720, "SEVENTWENTY");
    PutFile(folder_->File("b.img"), "::B.TXT", BytesOf("on the 720 KB disk\n"));
    MakeFatDisk(folder_->File("other.img"), 1440, "OTHER");
    WriteBytes(folder_->File("sector.bin"), RandomBytes(kSector, 6));
    // The untouched A: image, kept before the guest can write its drive copy. The expected images
    // of the SCSI saves are built from it, zeroed where sectors are bad.
    original_ = ReadBytes(folder_->File("a.img"));
    // QEMU gets a copy, so a.img stays the reference for the saves while the guest formats and
    // changes drive-a.img.
    WriteBytes(folder_->File("drive-a.img"), original_);
    // B:'s drive copy is attached read-only. The write-protection test later compares it with
    // b.img.
    WriteBytes(folder_->File("drive-b.img"), ReadBytes(folder_->File("b.img")));

    boot.vnk = VNK_PATH;
    boot.guestFolder = VORNAK_VM_GUEST;
    // These files end up under /fixtures in the guest's initramfs.
    boot.fixtures = {{"a.img", folder_->File("a.img")}, {"sector.bin", folder_->File("sector.bin")}};
    // Index 0 becomes A:, writable; index 1 becomes B:, read-only.
    boot.floppies = {{folder_->File("drive-a.img"), false}, {folder_->File("drive-b.img"), true}};
    // Monitor requests from the guest that name files in braces are resolved in this folder, e.g.
    // other.img when a disk is swapped into B:.
    boot.monitorFolder = folder_->path();
    run_ = new GuestRun(BootVirtualPc(boot));
    std::cout << "The virtual PC ran for " << run_->seconds << " s\n";
    // What the guest printed stays beside the build for a look after a failure.
    try {
      WriteBytes(VORNAK_VM_CONSOLE, BytesOf(run_->console));
      std::cout << "Its console is in " VORNAK_VM_CONSOLE "\n";
    } catch (const std::exception& error) {
      std::cout << "Its console was not kept: " << error.what() << "\n";
    }
    // Prints the rest of the "@@booted" line: a console line "@@booted X" prints "The guest booted
    // X". The 8 is the length of the marker.
    if (const std::size_t booted = run_->console.find("@@booted"); booted != std::string::npos) {
      std::cout << "The guest booted" << run_->console.substr(booted + 8, run_->console.find('\n', booted) - booted - 8)
                << "\n";
    }
    // The steps are kept in a map, so they print in name order, not in the order they ran.
    for (const auto& [name, step] : run_->steps) {
      std::cout << "  " << name << ": exit status " << step.status << " after " << step.milliseconds << " ms\n";
    }
  }

  // Deleting null is a no-op, so this also holds when set-up returned early.
  static void TearDownTestSuite() {
    delete run_;
    delete folder_;
  }

  void SetUp() override {
    // The skip comes first, so a null run_ is never read when set-up gave up early.
    if (!reason_.empty()) GTEST_SKIP() << reason_;
    // Each test fails at once when the guest did not finish, and prints the whole console.
    ASSERT_TRUE(run_->finished) << run_->failure << "\n" << run_->console;
  }

  // The step `name` of the guest, which must have run.
  static const GuestStep& Step(const std::string& name) {
    // Returned for an unknown step, so a test can keep reading fields after the non-fatal failure
    // below.
    static const GuestStep missing;
    auto found = run_->steps.find(name);
    if (found == run_->steps.end()) {
      ADD_FAILURE() << "the guest reported no step " << name;
      return missing;
    }
    return found->second;
  }

  static std::string Sha256(const Bytes& bytes) { return Sha256Of(bytes); }

  static TempDir* folder_;
  static std::string reason_;
  static GuestRun* run_;
  static Bytes original_;
};

TempDir* FloppyVm::folder_ = nullptr;
std::string FloppyVm::reason_;
GuestRun* FloppyVm::run_ = nullptr;
Bytes FloppyVm::original_;

// The drives step prints tab-separated lines, and both must match how the floppies were attached.
TEST_F(FloppyVm, DrivesShowEachDiskAndItsWriteProtection) {
  const GuestStep& drives = Step("drives");
  EXPECT_EQ(drives.status, 0) << drives.err;
  EXPECT_NE(drives.out.find("A:\t/dev/fd0\tdevice\tready\t1.44MB"), std::string::npos) << drives.out;
  EXPECT_NE(drives.out.find("B:\t/dev/fd1\tdevice\twrite-protected\t720KB"), std::string::npos) << drives.out;
}

TEST_F(FloppyVm, FilesAreListedAndExtracted) {
  // Only the listing's content is checked for dir, not its exit status.
  EXPECT_NE(Step("dir").out.find("README"), std::string::npos) << Step("dir").out << Step("dir").err;
  const GuestStep& listed = Step("ls");
  EXPECT_EQ(listed.status, 0) << listed.err;
  EXPECT_NE(listed.out.find("DATA.BIN"), std::string::npos) << listed.out;
  const GuestStep& extracted = Step("extract");
  EXPECT_EQ(extracted.status, 0) << extracted.err;
  // A sha256sum-style line: the digest, two spaces, then the path. RandomBytes gets the same
  // arguments that built DATA.BIN.
  EXPECT_NE(extracted.out.find(Sha256(RandomBytes(70000, 5)) + "  ./DOCS/DATA.BIN"), std::string::npos)
      << extracted.out;
}

TEST_F(FloppyVm, ASaveHoldsTheDiskByteForByte) {
  const struct {
    const char* step;
    std::string disk;
  } cases[] = {{"save", folder_->File("a.img")}, {"save-720", folder_->File("b.img")}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.step);
    EXPECT_EQ(Step(c.step).status, 0) << Step(c.step).err;
    const GuestStep& sha = Step(std::string(c.step) + "-sha");
    // The first 64 characters are the hex SHA-256 digest.
    EXPECT_EQ(sha.out.substr(0, 64), Sha256(ReadBytes(c.disk))) << sha.out << sha.err;
  }
}

TEST_F(FloppyVm, VerifyNamesTheChangedSectorAndRestorePutsItBack) {
  ASSERT_EQ(Step("change-sector").status, 0) << Step("change-sector").err;
  const GuestStep& changed = Step("verify-changed");
  // Status 1 is the result of a mismatch. The sector number may be in either stream.
  EXPECT_EQ(changed.status, 1);
  EXPECT_NE((changed.out + changed.err).find(std::to_string(kChangedSector)), std::string::npos)
      << changed.out << changed.err;
  EXPECT_EQ(Step("restore").status, 0) << Step("restore").err;
  EXPECT_EQ(Step("verify-restored").status, 0) << Step("verify-restored").out << Step("verify-restored").err;
}

// Both refusals must exit with 1 and give the tool's own message rather than the kernel's
// "Read-only file system".
TEST_F(FloppyVm, AWriteProtectedDiskRefusesInItsOwnWords) {
  const struct {
    const char* step;
    const char* words;
  } cases[] = {{"protected-format", "/dev/fd1: the disk is write-protected"},
               {"protected-restore", "vnk restore: Disk is write protected."}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.step);
    const GuestStep& refused = Step(c.step);
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find(c.words), std::string::npos) << refused.err;
    EXPECT_EQ(refused.err.find("Read-only file system"), std::string::npos) << refused.err;
  }
  // The B: drive file must still equal b.img byte for byte, so no step wrote to it.
  EXPECT_EQ(ReadBytes(folder_->File("drive-b.img")), ReadBytes(folder_->File("b.img")));
}

TEST_F(FloppyVm, AFormattedFloppyPassesTheFileSystemCheck) {
  ASSERT_EQ(Step("format").status, 0) << Step("format").err;
  // Runs on the host after the guest has finished, reading the A: drive file in place. The -n
  // option keeps fsck.fat from changing it.
  const CommandResult checked = test::Run({"fsck.fat", "-n", folder_->File("drive-a.img")});
  EXPECT_EQ(checked.exitCode, 0) << checked.out << checked.err;
  // "0/2847" means no cluster is in use on the freshly formatted disk.
  EXPECT_NE(checked.out.find(", 0/2847 clusters"), std::string::npos) << "no cluster in use: " << checked.out;
}

// The kernel reads the disk through its page cache 4 KB at a time; the sectors
// that share a block with the bad one must still be read.
TEST_F(FloppyVm, ABadSectorOfABlockDeviceCostsOnlyItself) {
  // The load step's errors are printed too, since a failed fill may start there.
  ASSERT_EQ(Step("scsi-fill").status, 0) << Step("scsi-load").err << Step("scsi-fill").err;
  const GuestStep& saved = Step("scsi-save");
  // Exit status 3 is what a save that met bad sectors returns.
  EXPECT_EQ(saved.status, 3) << saved.err;
  EXPECT_NE(saved.err.find("Bad sector Num.  " + std::to_string(kBadSector) + "\n"), std::string::npos) << saved.err;
  EXPECT_NE(saved.err.find("Source contained 1 bad sector."), std::string::npos) << saved.err;

  Bytes expected = original_;
  // The bad sector's 512 bytes at offset 39 × 512 = 19968 are zero in the saved image.
  std::fill_n(expected.begin() + kBadSector * kSector, kSector, uint8_t{0});
  EXPECT_EQ(Step("scsi-save-sha").out.substr(0, 64), Sha256(expected)) << Step("scsi-save-sha").err;

  // 2880 sectors of 512 bytes make the 1,474,560 bytes of a 1.44 MB disk.
  Result<RescueMap> map = ParseMapFile(Step("scsi-map").out, 2880);
  ASSERT_TRUE(map) << map.message() << Step("scsi-map").out;
  EXPECT_EQ(map->imageSha256, Sha256(expected));
  for (std::size_t sector = 0; sector < map->states.size(); ++sector) {
    // Only sector 39 is Bad; the others in its 4 KB block, 32 to 39, must be Read.
    EXPECT_EQ(map->states[sector], sector == kBadSector ? SectorState::Bad : SectorState::Read) << sector;
  }

  // A resumed save tries the bad sector again, on each pass, and nothing else.
  const GuestStep& resumed = Step("scsi-resume");
  // The resume still reports exactly one bad sector and leaves the image unchanged.
  EXPECT_EQ(resumed.status, 3) << resumed.err;
  EXPECT_NE(resumed.err.find("Source contained 1 bad sector."), std::string::npos) << resumed.err;
  EXPECT_EQ(Step("scsi-resume-sha").out.substr(0, 64), Sha256(expected)) << Step("scsi-resume-sha").err;

  const GuestStep& verified = Step("scsi-verify");
  EXPECT_EQ(verified.status, 1);
  const std::string said = verified.out + verified.err;
  EXPECT_NE(said.find(std::to_string(kBadSector)), std::string::npos) << said;
  // The neighbouring sector 38 must not be named.
  EXPECT_EQ(said.find(std::to_string(kBadSector - 1)), std::string::npos) << said;

  // ls and extract read the whole disk and fail for the bad sector, naming
  // it alone; the folders and the file that share its block are read.
  for (const char* step : {"scsi-ls", "scsi-extract"}) {
    SCOPED_TRACE(step);
    EXPECT_EQ(Step(step).status, 1) << Step(step).err;
    EXPECT_NE(Step(step).err.find("sector " + std::to_string(kBadSector) + " of A: cannot be read"), std::string::npos)
        << Step(step).err;
    EXPECT_EQ(Step(step).err.find("sector " + std::to_string(kBadSector - 1)), std::string::npos) << Step(step).err;
  }
  // The listing still shows DOCS/DATA.BIN despite the failure.
  EXPECT_NE(Step("scsi-ls").out.find("DOCS/DATA.BIN"), std::string::npos) << Step("scsi-ls").out;
  // The README shares the bad sector's block and must still be read correctly.
  EXPECT_EQ(Step("scsi-extracted").out.substr(0, 64), Sha256(BytesOf(kReadme))) << Step("scsi-extracted").err;
}

// On a disk of 4096-byte sectors the least that can fail is eight of ours.
TEST_F(FloppyVm, ABadSectorOfFourKilobytesCostsItsEightFloppySectors) {
  // The bad 4096-byte sector is the disk's sector 5. It covers bytes 20480 to 24575, which are
  // floppy sectors 40 to 47.
  ASSERT_EQ(Step("scsi4k-fill").status, 0) << Step("scsi4k-load").err << Step("scsi4k-fill").err;
  const GuestStep& saved = Step("scsi4k-save");
  EXPECT_EQ(saved.status, 3) << saved.err;
  std::string bad;
  for (int sector = 40; sector < 48; ++sector) bad += "Bad sector Num.  " + std::to_string(sector) + "\n";
  // The eight lines must be consecutive, in order, and followed by the summary in the plural.
  EXPECT_NE(saved.err.find(bad + "Source contained 8 bad sectors."), std::string::npos) << saved.err;
  Bytes expected = original_;
  // 40 × 512 = 20480 is where the zeroed run of 8 × 512 = 4096 bytes starts.
  std::fill_n(expected.begin() + 40 * kSector, 8 * kSector, uint8_t{0});
  EXPECT_EQ(Step("scsi4k-save-sha").out.substr(0, 64), Sha256(expected)) << Step("scsi4k-save-sha").err;
}

TEST_F(FloppyVm, AnEmptyDriveIsRefusedAndAChangedDiskIsReadAfresh) {
  EXPECT_NE(Step("empty-drives").out.find("B:\t/dev/fd1\tdevice\tno disk"), std::string::npos)
      << Step("empty-drives").out << Step("empty-drives").err;
  for (const char* step : {"empty-save", "empty-dir"}) {
    SCOPED_TRACE(step);
    EXPECT_EQ(Step(step).status, 1) << Step(step).err;
    // The time is printed to show how long a failure on an empty drive takes.
    std::cout << step << " failed after " << Step(step).milliseconds << " ms\n";
  }
  EXPECT_NE(Step("empty-save").err.find("vnk save: B: (/dev/fd1) holds no readable disk"), std::string::npos)
      << Step("empty-save").err;
  // The 1.44 MB disk now in B:, whose size the drive learns anew.
  EXPECT_NE(Step("changed-drives").out.find("B:\t/dev/fd1\tdevice\twrite-protected\t1.44MB"), std::string::npos)
      << Step("changed-drives").out << Step("changed-drives").err;
  EXPECT_EQ(Step("changed-save").status, 0) << Step("changed-save").err;
  // The disk put into B: is other.img, so the save must hash to it.
  EXPECT_EQ(Step("changed-save-sha").out.substr(0, 64), Sha256(ReadBytes(folder_->File("other.img"))));
}

TEST_F(FloppyVm, ABatchSavesEachDiskPutInTheDriveAtItsPrompt) {
  const GuestStep& batch = Step("batch");
  EXPECT_EQ(batch.status, 0) << batch.out << batch.err;
  // The batch's first disk is other.img and its second is b.img, in the order the prompts came.
  EXPECT_EQ(Step("batch-sha-1").out.substr(0, 64), Sha256(ReadBytes(folder_->File("other.img"))))
      << Step("batch-sha-1").err;
  EXPECT_EQ(Step("batch-sha-2").out.substr(0, 64), Sha256(ReadBytes(folder_->File("b.img"))))
      << Step("batch-sha-2").err;
  // The log names both disks, each with its own format.
  const std::string log = Step("batch-log").out;
  // Log lines are comma-separated: the number, the image path, then the detected format.
  EXPECT_NE(log.find("1,/tmp/box-01.vnk,1.44MB 3.5 Disk,"), std::string::npos) << log;
  EXPECT_NE(log.find("2,/tmp/box-02.vnk,720KB 3.5 Disk,"), std::string::npos) << log;
}

}  // namespace
}  // namespace vornak::test

// The transfer engine's sector calls: what each failure code leads to, the
// calls the drive of a transfer refuses, a failed read's leftovers kept out
// of the image, the recovery, and the drives let go when a transfer ends.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <set>

#include "image/image_format.h"
#include "tests/support/fault_injecting_drive.h"
#include "tests/support/transfer.h"
#include "transfer/transfer_drive.h"

namespace vornak {
namespace {

using drives::DiskError;
using test::Fault;
using test::Operation;
using drives::SectorStatus;
using test::Bytes;
using Lines = std::vector<std::string>;

// Copies `count` whole sectors of `disk`, starting at sector `first`; for example, first 9 and
// count 1 gives the bytes from 9 * kSectorSize up to 10 * kSectorSize. first + count must not run
// past the end of `disk`.
Bytes SectorsOf(const Bytes& disk, std::size_t first, std::size_t count) {
  return Bytes(disk.begin() + std::ptrdiff_t(first * kSectorSize),
               disk.begin() + std::ptrdiff_t((first + count) * kSectorSize));
}

// An image file of `sectors` in the format of `header`, without a description.
std::string ImageFileOf(const test::TempDir& dir, ImageHeader header, const Bytes& sectors) {
  const std::string file = dir.File("image.vnk");
  std::optional<ByteBuffer> buffer = ByteBuffer::Allocate(sectors.size());
  std::copy(sectors.begin(), sectors.end(), buffer->data());
  // The null last argument writes the header and sectors with no description.
  EXPECT_TRUE(WriteImageFile(file, header, *buffer, nullptr));
  return file;
}

// The code a failure carries decides what the transfer does: on a save, a
// disk that is gone stops it and any other failure is a bad sector; on a
// restore, write protection asks, any other failure ends it with its reason.
TEST(SectorCodes, EachCodeLeadsToItsOwnOutcome) {
  // stopsTheSave picks the outcome of the save, and askedToRetry the outcome of the restore, for
  // the same code.
  struct Case {
    DiskError error;
    bool stopsTheSave;
    bool askedToRetry;
  };
  // Only WriteProtected makes the restore ask. NotReady and SectorNotFound stop the save but still
  // end the restore as a failed write, like the other three codes.
  const Case cases[] = {
      {DiskError::WriteProtected, false, true}, {DiskError::NotReady, true, false},
      {DiskError::SectorNotFound, true, false}, {DiskError::WriteFault, false, false},
      {DiskError::ReadFault, false, false},     {DiskError::GeneralFailure, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.error));
    test::FaultyDrives drives(368640);
    // This is exactly the detail the fault-injecting drive gives a planted fault, so the messages
    // below can be matched in full.
    const std::string planted = drives.paths[0] + ": planted fault at sector 9";
    // Neither fault is first-attempt-only, so every retry of sector 9 fails the same way in both
    // directions.
    drives.drives[0]->AddFault({Operation::Read, 9, c.error, false});
    drives.drives[0]->AddFault({Operation::Write, 9, c.error, false});

    test::RecordingObserver saving;
    StopFlag stop;
    SaveOptions options;
    options.header = kDiskFormats[3].Header();
    options.fileName = drives.dir.File("saved.vnk");
    const TransferReport saved = SaveDiskImage(drives.Drive(drives::DriveLetter::A), options, saving, stop);
    if (c.stopsTheSave) {
      EXPECT_EQ(saved.end, TransferEnd::DiskGone);
      // A stopped save prints no "Bad sector" line and leaves no image file behind.
      EXPECT_EQ(saving.output, Lines{});
      EXPECT_EQ(test::MessagesOf(TransferKind::Save, saved),
                Lines{"The save of drive A: stopped at sector 9: " + planted + ". No image was written."});
      EXPECT_FALSE(std::filesystem::exists(options.fileName));
    } else {
      EXPECT_EQ(saved.end, TransferEnd::Finished);
      // The sector number is printed after "Num." with two spaces.
      EXPECT_EQ(saving.output, Lines{"Bad sector Num.  9"});
      EXPECT_EQ(test::MessagesOf(TransferKind::Save, saved), Lines{"Source contained 1 bad sectors."});
    }

    test::RecordingObserver restoring;
    restoring.Say(false);
    // The image has the same size and format as the disk, so a restore would write every sector if
    // nothing failed.
    const std::string image = ImageFileOf(drives.dir, kDiskFormats[3].Header(), test::RandomBytes(368640, 9));
    const TransferReport restored =
        RestoreDiskImage(drives.Drive(drives::DriveLetter::A), kDiskFormats[3].FormatCode, image, restoring, stop);
    // A restore prints no progress lines whatever its outcome.
    EXPECT_EQ(restoring.output, Lines{});
    if (c.askedToRetry) {
      EXPECT_EQ(restored.end, TransferEnd::WriteProtected);
      EXPECT_EQ(restoring.asked, Lines{"Disk is write protected."});
      EXPECT_EQ(test::MessagesOf(TransferKind::Restore, restored), Lines{});
    } else {
      EXPECT_EQ(restored.end, TransferEnd::WriteFailed);
      EXPECT_EQ(restoring.asked, Lines{});
      // After a blank line, the message carries the drive's own detail for the failure.
      EXPECT_EQ(test::MessagesOf(TransferKind::Restore, restored), Lines{"ERROR writing to disk.\n\n" + planted});
    }
  }
}

// The engine numbers sectors with signed numbers: what no drive could carry
// out is refused before it reaches one.
TEST(SectorCalls, WhatCannotBeCarriedOutFailsWithItsCodeAndMovesNothing) {
  struct Case {
    const char* name;
    drives::DriveLetter drive;
    int32_t first;
    int32_t count;
    DiskError error;
  };
  // A count of 101 is one over a chunk. Every case but the last is refused by the engine itself; a
  // first sector past the end is refused by the drive.
  const Case cases[] = {
      {"no sectors", drives::DriveLetter::A, 0, 0, DiskError::GeneralFailure},
      {"more than a chunk", drives::DriveLetter::A, 0, 101, DiskError::GeneralFailure},
      {"a negative count", drives::DriveLetter::A, 0, -1, DiskError::GeneralFailure},
      {"a negative first sector", drives::DriveLetter::A, -1, 1, DiskError::SectorNotFound},
      {"a first sector past the end", drives::DriveLetter::B, 1440, 1, DiskError::SectorNotFound},
  };
  // Drive A: gets 1474560 bytes and drive B: 737280. Both disks are copied first so the checks
  // after the loop can prove that nothing was written.
  test::FaultyDrives drives(1474560, 737280);
  const Bytes disks[2] = {drives.Disk(0), drives.Disk(1)};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TransferDrive drive(drives.Drive(c.drive));
    // The buffer is filled with 0xCC, so any byte a refused read put into it would show. The same
    // buffer is then offered to the write.
    Bytes buffer(51200, 0xCC);
    const SectorStatus read = drive.Read(c.first, c.count, buffer);
    EXPECT_FALSE(read);
    EXPECT_EQ(read.error(), c.error) << read.detail();
    EXPECT_FALSE(read.detail().empty());
    EXPECT_EQ(buffer, Bytes(51200, 0xCC));
    const SectorStatus written = drive.Write(c.first, c.count, buffer);
    EXPECT_FALSE(written);
    EXPECT_EQ(written.error(), c.error) << written.detail();
  }
  EXPECT_EQ(drives.Disk(0), disks[0]);
  EXPECT_EQ(drives.Disk(1), disks[1]);
  // The counts of calls show where each refusal happened: none reached drive A:, and drive B: saw
  // only the read and write of the past-the-end case.
  EXPECT_TRUE(drives.drives[0]->Calls().empty()) << "refused before they reach the drive";
  EXPECT_EQ(drives.drives[1]->Calls().size(), 2u) << "the drive itself refuses sectors past its end";
}

// A drive over bytes in memory whose failing reads leave rubbish where the
// sectors were to go, as a device that gave up halfway through may.
class RubbishOnFailureDrive final : public drives::Drive {
 public:
  RubbishOnFailureDrive(Bytes disk, std::set<uint32_t> bad, DiskError error)
      : disk_(std::move(disk)), bad_(std::move(bad)), error_(error) {}

  const std::string& Path() const override { return path_; }
  drives::DriveKind Kind() const override { return drives::DriveKind::Virtual; }
  // The drive always reports a ready disk of its full size.
  drives::Medium Inspect() override { return {drives::MediaState::Ready, disk_.size(), ""}; }
  void Close() override {}
  SectorStatus Reset() override { return SectorStatus::Success(); }
  Status PrepareForFormat(uint64_t) override { return Failure{"not formatted in tests"}; }

 protected:
  // The requested range is scanned sector by sector. At the first bad one, the whole range is
  // overwritten with 0xEE, the good sectors before it included, and the call fails naming that
  // sector. `into` must hold count sectors.
  SectorStatus DoRead(uint32_t first, uint32_t count, std::span<uint8_t> into) override {
    for (uint32_t sector = first; sector < first + count; ++sector) {
      if (bad_.count(sector) != 0) {
        std::fill(into.begin(), into.begin() + std::ptrdiff_t(count * kSectorSize), uint8_t{0xEE});
        return SectorStatus::Failed(error_, path_ + ": sector " + std::to_string(sector));
      }
    }
    const Bytes sectors = SectorsOf(disk_, first, count);
    std::copy(sectors.begin(), sectors.end(), into.begin());
    return SectorStatus::Success();
  }
  // Every write fails, so this drive can only be read.
  SectorStatus DoWrite(uint32_t, uint32_t, std::span<const uint8_t>) override {
    return SectorStatus::Failed(DiskError::WriteProtected, path_ + ": read only");
  }

 private:
  std::string path_ = "rubbish";
  Bytes disk_;
  std::set<uint32_t> bad_;
  DiskError error_;
};

TEST(SectorCalls, AFailedReadLeavesZerosWhereItsSectorGoes) {
  const Bytes disk = test::RandomBytes(368640, 61);
  // The bad sectors sit at the start, in the middle and at 719, so a failed chunk read wipes good
  // sectors next to each of them.
  RubbishOnFailureDrive drive(disk, std::set<uint32_t>{0, 9, 719}, DiskError::ReadFault);
  test::TempDir dir;
  // Only the three bad sectors are zero in the expected bytes. The neighbours that the failed
  // chunk read turned into 0xEE must still hold their real bytes, so the engine has to get them
  // from reads that leave the bad sector out.
  Bytes expected = disk;
  for (std::size_t sector : {0, 9, 719}) {
    std::fill_n(expected.begin() + std::ptrdiff_t(sector * kSectorSize), kSectorSize, uint8_t{0});
  }

  test::RecordingObserver observer;
  StopFlag stop;
  SaveOptions options;
  options.header = kDiskFormats[3].Header();
  options.fileName = dir.File("d.vnk");
  EXPECT_EQ(SaveDiskImage(drive, options, observer, stop).badSectors, 3);
  Result<Image> image = ReadImageFile(dir.File("d.vnk"));
  ASSERT_TRUE(image) << image.message();
  EXPECT_EQ(Bytes(image->sectors.data(), image->sectors.data() + image->sectors.size()), expected);

  // The buffer starts as 0x55, so the zeros at the bad sectors must have been written by the read
  // itself and are not left over from the buffer.
  Bytes sectors(368640, 0x55);
  const TransferReport read = ReadWholeDisk(drive, sectors, observer, stop);
  std::vector<int32_t> bad;
  // This collects the index of every sector whose state is Bad, in order.
  for (std::size_t sector = 0; sector < read.states.size(); ++sector) {
    if (read.states[sector] == SectorState::Bad) bad.push_back(static_cast<int32_t>(sector));
  }
  EXPECT_EQ(bad, (std::vector<int32_t>{0, 9, 719}));
  EXPECT_EQ(sectors, expected);
}

// The recovery after a failed call resets the drive of the transfer (its
// floppy controller, which serves both drives), and the retry that follows
// succeeds; the other drive is not touched.
TEST(SectorCalls, TheRecoveryResetsTheDriveAndTheRetrySucceeds) {
  struct Case {
    const char* name;
    Operation operation;
    // Save and verify cause one reset each, from their recovery; a restore causes two.
    int resets;  // the restore ends with a reset of its own
    // Each run gets the drives, drive B:'s disk as it stood before the run, and the path of the
    // image file.
    std::function<void(test::FaultyDrives&, const Bytes&, const std::string&)> run;
  };
  const Case cases[] = {
      {"save", Operation::Read, 1,
       [](test::FaultyDrives& drives, const Bytes& disk, const std::string&) {
         test::RecordingObserver observer;
         StopFlag stop;
         SaveOptions options;
         options.header = kDiskFormats[2].Header();
         options.fileName = drives.dir.File("b.vnk");
         EXPECT_EQ(SaveDiskImage(drives.Drive(drives::DriveLetter::B), options, observer, stop).end, TransferEnd::Finished);
         // No bad-sector line is printed, because the retry after the reset read sector 150.
         EXPECT_EQ(observer.output, Lines{});
         Result<Image> image = ReadImageFile(options.fileName);
         ASSERT_TRUE(image) << image.message();
         EXPECT_EQ(Bytes(image->sectors.data(), image->sectors.data() + image->sectors.size()), disk);
       }},
      {"verify", Operation::Read, 1,
       [](test::FaultyDrives& drives, const Bytes& disk, const std::string&) {
         test::RecordingObserver observer;
         StopFlag stop;
         const TransferReport report = VerifyDiskImage(drives.Drive(drives::DriveLetter::B), disk, observer, stop);
         EXPECT_EQ(report.end, TransferEnd::Finished);
         // Verifying drive B: against its own bytes finds no mismatch once the retried read
         // succeeds.
         EXPECT_EQ(report.mismatches, std::vector<SectorMismatch>{});
       }},
      {"restore", Operation::Write, 2,
       [](test::FaultyDrives& drives, const Bytes&, const std::string& image) {
         test::RecordingObserver observer;
         StopFlag stop;
         EXPECT_EQ(RestoreDiskImage(drives.Drive(drives::DriveLetter::B), kDiskFormats[2].FormatCode, image, observer, stop).end,
                   TransferEnd::Finished);
         // RandomBytes is called with the same arguments the image was made from, so after the
         // restore the disk must equal the image's sectors.
         EXPECT_EQ(drives.Disk(1), test::RandomBytes(737280, 62));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::FaultyDrives drives(1474560, 737280);
    const std::string image = ImageFileOf(drives.dir, kDiskFormats[2].Header(), test::RandomBytes(737280, 62));
    // The fault at sector 150 of drive B: fails only its first attempt. The error is ReadFault
    // even when the operation is a write, because the recovery does not depend on the code.
    drives.drives[1]->AddFault({c.operation, 150, DiskError::ReadFault, true});
    c.run(drives, drives.Disk(1), image);
    EXPECT_EQ(drives.drives[1]->Resets(), c.resets);
    // The sum must be zero: the recovery resets only the drive of the transfer.
    EXPECT_EQ(drives.drives[0]->Resets() + drives.drives[0]->Reads() + drives.drives[0]->Writes(), 0)
        << "drive A: is not touched";
  }
}

// The descriptors of this process open on `path`.
int OpenDescriptorsOn(const std::string& path) {
  // This walks /proc/self/fd, which exists on Linux, and counts the descriptor links that read
  // back as `path`. The comparison is an exact string match, so `path` must be given in the form
  // the kernel reports.
  int open = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    // The error_code overload turns a link that vanishes during the walk into an empty path, so
    // the walk does not throw.
    std::error_code error;
    if (std::filesystem::read_symlink(entry.path(), error) == path) ++open;
  }
  return open;
}

TEST(SectorCalls, ATransferLetsGoOfTheDrivesWhenItEnds) {
  // Each runs on drive A: with `image`, an image file of `disk`, the disk in it.
  using Transfer = std::function<TransferReport(drives::Drive&, test::RecordingObserver&, StopFlag&,
                                                 const std::string& image, const Bytes& disk)>;
  const std::pair<const char*, Transfer> cases[] = {
      {"save",
       [](drives::Drive& drive, test::RecordingObserver& observer, StopFlag& stop, const std::string& image,
          const Bytes&) {
         SaveOptions options;
         options.header = kDiskFormats[3].Header();
         // The save writes next to the image and does not overwrite it.
         options.fileName = image + ".saved";
         return SaveDiskImage(drive, options, observer, stop);
       }},
      {"read for a checksum",
       [](drives::Drive& drive, test::RecordingObserver& observer, StopFlag& stop, const std::string&,
          const Bytes&) {
         Bytes sectors(368640);
         return ReadWholeDisk(drive, sectors, observer, stop);
       }},
      {"restore",
       [](drives::Drive& drive, test::RecordingObserver& observer, StopFlag& stop, const std::string& image,
          const Bytes&) { return RestoreDiskImage(drive, kDiskFormats[3].FormatCode, image, observer, stop); }},
      {"verify",
       [](drives::Drive& drive, test::RecordingObserver& observer, StopFlag& stop, const std::string&,
          const Bytes& disk) { return VerifyDiskImage(drive, disk, observer, stop); }},
  };
  for (const auto& [name, transfer] : cases) {
    SCOPED_TRACE(name);
    test::FaultyDrives drives(368640);
    const Bytes disk = drives.Disk(0);
    // The image holds the drive's own bytes, so the restore leaves the disk unchanged and the
    // verify finds no mismatch.
    const std::string image = ImageFileOf(drives.dir, kDiskFormats[3].Header(), disk);
    test::RecordingObserver observer;
    StopFlag stop;
    int openWhileRunning = 0;
    // At every progress report this keeps the highest number of descriptors seen open on the
    // drive's file.
    observer.onProgress = [&](int) {
      openWhileRunning = std::max(openWhileRunning, OpenDescriptorsOn(drives.paths[0]));
    };
    const TransferReport report = transfer(drives.Drive(drives::DriveLetter::A), observer, stop, image, disk);
    EXPECT_EQ(report.end, TransferEnd::Finished);
    EXPECT_GE(openWhileRunning, 1) << "the drive's file is open while the transfer runs";
    // After the transfer returns, no descriptor is left open on the drive's file.
    EXPECT_EQ(OpenDescriptorsOn(drives.paths[0]), 0);
  }
}

}  // namespace
}  // namespace vornak

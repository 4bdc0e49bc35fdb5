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
#include "transfer/transfer_flags.h"

namespace vornak {
namespace {

using platform::Button;
using platform::DialogKind;
using platform::DiskError;
using platform::Fault;
using platform::Operation;
using platform::SectorStatus;
using test::Bytes;
using Lines = std::vector<std::string>;

Bytes SectorsOf(const Bytes& disk, std::size_t first, std::size_t count) {
  return Bytes(disk.begin() + std::ptrdiff_t(first * kSectorSize),
               disk.begin() + std::ptrdiff_t((first + count) * kSectorSize));
}

// An image file of `sectors` in the format of `header`, without a description.
std::string ImageFileOf(const test::TempDir& dir, ImageHeader header, const Bytes& sectors) {
  const std::string file = dir.File("image.vnk");
  std::optional<ByteBuffer> buffer = ByteBuffer::Allocate(sectors.size());
  std::copy(sectors.begin(), sectors.end(), buffer->data());
  EXPECT_TRUE(WriteImageFile(file, header, *buffer, nullptr));
  return file;
}

// The code a failure carries decides what the transfer does: on a save, a
// disk that is gone stops it and any other failure is a bad sector; on a
// restore, write protection asks, any other failure ends it with its reason.
TEST(SectorCodes, EachCodeLeadsToItsOwnOutcome) {
  struct Case {
    DiskError error;
    bool stopsTheSave;
    bool askedToRetry;
  };
  const Case cases[] = {
      {DiskError::WriteProtected, false, true}, {DiskError::NotReady, true, false},
      {DiskError::SectorNotFound, true, false}, {DiskError::WriteFault, false, false},
      {DiskError::ReadFault, false, false},     {DiskError::GeneralFailure, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.error));
    test::FaultyDrives drives(368640);
    const std::string planted = drives.paths[0] + ": planted fault at sector 9";
    drives.drives[0]->AddFault({Operation::Read, 9, c.error, false});
    drives.drives[0]->AddFault({Operation::Write, 9, c.error, false});

    test::RecordingHost saving;
    ImageHeader header = kDiskFormats[3].Header();
    const std::string saved = drives.dir.File("saved.vnk");
    ASSERT_TRUE(SaveDiskImage(saving, 0, header, saved, ""));
    if (c.stopsTheSave) {
      EXPECT_EQ(saving.output, Lines{});
      EXPECT_EQ(saving.dialogs.Texts(),
                Lines{"The save of drive A: stopped at sector 9: " + planted + ". No image was written."});
      EXPECT_FALSE(std::filesystem::exists(saved));
    } else {
      EXPECT_EQ(saving.output, Lines{"Bad sector Num.  9"});
      EXPECT_EQ(saving.dialogs.Texts(), Lines{"Source contained 1 bad sectors."});
    }

    test::RecordingHost restoring;
    restoring.dialogs.Answer(Button::Cancel);
    const std::string image = ImageFileOf(drives.dir, kDiskFormats[3].Header(), test::RandomBytes(368640, 9));
    ASSERT_TRUE(RestoreDiskImage(restoring, 0, kDiskFormats[3].Header(), image));
    if (c.askedToRetry) {
      EXPECT_EQ(restoring.dialogs.asked.at(0).kind, DialogKind::Warning);
      EXPECT_EQ(restoring.dialogs.Texts(), Lines{"Disk is write protected."});
      EXPECT_EQ(restoring.output, Lines{});
    } else {
      EXPECT_EQ(restoring.dialogs.Texts(), Lines{"ERROR writing to disk.\n\n" + planted});
      EXPECT_EQ(restoring.output, Lines{});
    }
    EXPECT_TRUE(CancelRequested);
  }
}

// The engine numbers drives and sectors with signed numbers: what no drive
// could carry out is refused before it reaches one.
TEST(SectorCalls, WhatCannotBeCarriedOutFailsWithItsCodeAndMovesNothing) {
  struct Case {
    const char* name;
    int32_t drive;
    int32_t first;
    int32_t count;
    DiskError error;
  };
  const Case cases[] = {
      {"a drive the table does not have", 2, 0, 1, DiskError::GeneralFailure},
      {"a negative drive", -1, 0, 1, DiskError::GeneralFailure},
      {"no sectors", 0, 0, 0, DiskError::GeneralFailure},
      {"more than a chunk", 0, 0, 101, DiskError::GeneralFailure},
      {"a negative count", 0, 0, -1, DiskError::GeneralFailure},
      {"a negative first sector", 0, -1, 1, DiskError::SectorNotFound},
      {"a first sector past the end", 1, 1440, 1, DiskError::SectorNotFound},
  };
  test::FaultyDrives drives(1474560, 737280);
  const Bytes disks[2] = {drives.Disk(0), drives.Disk(1)};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TransferDrive drive(c.drive);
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
  EXPECT_TRUE(drives.drives[0]->Calls().empty()) << "refused before they reach the drive";
  EXPECT_EQ(drives.drives[1]->Calls().size(), 2u) << "the drive itself refuses sectors past its end";
}

// A drive over bytes in memory whose failing reads leave rubbish where the
// sectors were to go, as a device that gave up halfway through may.
class RubbishOnFailureDrive final : public platform::Drive {
 public:
  RubbishOnFailureDrive(Bytes disk, std::set<uint32_t> bad, DiskError error)
      : disk_(std::move(disk)), bad_(std::move(bad)), error_(error) {}

  const std::string& Path() const override { return path_; }
  platform::DriveKind Kind() const override { return platform::DriveKind::Virtual; }
  platform::Medium Inspect() override { return {platform::MediaState::Ready, disk_.size(), ""}; }
  void Close() override {}
  SectorStatus Reset() override { return SectorStatus::Success(); }
  Status PrepareForFormat(uint64_t) override { return Failure{"not formatted in tests"}; }

 protected:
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
  platform::DriveTable table;
  table.Install(0, std::make_unique<RubbishOnFailureDrive>(disk, std::set<uint32_t>{0, 9, 719}, DiskError::ReadFault));
  ScopedDriveTable scoped(table);
  test::TempDir dir;
  Bytes expected = disk;
  for (std::size_t sector : {0, 9, 719}) {
    std::fill_n(expected.begin() + std::ptrdiff_t(sector * kSectorSize), kSectorSize, uint8_t{0});
  }

  test::RecordingHost saving;
  ImageHeader header = kDiskFormats[3].Header();
  ASSERT_TRUE(SaveDiskImage(saving, 0, header, dir.File("d.vnk"), ""));
  Result<Image> image = ReadImageFile(dir.File("d.vnk"));
  ASSERT_TRUE(image) << image.message();
  EXPECT_EQ(Bytes(image->sectors.data(), image->sectors.data() + image->sectors.size()), expected);

  test::RecordingHost reading;
  Bytes sectors(368640, 0x55);
  EXPECT_EQ(ReadWholeDisk(reading, 0, sectors), (std::vector<int32_t>{0, 9, 719}));
  EXPECT_EQ(sectors, expected);
}

// The recovery after a failed call resets the controller of both drives,
// whichever drive the transfer uses, and the retry that follows succeeds.
TEST(SectorCalls, TheRecoveryResetsBothDrivesAndTheRetrySucceeds) {
  struct Case {
    const char* name;
    Operation operation;
    int resets;  // the restore ends with a reset of its own
    std::function<void(test::FaultyDrives&, const Bytes&, const std::string&)> run;
  };
  const Case cases[] = {
      {"save", Operation::Read, 1,
       [](test::FaultyDrives& drives, const Bytes& disk, const std::string&) {
         test::RecordingHost host;
         ImageHeader header = kDiskFormats[2].Header();
         const std::string file = drives.dir.File("b.vnk");
         ASSERT_TRUE(SaveDiskImage(host, 1, header, file, ""));
         EXPECT_EQ(host.output, Lines{});
         Result<Image> image = ReadImageFile(file);
         ASSERT_TRUE(image) << image.message();
         EXPECT_EQ(Bytes(image->sectors.data(), image->sectors.data() + image->sectors.size()), disk);
       }},
      {"verify", Operation::Read, 1,
       [](test::FaultyDrives&, const Bytes& disk, const std::string&) {
         test::RecordingHost host;
         EXPECT_EQ(VerifyDiskImage(host, 1, disk), std::vector<SectorMismatch>{});
       }},
      {"restore", Operation::Write, 2,
       [](test::FaultyDrives& drives, const Bytes&, const std::string& image) {
         test::RecordingHost host;
         ASSERT_TRUE(RestoreDiskImage(host, 1, kDiskFormats[2].Header(), image));
         EXPECT_EQ(host.dialogs.Texts(), Lines{});
         EXPECT_EQ(drives.Disk(1), test::RandomBytes(737280, 62));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::FaultyDrives drives(1474560, 737280);
    const std::string image = ImageFileOf(drives.dir, kDiskFormats[2].Header(), test::RandomBytes(737280, 62));
    drives.drives[1]->AddFault({c.operation, 150, DiskError::ReadFault, true});
    c.run(drives, drives.Disk(1), image);
    EXPECT_EQ(drives.drives[0]->Resets(), c.resets);
    EXPECT_EQ(drives.drives[1]->Resets(), c.resets);
    EXPECT_EQ(drives.drives[0]->Reads() + drives.drives[0]->Writes(), 0) << "drive A: is only reset";
  }
}

// The descriptors of this process open on `path`.
int OpenDescriptorsOn(const std::string& path) {
  int open = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    if (std::filesystem::read_symlink(entry.path(), error) == path) ++open;
  }
  return open;
}

TEST(SectorCalls, ATransferLetsGoOfTheDrivesWhenItEnds) {
  // Each runs on drive A: with `image`, an image file of `disk`, the disk in it.
  using Transfer = std::function<void(test::RecordingHost&, const std::string& image, const Bytes& disk)>;
  const std::pair<const char*, Transfer> cases[] = {
      {"save",
       [](test::RecordingHost& host, const std::string& image, const Bytes&) {
         ImageHeader header = kDiskFormats[3].Header();
         EXPECT_TRUE(SaveDiskImage(host, 0, header, image + ".saved", ""));
       }},
      {"read for a checksum",
       [](test::RecordingHost& host, const std::string&, const Bytes&) {
         Bytes sectors(368640);
         EXPECT_EQ(ReadWholeDisk(host, 0, sectors), std::vector<int32_t>{});
       }},
      {"restore",
       [](test::RecordingHost& host, const std::string& image, const Bytes&) {
         EXPECT_TRUE(RestoreDiskImage(host, 0, kDiskFormats[3].Header(), image));
       }},
      {"verify",
       [](test::RecordingHost& host, const std::string&, const Bytes& disk) {
         EXPECT_EQ(VerifyDiskImage(host, 0, disk), std::vector<SectorMismatch>{});
       }},
  };
  for (const auto& [name, transfer] : cases) {
    SCOPED_TRACE(name);
    test::FaultyDrives drives(368640);
    const Bytes disk = drives.Disk(0);
    const std::string image = ImageFileOf(drives.dir, kDiskFormats[3].Header(), disk);
    test::RecordingHost host;
    int openWhileRunning = 0;
    host.onProcessMessages = [&](int) {
      openWhileRunning = std::max(openWhileRunning, OpenDescriptorsOn(drives.paths[0]));
    };
    transfer(host, image, disk);
    EXPECT_GE(openWhileRunning, 1) << "the drive's file is open while the transfer runs";
    EXPECT_EQ(OpenDescriptorsOn(drives.paths[0]), 0);
    EXPECT_FALSE(CancelRequested);
  }
}

}  // namespace
}  // namespace vornak

// Saving and restoring over fault-injecting drives: the progress figures, bad
// sectors, cancelling, write protection, and what reaches the file and the disk.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "description/description.h"
#include "image/image_format.h"
#include "tests/support/fault_injecting_drive.h"
#include "tests/support/faulty_files.h"
#include "tests/support/transfer.h"
#include "transfer/transfer_flags.h"

namespace vornak {
namespace {

using platform::Button;
using platform::DialogKind;
using platform::DiskError;
using platform::Fault;
using platform::Operation;
using test::Bytes;
using Lines = std::vector<std::string>;

Bytes SectorsOf(const Image& image) {
  return Bytes(image.sectors.data(), image.sectors.data() + image.sectors.size());
}

Lines Captions(std::initializer_list<int> percents) {
  Lines captions{"0%"};
  for (int percent : percents) captions.push_back(std::to_string(percent) + "%");
  return captions;
}

// --- Saving -----------------------------------------------------------------

struct SaveFigures {
  const DiskFormat* format;
  Lines captions;  // the label from "0%" on
};

class SaveProgress : public ::testing::TestWithParam<SaveFigures> {};

TEST_P(SaveProgress, ShowsEveryHundredthSectorAndWritesTheImage) {
  const DiskFormat& format = *GetParam().format;
  test::FaultyDrives drives(format.Bytes());
  test::RecordingHost host;
  ImageHeader header = format.Header();
  const std::string file = drives.dir.File("disk.vnk");

  ASSERT_TRUE(SaveDiskImage(host, 0, header, file, "ignored"));
  const int n = format.SectorCount;
  EXPECT_EQ(host.range, n);
  std::vector<int> positions{0};
  for (int i = 0; i < n; i += 100) positions.push_back(i + 1);
  positions.push_back(n);  // the bar jumps to the end; the label keeps its last figure
  EXPECT_EQ(host.positions, positions);
  EXPECT_EQ(host.captions, GetParam().captions);
  EXPECT_EQ(host.shown, 1);
  EXPECT_TRUE(host.output.empty());
  EXPECT_TRUE(host.dialogs.asked.empty());
  EXPECT_TRUE(TransferFinished);

  Result<Image> image = ReadImageFile(file);
  ASSERT_TRUE(image) << image.message();
  EXPECT_EQ(SectorsOf(*image), drives.Disk(0));
  EXPECT_EQ(header.Compressed, 0);  // random bytes give no stream
  EXPECT_EQ(image->fileSize, kImageHeaderSize + format.Bytes()) << "no description unless asked";
  EXPECT_EQ(drives.drives[0]->Reads(), n);
}

INSTANTIATE_TEST_SUITE_P(
    EachFormat, SaveProgress,
    ::testing::Values(
        SaveFigures{&kDiskFormats[0], Captions({0, 3, 6, 10, 13, 17, 20, 24, 27, 31, 34, 38, 41, 45, 48,
                                                52, 55, 59, 62, 66, 69, 72, 76, 79, 83, 86, 90, 93, 97})},
        SaveFigures{&kDiskFormats[3], Captions({0, 14, 27, 41, 55, 69, 83, 97})}),
    [](const auto& info) { return "Code" + std::to_string(info.param.format->FormatCode); });

Bytes SlotOf(const Image& image, uint32_t sector) {
  const uint8_t* at = image.sectors.data() + std::size_t(sector) * kSectorSize;
  return Bytes(at, at + kSectorSize);
}

TEST(Save, EverySectorThatOutlivesTheRetryIsLoggedCountedAndZeroed) {
  struct Case {
    const char* name;
    std::vector<Fault> faults;
    Lines output;
    Lines messages;
    int resets;
  };
  const Case cases[] = {
      {"read fault twice", {{Operation::Read, 17, DiskError::ReadFault, false}},
       {"Bad sector Num.  17"}, {"Source contained 1 bad sectors."}, 2},
      {"read fault on the first attempt only", {{Operation::Read, 17, DiskError::ReadFault, true}}, {}, {}, 1},
      {"general failure twice", {{Operation::Read, 17, DiskError::GeneralFailure, false}},
       {"Bad sector Num.  17"}, {"Source contained 1 bad sectors."}, 2},
      {"write fault code twice", {{Operation::Read, 0, DiskError::WriteFault, false}},
       {"Bad sector Num.  0"}, {"Source contained 1 bad sectors."}, 2},
      {"two bad sectors, the last one last",
       {{Operation::Read, 3, DiskError::ReadFault, false}, {Operation::Read, 719, DiskError::ReadFault, false}},
       {"Bad sector Num.  3", "Bad sector Num.  719"}, {"Source contained 2 bad sectors."}, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::FaultyDrives drives(368640);
    for (const Fault& fault : c.faults) drives.drives[0]->AddFault(fault);
    test::RecordingHost host;
    ImageHeader header = kDiskFormats[3].Header();
    const std::string file = drives.dir.File("d.vnk");
    ASSERT_TRUE(SaveDiskImage(host, 0, header, file, ""));
    EXPECT_EQ(host.output, c.output);
    EXPECT_EQ(host.dialogs.Texts(), c.messages);
    EXPECT_EQ(drives.drives[0]->Resets(), c.resets);
    EXPECT_FALSE(CancelRequested);

    // A sector that was never read is zeros, not what a failed read left; every
    // other sector is the disk's.
    Result<Image> image = ReadImageFile(file);
    ASSERT_TRUE(image);
    const Bytes disk = drives.Disk(0);
    for (uint32_t sector = 0; sector < 720; ++sector) {
      const bool lost = std::any_of(c.faults.begin(), c.faults.end(), [&](const Fault& fault) {
        return fault.sector == sector && !fault.firstAttemptOnly;
      });
      const auto at = disk.begin() + std::ptrdiff_t(sector * kSectorSize);
      ASSERT_EQ(SlotOf(*image, sector), lost ? Bytes(kSectorSize, 0) : Bytes(at, at + kSectorSize))
          << "sector " << sector;
    }
  }
}

// A disk that goes away mid-save (taken out, its device gone) leaves nothing
// that could pass for its image: the save stops there and says why.
TEST(Save, ADiskThatGoesAwayStopsTheSaveAndWritesNoImage) {
  for (DiskError error : {DiskError::NotReady, DiskError::SectorNotFound}) {
    SCOPED_TRACE(static_cast<int>(error));
    test::FaultyDrives drives(368640);
    drives.drives[0]->AddFault({Operation::Read, 5, DiskError::ReadFault, false});
    drives.drives[0]->AddFault({Operation::Read, 300, error, false});
    const std::string file = drives.dir.File("old.vnk");
    test::WriteBytes(file, test::BytesOf("an older image"));
    test::RecordingHost host;
    ImageHeader header = kDiskFormats[3].Header();
    ASSERT_TRUE(SaveDiskImage(host, 0, header, file, ""));

    EXPECT_EQ(host.output, Lines{"Bad sector Num.  5"});
    EXPECT_EQ(host.dialogs.Texts(),
              (Lines{"The save of drive A: stopped at sector 300: " + drives.paths[0] +
                         ": planted fault at sector 300. No image was written.",
                     "Source contained 1 bad sectors."}));
    EXPECT_EQ(drives.drives[0]->Reads(), 300 + 1 + 2) << "nothing is read after the disk went away";
    EXPECT_EQ(test::ReadBytes(file), test::BytesOf("an older image"));
    EXPECT_TRUE(CancelRequested);
    EXPECT_TRUE(TransferFinished);
  }
}

// Another file of the same size takes the place of the one behind a virtual
// drive while the save reads it; the drive notices when it opens its file
// again after a bad sector, and the save stops instead of mixing two disks.
TEST(Save, ADriveFileReplacedDuringTheSaveStopsItAtTheNextReopening) {
  test::FaultyDrives drives(368640);
  drives.drives[0]->AddFault({Operation::Read, 100, DiskError::ReadFault, false});
  const std::string file = drives.dir.File("new.vnk");
  const std::string other = drives.dir.File("other.img");
  test::RecordingHost host;
  host.onProcessMessages = [&](int count) {
    if (count != 1) return;
    test::WriteBytes(other, test::RandomBytes(368640, 7));
    std::filesystem::rename(other, drives.paths[0]);
  };
  ImageHeader header = kDiskFormats[3].Header();
  ASSERT_TRUE(SaveDiskImage(host, 0, header, file, ""));
  // The planted fault answers before the drive opens its file; the read
  // after the recovery that follows it opens the file again.
  EXPECT_EQ(host.dialogs.Texts(),
            (Lines{"The save of drive A: stopped at sector 101: " + drives.paths[0] +
                       ": another file has taken the place of the disk since the transfer began. No image was written.",
                   "Source contained 1 bad sectors."}));
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_TRUE(CancelRequested);
}

// The image file behind a virtual drive is cut short while it is read: the
// sectors it lost lie past its end now.
TEST(Save, ADriveFileCutShortDuringTheSaveStopsIt) {
  struct Case {
    uint64_t cutTo;
    int32_t stopsAt;
  };
  for (const Case& c : {Case{737280, 1440}, Case{1001 * 512 + 100, 1001}, Case{0, 1001}}) {
    SCOPED_TRACE(c.cutTo);
    test::FaultyDrives drives(1474560);
    const std::string file = drives.dir.File("new.vnk");
    test::RecordingHost host;
    host.onProcessMessages = [&](int) {
      if (host.positions.back() == 1001) std::filesystem::resize_file(drives.paths[0], c.cutTo);
    };
    ImageHeader header = kDiskFormats[0].Header();
    ASSERT_TRUE(SaveDiskImage(host, 0, header, file, ""));
    ASSERT_EQ(host.dialogs.Texts().size(), 1u);
    const std::string message = host.dialogs.Texts()[0];
    EXPECT_EQ(message.rfind("The save of drive A: stopped at sector " + std::to_string(c.stopsAt) + ": " +
                                drives.paths[0] + ": sectors ",
                            0),
              0u)
        << message;
    EXPECT_NE(message.find("beyond the end of the disk"), std::string::npos) << message;
    EXPECT_TRUE(host.output.empty());
    EXPECT_FALSE(std::filesystem::exists(file));
  }
}

TEST(Save, CancelAskedOnceAndYesWritesNoFile) {
  for (Button answer : {Button::Yes, Button::No}) {
    SCOPED_TRACE(answer == Button::Yes ? "Yes" : "No");
    test::FaultyDrives drives(368640);
    drives.drives[0]->AddFault({Operation::Read, 5, DiskError::ReadFault, false});
    const std::string file = drives.dir.File("old.vnk");
    test::WriteBytes(file, test::BytesOf("an older image"));
    test::RecordingHost host;
    // Cancel is clicked twice at the progress point of sector 200.
    host.onProcessMessages = [&](int) {
      if (host.positions.back() == 201) CancelRequested = true;
    };
    host.dialogs.Answer(answer);
    ImageHeader header = kDiskFormats[3].Header();
    ASSERT_TRUE(SaveDiskImage(host, 0, header, file, ""));

    ASSERT_GE(host.dialogs.asked.size(), 1u);
    EXPECT_EQ(host.dialogs.asked[0], (platform::Question{DialogKind::Confirmation, "",
                                                         "Terminate Image Copy ?", {Button::Yes, Button::No}}));
    // The bad-sector summary comes in both cases.
    EXPECT_EQ(host.dialogs.Texts().back(), "Source contained 1 bad sectors.");
    if (answer == Button::Yes) {
      EXPECT_EQ(drives.drives[0]->Reads(), 201 + 1);  // sector 5 read twice, nothing after 200
      EXPECT_EQ(test::ReadBytes(file), test::BytesOf("an older image"));
      EXPECT_TRUE(CancelRequested);
    } else {
      EXPECT_EQ(drives.drives[0]->Reads(), 720 + 1);
      EXPECT_TRUE(ReadImageFile(file));
      EXPECT_FALSE(CancelRequested);
    }
    EXPECT_TRUE(TransferFinished);
    EXPECT_EQ(host.dialogs.unscripted, 0);
  }
}

TEST(Save, TheDescriptionIsAppendedOnlyWhenIncluded) {
  for (bool include : {false, true}) {
    test::FaultyDrives drives(368640);
    test::RecordingHost host;
    host.includeDescription = include;
    ImageHeader header = kDiskFormats[3].Header();
    const std::string file = drives.dir.File("d.vnk");
    ASSERT_TRUE(SaveDiskImage(host, 0, header, file, "Lab notes"));
    EXPECT_EQ(ReadDescription(file), include ? "Lab notes" : "");
  }
}

TEST(Save, AFileThatCannotBeWrittenIsReportedAndTheOldOneKept) {
  test::FaultyDrives drives(368640);
  const std::string file = drives.dir.File("old.vnk");
  test::WriteBytes(file, test::BytesOf("an older image"));
  platform::FaultyFileSystem full(platform::RealFileSystem());
  full.FailAt(3);  // the first write of the new file
  test::RecordingHost host;
  ImageHeader header = kDiskFormats[3].Header();
  ASSERT_TRUE(SaveDiskImage(host, 0, header, file, "", full));
  ASSERT_EQ(host.dialogs.asked.size(), 1u);
  EXPECT_EQ(host.dialogs.asked[0].kind, DialogKind::Information);
  EXPECT_NE(host.dialogs.asked[0].text.find("\"" + file + "\""), std::string::npos)
      << host.dialogs.asked[0].text;
  EXPECT_EQ(test::ReadBytes(file), test::BytesOf("an older image"));
  EXPECT_TRUE(TransferFinished);
}

// --- Restoring --------------------------------------------------------------

// An image file of `sectors` (compressed when they compress) with a description.
std::string WriteImage(const test::TempDir& dir, const DiskFormat& format, const Bytes& sectors,
                       const std::string& description = "kept off the disk") {
  const std::string file = dir.File("image.vnk");
  std::optional<ByteBuffer> buffer = ByteBuffer::Allocate(sectors.size());
  std::copy(sectors.begin(), sectors.end(), buffer->data());
  ImageHeader header = format.Header();
  header.SectorCount = static_cast<uint16_t>(sectors.size() / kSectorSize);
  EXPECT_TRUE(WriteImageFile(file, header, *buffer, &description));
  return file;
}

Bytes DiskLikeSectors(std::size_t bytes) {
  Bytes sectors(bytes, 0xF6);
  Bytes noise = test::RandomBytes(bytes / 3, 9);
  std::copy(noise.begin(), noise.end(), sectors.begin() + 512);
  return sectors;
}

struct RestoreFigures {
  const DiskFormat* format;
  Lines captions;
  uint32_t lastWriteCount;  // 0: no last write
};

class RestoreProgress : public ::testing::TestWithParam<RestoreFigures> {};

TEST_P(RestoreProgress, WritesChunksOfAHundredThenTheRest) {
  const DiskFormat& format = *GetParam().format;
  test::FaultyDrives drives(format.Bytes());
  const Bytes sectors = DiskLikeSectors(format.Bytes());
  const std::string file = WriteImage(drives.dir, format, sectors);
  test::RecordingHost host;

  ASSERT_TRUE(RestoreDiskImage(host, 0, format.Header(), file));
  const uint32_t n = format.SectorCount, whole = n - n % 100;
  EXPECT_EQ(host.range, static_cast<int>(whole));
  Lines captions = GetParam().captions;
  captions.push_back("0%");  // the label goes back at the end
  EXPECT_EQ(host.captions, captions);
  EXPECT_EQ(host.positions.back(), static_cast<int>(whole));
  EXPECT_TRUE(host.dialogs.asked.empty());

  std::vector<platform::DriveCall> expected;
  for (uint32_t s = 0; s < whole; s += 100) expected.push_back({Operation::Write, s, 100, true});
  if (GetParam().lastWriteCount) expected.push_back({Operation::Write, whole, GetParam().lastWriteCount, true});
  EXPECT_EQ(drives.drives[0]->Calls(), expected);
  EXPECT_EQ(drives.Disk(0), sectors) << "the description block never reaches the disk";
  EXPECT_EQ(drives.drives[0]->Resets(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    EachFormat, RestoreProgress,
    ::testing::Values(
        RestoreFigures{&kDiskFormats[0],
                       Captions({3,  7,  10, 14, 17, 21, 25, 28, 32, 35, 39, 42, 46, 50,
                                 53, 57, 60, 64, 67, 71, 75, 78, 82, 85, 89, 92, 96, 100}),
                       80},
        RestoreFigures{&kDiskFormats[1],
                       Captions({4,  8,  12, 16, 20, 25, 29, 33, 37, 41, 45, 50,
                                 54, 58, 62, 66, 70, 75, 79, 83, 87, 91, 95, 100}),
                       0},
        RestoreFigures{&kDiskFormats[2],
                       Captions({7, 14, 21, 28, 35, 42, 50, 57, 64, 71, 78, 85, 92, 100}), 40},
        RestoreFigures{&kDiskFormats[3], Captions({14, 28, 42, 57, 71, 85, 100}), 20}),
    [](const auto& info) { return "Code" + std::to_string(info.param.format->FormatCode); });

// The last, shorter write counts like every other: when it fails the restore
// has failed, says why, and raises the request that tells the callers so.
TEST(Restore, AFailedLastWriteFailsTheRestore) {
  struct Case {
    const DiskFormat* format;
    uint32_t failing;  // a sector of the last write
    std::vector<platform::DriveCall> lastCalls;
  };
  const Case cases[] = {
      {&kDiskFormats[0], 2800, {{Operation::Write, 2700, 100, true}, {Operation::Write, 2800, 80, false}}},
      {&kDiskFormats[0], 2879, {{Operation::Write, 2700, 100, true}, {Operation::Write, 2800, 80, false}}},
      {&kDiskFormats[1], 2399, {{Operation::Write, 2300, 100, false}, {Operation::Write, 2300, 100, false}}},
      {&kDiskFormats[2], 1400, {{Operation::Write, 1300, 100, true}, {Operation::Write, 1400, 40, false}}},
      {&kDiskFormats[3], 719, {{Operation::Write, 600, 100, true}, {Operation::Write, 700, 20, false}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.format->SectorCount) + " sectors, failing at " + std::to_string(c.failing));
    test::FaultyDrives drives(c.format->Bytes());
    const std::string file = WriteImage(drives.dir, *c.format, DiskLikeSectors(c.format->Bytes()));
    drives.drives[0]->AddFault({Operation::Write, c.failing, DiskError::WriteFault, false});
    test::RecordingHost host;
    ASSERT_TRUE(RestoreDiskImage(host, 0, c.format->Header(), file));
    EXPECT_EQ(host.dialogs.Texts(),
              Lines{"ERROR writing to disk.\n\n" + drives.paths[0] + ": planted fault at sector " +
                    std::to_string(c.failing)});
    EXPECT_EQ(host.output, Lines{}) << "the reason is in the message, not in the output area";
    EXPECT_TRUE(CancelRequested);
    EXPECT_TRUE(TransferFinished);
    const auto& calls = drives.drives[0]->Calls();
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(std::vector<platform::DriveCall>(calls.end() - 2, calls.end()), c.lastCalls);
  }
}

// A disk whose boot sector claims more than the medium holds, or a medium of
// no floppy size, is refused before a single sector is written.
TEST(Restore, ADiskSmallerThanTheImageIsRefusedBeforeAnyWrite) {
  struct Case {
    uint64_t diskBytes;
    std::string reason;
  };
  const Case cases[] = {
      {737280, "the disk holds 737280 bytes, fewer than the image's 1474560"},
      {368640, "the disk holds 368640 bytes, fewer than the image's 1474560"},
      {1000000, "the file is 1000000 bytes long, which is not the size of a floppy disk"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.diskBytes);
    test::FaultyDrives drives(c.diskBytes);
    const Bytes before = drives.Disk(0);
    const std::string file = WriteImage(drives.dir, kDiskFormats[0], DiskLikeSectors(1474560));
    test::RecordingHost host;
    EXPECT_FALSE(RestoreDiskImage(host, 0, kDiskFormats[0].Header(), file));
    ASSERT_EQ(host.dialogs.Texts().size(), 1u);
    const std::string message = host.dialogs.Texts()[0];
    EXPECT_NE(message.find(drives.paths[0] + ": "), std::string::npos) << message;
    EXPECT_NE(message.find(c.reason), std::string::npos) << message;
    EXPECT_EQ(host.shown, 0);
    EXPECT_EQ(drives.drives[0]->Writes(), 0);
    EXPECT_EQ(drives.Disk(0), before);
  }
}

TEST(Restore, AWriteProtectedDiskGetsItsQuestion) {
  struct Case {
    const char* name;
    Button answer;
    bool removeProtection;
    Lines messages;
    bool written;
  };
  const Case cases[] = {
      {"Cancel", Button::Cancel, false, {"Disk is write protected."}, false},
      {"Retry after removing the protection", Button::Retry, true, {"Disk is write protected."}, true},
      {"Retry while still protected", Button::Retry, false,
       {"Disk is write protected.", "ERROR writing to disk.\n\n@: the disk is write-protected"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::FaultyDrives drives(368640);
    const Bytes before = drives.Disk(0);
    const Bytes sectors = DiskLikeSectors(368640);
    const std::string file = WriteImage(drives.dir, kDiskFormats[3], sectors);
    drives.drives[0]->SetWriteProtected(true);
    test::RecordingHost host;
    host.dialogs.Answer(c.answer);
    // The user slides the tab back while the question is on screen.
    if (c.removeProtection) {
      host.dialogs.onAsk = [&](const platform::Question&) { drives.drives[0]->SetWriteProtected(false); };
    }
    ASSERT_TRUE(RestoreDiskImage(host, 0, kDiskFormats[3].Header(), file));
    Lines messages = c.messages;
    for (std::string& text : messages) {
      if (const std::size_t at = text.find('@'); at != std::string::npos) text.replace(at, 1, drives.paths[0]);
    }
    EXPECT_EQ(host.dialogs.Texts(), messages);
    EXPECT_EQ(host.dialogs.asked[0].kind, DialogKind::Warning);
    EXPECT_EQ(host.dialogs.asked[0].buttons, (std::vector<Button>{Button::Retry, Button::Cancel}));
    EXPECT_EQ(drives.Disk(0), c.written ? sectors : before);
    EXPECT_TRUE(TransferFinished);
  }
}

TEST(Restore, CancelConfirmedBeforeTheFirstChunkWritesNothing) {
  test::FaultyDrives drives(368640);
  const Bytes before = drives.Disk(0);
  const std::string file = WriteImage(drives.dir, kDiskFormats[3], DiskLikeSectors(368640));
  test::RecordingHost host;
  host.onProcessMessages = [](int count) {
    if (count == 1) CancelRequested = true;  // clicked as soon as the dialog shows
  };
  host.dialogs.Answer(Button::Yes);
  ASSERT_TRUE(RestoreDiskImage(host, 0, kDiskFormats[3].Header(), file));
  EXPECT_EQ(host.dialogs.Texts(), Lines{"Terminate Image Restore ?"});
  EXPECT_EQ(drives.drives[0]->Writes(), 0);
  EXPECT_EQ(drives.Disk(0), before);
  EXPECT_EQ(drives.drives[0]->Resets(), 1) << "the ending still resets the disk system";
  EXPECT_TRUE(CancelRequested);
}

// The window's restore reads its file through the program's file system: a
// read of the payload that fails writes nothing and is named as it is, not as
// a damaged image.
TEST(Restore, AnImageThatCannotBeReadWritesNothingAndSaysWhy) {
  test::FaultyDrives drives(368640);
  const Bytes before = drives.Disk(0);
  const std::string file = WriteImage(drives.dir, kDiskFormats[3], DiskLikeSectors(368640));
  platform::FaultyFileSystem files(platform::RealFileSystem());
  files.FailAt(3);  // the open, the header, the payload
  test::RecordingHost host;
  EXPECT_FALSE(RestoreDiskImage(host, 0, kDiskFormats[3].Header(), file, files));
  EXPECT_EQ(files.failedOperation(), "read");
  EXPECT_EQ(host.dialogs.Texts(), Lines{"Cannot read \"" + file + "\": injected failure"});
  EXPECT_TRUE(drives.drives[0]->Calls().empty());
  EXPECT_EQ(drives.Disk(0), before);
}

// The image is read whole before the first write: a file that something else
// cuts short while the disk is written changes nothing of what is written.
TEST(Restore, WritesTheImageAsItWasReadWhateverHappensToTheFileMeanwhile) {
  const std::pair<const char*, Bytes> cases[] = {
      {"compressed", DiskLikeSectors(368640)},
      {"raw", test::RandomBytes(368640, 4)},
  };
  for (const auto& [name, sectors] : cases) {
    SCOPED_TRACE(name);
    test::FaultyDrives drives(368640);
    const std::string file = WriteImage(drives.dir, kDiskFormats[3], sectors);
    test::RecordingHost host;
    host.onProcessMessages = [&](int count) {
      if (count == 2) test::WriteBytes(file, test::BytesOf("cut short after the first chunk"));
    };
    ASSERT_TRUE(RestoreDiskImage(host, 0, kDiskFormats[3].Header(), file));
    EXPECT_EQ(host.dialogs.Texts(), Lines{});
    EXPECT_EQ(drives.Disk(0), sectors);
    EXPECT_FALSE(CancelRequested);
    EXPECT_TRUE(TransferFinished);
  }
}

// The permission bits are a virtual disk's write-protect tab: it is on only
// when no one may write the file, whoever may.
TEST(VirtualDrive, OnlyAFileNoOneMayWriteIsWriteProtected) {
  const std::pair<mode_t, platform::MediaState> cases[] = {
      {0644, platform::MediaState::Ready},          {0464, platform::MediaState::Ready},
      {0446, platform::MediaState::Ready},          {0020, platform::MediaState::Ready},
      {0002, platform::MediaState::Ready},          {0444, platform::MediaState::WriteProtected},
      {0400, platform::MediaState::WriteProtected},
  };
  test::FaultyDrives drives(368640);
  for (const auto& [mode, state] : cases) {
    SCOPED_TRACE(::testing::Message() << std::oct << mode);
    ASSERT_EQ(::chmod(drives.paths[0].c_str(), mode), 0);
    EXPECT_EQ(InspectDisk(0).state, state);
  }
}

// A chunk that cannot be read is read again whole after a recovery; only a
// chunk that fails again is read a sector at a time.
TEST(Verify, ReadsAFailedChunkAgainAfterARecovery) {
  test::FaultyDrives drives(368640);
  const Bytes disk = drives.Disk(0);
  drives.drives[0]->AddFault({Operation::Read, 150, DiskError::ReadFault, true});
  test::RecordingHost host;
  EXPECT_EQ(VerifyDiskImage(host, 0, disk), std::vector<SectorMismatch>{});
  std::vector<platform::DriveCall> expected{{Operation::Read, 0, 100, true},
                                            {Operation::Read, 100, 100, false},
                                            {Operation::Read, 100, 100, true}};
  for (uint32_t first = 200; first < 720; first += 100) {
    expected.push_back({Operation::Read, first, std::min(100u, 720 - first), true});
  }
  EXPECT_EQ(drives.drives[0]->Calls(), expected);
  EXPECT_EQ(drives.drives[0]->Resets(), 1);
}

// A disk that goes away stops a comparison, and a reading for a checksum,
// where it went, each with a message of its own, as it stops a save.
TEST(Verify, ADiskThatGoesAwayStopsTheComparisonAndTheReading) {
  struct Case {
    const char* name;
    std::function<void(test::RecordingHost&, const Bytes& disk)> run;
    std::string start;
    std::string end;
  };
  const Case cases[] = {
      {"verify",
       [](test::RecordingHost& host, const Bytes& disk) {
         EXPECT_EQ(VerifyDiskImage(host, 0, disk), std::vector<SectorMismatch>{});
       },
       "The comparison of drive A: stopped at sector 250: ", "."},
      {"read for a checksum",
       [](test::RecordingHost& host, const Bytes&) {
         Bytes sectors(368640);
         EXPECT_EQ(ReadWholeDisk(host, 0, sectors).front(), 250);
       },
       "The reading of drive A: stopped at sector 250: ", ". The disk was not read to its end."},
  };
  for (const Case& c : cases) {
    for (DiskError error : {DiskError::NotReady, DiskError::SectorNotFound}) {
      SCOPED_TRACE(std::string(c.name) + ", code " + std::to_string(static_cast<int>(error)));
      test::FaultyDrives drives(368640);
      drives.drives[0]->AddFault({Operation::Read, 250, error, false});
      test::RecordingHost host;
      c.run(host, drives.Disk(0));
      EXPECT_EQ(host.dialogs.Texts(), Lines{c.start + drives.paths[0] + ": planted fault at sector 250" + c.end});
      for (const platform::DriveCall& call : drives.drives[0]->Calls()) {
        EXPECT_LE(call.first, 250u) << "nothing is read after the disk went away";
      }
      EXPECT_TRUE(CancelRequested);
      EXPECT_TRUE(TransferFinished);
    }
  }
}

TEST(Restore, RefusesBeforeWritingAnything) {
  test::FaultyDrives drives(368640);
  const Bytes before = drives.Disk(0);
  // A header that promises fewer sectors than its format holds (here 60,
  // which would all go out in the last write) is no image.
  const std::string sixty = drives.dir.File("sixty.vnk");
  std::filesystem::rename(WriteImage(drives.dir, kDiskFormats[3], DiskLikeSectors(60 * kSectorSize)), sixty);
  const std::string good = WriteImage(drives.dir, kDiskFormats[3], DiskLikeSectors(368640));
  Bytes shortPayload = test::ReadBytes(good);
  shortPayload.resize(shortPayload.size() / 2);
  test::WriteBytes(drives.dir.File("short.vnk"), shortPayload);
  test::WriteBytes(drives.dir.File("text.vnk"), test::BytesOf("\x01\x02\x03\x04 not an image at all......."));

  const std::pair<std::string, std::string> cases[] = {
      {drives.dir.File("missing.vnk"), "ERROR opening file  " + drives.dir.File("missing.vnk")},
      {drives.dir.File("short.vnk"), "This file does not appear to be a correct .VNK file."},
      {drives.dir.File("text.vnk"), "This file does not appear to be a correct .VNK file."},
      {sixty, std::string(kNotAnImageFile)},
  };
  for (const auto& [file, message] : cases) {
    SCOPED_TRACE(file);
    test::RecordingHost host;
    EXPECT_FALSE(RestoreDiskImage(host, 0, kDiskFormats[3].Header(), file));
    EXPECT_EQ(host.dialogs.Texts(), Lines{message});
    EXPECT_EQ(host.shown, 0);
  }
  test::RecordingHost host;
  EXPECT_FALSE(RestoreDiskImage(host, 0, kDiskFormats[0].Header(), good));
  EXPECT_EQ(host.dialogs.Texts(), Lines{"Target disk is not the same format as image file."});
  EXPECT_TRUE(drives.drives[0]->Calls().empty());
  EXPECT_EQ(drives.drives[0]->Writes(), 0);
  EXPECT_EQ(drives.Disk(0), before);
}

}  // namespace
}  // namespace vornak

// Saving and restoring over fault-injecting drives: the progress figures, bad
// sectors, cancelling, write protection, and what reaches the file and the disk.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "description/description.h"
#include "image/checksums.h"
#include "image/image_format.h"
#include "tests/support/fault_injecting_drive.h"
#include "tests/support/faulty_files.h"
#include "tests/support/transfer.h"

namespace vornak {
namespace {

using drives::DiskError;
using test::Fault;
using test::Operation;
using test::Bytes;
using Lines = std::vector<std::string>;

// Copies the image's sector buffer into plain bytes so it can be compared with the disk file as
// ReadBytes returns it.
Bytes SectorsOf(const Image& image) {
  return Bytes(image.sectors.data(), image.sectors.data() + image.sectors.size());
}

// A save of drive A: of `drives` in `format` into `file`.
TransferReport SaveA(test::FaultyDrives& drives, test::RecordingObserver& observer, StopFlag& stop,
                     const DiskFormat& format, const std::string& file, const std::string& description = "",
                     bool includeDescription = false, files::FileSystem& fs = files::RealFileSystem()) {
  // Options left unset keep their defaults, so retries and keepOnStop are exercised only by tests
  // that build SaveOptions themselves; `fs` lets a test put a failing file system under the write.
  SaveOptions options;
  options.header = format.Header();
  options.fileName = file;
  options.description = description;
  options.includeDescription = includeDescription;
  return SaveDiskImage(drives.Drive(drives::DriveLetter::A), options, observer, stop, fs);
}

// --- Saving -----------------------------------------------------------------

class SaveProgress : public ::testing::TestWithParam<const DiskFormat*> {};

TEST_P(SaveProgress, ShowsEveryHundredthSectorAndWritesTheImage) {
  const DiskFormat& format = *GetParam();
  test::FaultyDrives drives(format.Bytes());
  test::RecordingObserver observer;
  StopFlag stop;
  const std::string file = drives.dir.File("disk.vnk");

  // A description is passed but includeDescription stays false, which is why the file-size check
  // below expects no description block.
  const TransferReport report = SaveA(drives, observer, stop, format, file, "ignored");
  EXPECT_EQ(report.end, TransferEnd::Finished);
  EXPECT_TRUE(report.imageWritten);
  const int n = format.SectorCount;
  EXPECT_EQ(observer.passes, (std::vector<std::pair<int, int>>{{1, n}}));
  EXPECT_EQ(observer.total, n);
  // One call at 0, then one after each hundredth sector: for 720 sectors that is 0, 1, 101, 201 up
  // to 701, and the last sectors bring no call of their own.
  std::vector<int> progress{0};
  for (int i = 0; i < n; i += 100) progress.push_back(i + 1);
  EXPECT_EQ(observer.progress, progress);
  EXPECT_TRUE(observer.output.empty());
  EXPECT_TRUE(observer.asked.empty());
  EXPECT_EQ(test::MessagesOf(TransferKind::Save, report), Lines{});

  Result<Image> image = ReadImageFile(file);
  ASSERT_TRUE(image) << image.message();
  EXPECT_EQ(SectorsOf(*image), drives.Disk(0));
  // The reported checksum covers the sector payload only, not the header.
  EXPECT_EQ(report.sha256, Sha256Of(image->sectors.bytes()));
  EXPECT_EQ(image->fileSize, kImageHeaderSize + format.Bytes()) << "no description unless asked";
  // With no fault each sector is read once, so the read count equals the sector count.
  EXPECT_EQ(drives.drives[0]->Reads(), n);
}

// Formats 0 and 3 are the largest and smallest disks used here, 2880 and 720 sectors; each test
// name ends in the format code.
INSTANTIATE_TEST_SUITE_P(EachFormat, SaveProgress, ::testing::Values(&kDiskFormats[0], &kDiskFormats[3]),
                         [](const auto& info) { return "Code" + std::to_string(info.param->FormatCode); });

// The cast to size_t comes before the multiplication, so the byte offset is computed in size_t and
// not in 32 bits.
Bytes SlotOf(const Image& image, uint32_t sector) {
  const uint8_t* at = image.sectors.data() + std::size_t(sector) * kSectorSize;
  return Bytes(at, at + kSectorSize);
}

TEST(Save, EverySectorThatOutlivesTheRetryIsLoggedCountedAndZeroed) {
  // A Fault is the operation, the sector, the error code and whether only the first attempt fails;
  // `resets` is the count the drive must record, two for each sector failing both attempts and one
  // when only the first attempt fails.
  struct Case {
    const char* name;
    std::vector<Fault> faults;
    Lines output;
    Lines messages;
    int resets;
  };
  // ReadFault, GeneralFailure and a WriteFault code from a read are all logged the same way;
  // sector 719 is the last of the 720.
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
    // 368640 bytes is the 720-sector disk of kDiskFormats[3]; fresh drives per case keep faults
    // and counters from carrying over.
    test::FaultyDrives drives(368640);
    for (const Fault& fault : c.faults) drives.drives[0]->AddFault(fault);
    test::RecordingObserver observer;
    StopFlag stop;
    const std::string file = drives.dir.File("d.vnk");
    const TransferReport report = SaveA(drives, observer, stop, kDiskFormats[3], file);
    EXPECT_EQ(report.end, TransferEnd::Finished);
    EXPECT_EQ(observer.output, c.output);
    EXPECT_EQ(test::MessagesOf(TransferKind::Save, report), c.messages);
    EXPECT_EQ(report.badSectors, static_cast<int>(c.output.size()));
    EXPECT_EQ(drives.drives[0]->Resets(), c.resets);

    // A sector that was never read is zeros, not what a failed read left; every
    // other sector is the disk's.
    Result<Image> image = ReadImageFile(file);
    ASSERT_TRUE(image);
    const Bytes disk = drives.Disk(0);
    // A slot is expected as zeros only when a fault on that sector persists past the first
    // attempt; a first-attempt-only fault must leave the disk's real bytes in the image.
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
    // Both codes end the save, unlike the ReadFault at sector 5, which stays an ordinary bad
    // sector counted in the summary.
    SCOPED_TRACE(static_cast<int>(error));
    test::FaultyDrives drives(368640);
    drives.drives[0]->AddFault({Operation::Read, 5, DiskError::ReadFault, false});
    drives.drives[0]->AddFault({Operation::Read, 300, error, false});
    const std::string file = drives.dir.File("old.vnk");
    // An existing file at the target lets the test show that a stopped save leaves it byte for
    // byte as it was.
    test::WriteBytes(file, test::BytesOf("an older image"));
    test::RecordingObserver observer;
    StopFlag stop;
    const TransferReport report = SaveA(drives, observer, stop, kDiskFormats[3], file);

    EXPECT_EQ(report.end, TransferEnd::DiskGone);
    EXPECT_EQ(report.stopSector, 300);
    EXPECT_FALSE(report.imageWritten);
    EXPECT_EQ(observer.output, Lines{"Bad sector Num.  5"});
    EXPECT_EQ(test::MessagesOf(TransferKind::Save, report),
              (Lines{"The save of drive A: stopped at sector 300: " + drives.paths[0] +
                         ": planted fault at sector 300. No image was written.",
                     "Source contained 1 bad sectors."}));
    // Sectors 0 to 299 are read once (300), sector 5 once more for its retry (+1), and sector 300
    // twice before the save ends (+2): 303 in all.
    EXPECT_EQ(drives.drives[0]->Reads(), 300 + 1 + 2) << "nothing is read after the disk went away";
    EXPECT_EQ(test::ReadBytes(file), test::BytesOf("an older image"));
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
  test::RecordingObserver observer;
  StopFlag stop;
  // The progress call with done == 1 comes after sector 0; the rename then puts a same-sized file
  // of other content under the drive's path.
  observer.onProgress = [&](int done) {
    if (done != 1) return;
    test::WriteBytes(other, test::RandomBytes(368640, 7));
    std::filesystem::rename(other, drives.paths[0]);
  };
  const TransferReport report = SaveA(drives, observer, stop, kDiskFormats[3], file);
  // The planted fault answers before the drive opens its file; the read
  // after the recovery that follows it opens the file again.
  EXPECT_EQ(report.end, TransferEnd::DiskGone);
  // The stop is at 101, the sector after the bad one, because that read is the first to open the
  // file again; the bad sector still gets its summary line.
  EXPECT_EQ(test::MessagesOf(TransferKind::Save, report),
            (Lines{"The save of drive A: stopped at sector 101: " + drives.paths[0] +
                       ": another file has taken the place of the disk since the transfer began. No image was written.",
                   "Source contained 1 bad sectors."}));
  // No older file existed here, and the stopped save creates none.
  EXPECT_FALSE(std::filesystem::exists(file));
}

// The image file behind a virtual drive is cut short while it is read: the
// sectors it lost lie past its end now.
TEST(Save, ADriveFileCutShortDuringTheSaveStopsIt) {
  struct Case {
    uint64_t cutTo;
    int32_t stopsAt;
  };
  // Cut to 737280 bytes the file keeps 1440 whole sectors, so reading goes on until sector 1440
  // lies past the end; a cut inside sector 1001 or to zero stops at 1001, the next sector after
  // the progress call that cuts it.
  for (const Case& c : {Case{737280, 1440}, Case{1001 * 512 + 100, 1001}, Case{0, 1001}}) {
    SCOPED_TRACE(c.cutTo);
    test::FaultyDrives drives(1474560);
    const std::string file = drives.dir.File("new.vnk");
    test::RecordingObserver observer;
    StopFlag stop;
    observer.onProgress = [&](int done) {
      if (done == 1001) std::filesystem::resize_file(drives.paths[0], c.cutTo);
    };
    const TransferReport report = SaveA(drives, observer, stop, kDiskFormats[0], file);
    EXPECT_EQ(report.end, TransferEnd::DiskGone);
    const Lines messages = test::MessagesOf(TransferKind::Save, report);
    ASSERT_EQ(messages.size(), 1u);
    const std::string message = messages[0];
    // rfind at position 0 is a starts-with test: the message must begin with this prefix, and the
    // rest is checked only for the phrase below.
    EXPECT_EQ(message.rfind("The save of drive A: stopped at sector " + std::to_string(c.stopsAt) + ": " +
                                drives.paths[0] + ": sectors ",
                            0),
              0u)
        << message;
    EXPECT_NE(message.find("beyond the end of the disk"), std::string::npos) << message;
    // Sectors past the end are not bad sectors, so nothing reaches the output area.
    EXPECT_TRUE(observer.output.empty());
    EXPECT_FALSE(std::filesystem::exists(file));
  }
}

TEST(Save, CancelAskedOnceAndYesWritesNoFile) {
  // Both answers run the same setup; Say queues the one answer the single question gets.
  for (bool yes : {true, false}) {
    SCOPED_TRACE(yes ? "Yes" : "No");
    test::FaultyDrives drives(368640);
    drives.drives[0]->AddFault({Operation::Read, 5, DiskError::ReadFault, false});
    const std::string file = drives.dir.File("old.vnk");
    test::WriteBytes(file, test::BytesOf("an older image"));
    test::RecordingObserver observer;
    StopFlag stop;
    // Cancel is clicked twice at the progress point of sector 200.
    observer.onProgress = [&](int done) {
      // Raising the flag twice before the engine looks at it must still bring only one question,
      // as the asked list below checks.
      if (done == 201) {
        stop.Raise();
        stop.Raise();
      }
    };
    observer.Say(yes);
    const TransferReport report = SaveA(drives, observer, stop, kDiskFormats[3], file);

    EXPECT_EQ(observer.asked, Lines{"Terminate Image Copy ?"});
    // The bad-sector summary comes in both cases.
    EXPECT_EQ(test::MessagesOf(TransferKind::Save, report), Lines{"Source contained 1 bad sectors."});
    if (yes) {
      EXPECT_EQ(report.end, TransferEnd::Stopped);
      EXPECT_FALSE(report.imageWritten);
      EXPECT_EQ(drives.drives[0]->Reads(), 201 + 1);  // sector 5 read twice, nothing after 200
      EXPECT_EQ(test::ReadBytes(file), test::BytesOf("an older image"));
    } else {
      EXPECT_EQ(report.end, TransferEnd::Finished);
      // On No the save goes on to the end: all 720 sectors plus the retry of sector 5.
      EXPECT_EQ(drives.drives[0]->Reads(), 720 + 1);
      EXPECT_TRUE(ReadImageFile(file));
      EXPECT_FALSE(stop.Raised()) << "the request is taken back";
    }
  }
}

// vnk's rescue: further passes read only the sectors still unread. Those that
// now read are reported with their pass, the rest stay bad, and the report
// counts the passes that read something.
TEST(Save, FurtherPassesRecoverSectorsAndReportThem) {
  test::FaultyDrives drives(368640);
  drives.drives[0]->AddFault({Operation::Read, 17, DiskError::ReadFault, false});
  drives.drives[0]->AddFault({Operation::Read, 300, DiskError::ReadFault, false});
  test::RecordingObserver observer;
  // Sector 17 reads from the second pass on.
  observer.onProgress = [&](int) {
    // The faults change only during pass 2, when passes holds two entries: sector 17 then reads,
    // while sector 300 keeps failing there and in pass 3.
    if (observer.passes.size() != 2) return;
    drives.drives[0]->ClearFaults();
    drives.drives[0]->AddFault({Operation::Read, 300, DiskError::ReadFault, false});
  };
  StopFlag stop;
  SaveOptions options;
  options.header = kDiskFormats[3].Header();
  options.fileName = drives.dir.File("rescued.vnk");
  // Two retries allow two passes after the first, which gives the three passes below.
  options.retries = 2;
  const TransferReport report = SaveDiskImage(drives.Drive(drives::DriveLetter::A), options, observer, stop);

  EXPECT_EQ(report.end, TransferEnd::Finished);
  // Pass 2 takes the two sectors left unread, 17 and 300; pass 3 takes only 300, since 17 was read
  // on pass 2.
  EXPECT_EQ(observer.passes, (std::vector<std::pair<int, int>>{{1, 720}, {2, 2}, {3, 1}}));
  EXPECT_EQ(report.passes, 3);
  EXPECT_EQ(report.recovered, std::vector<int32_t>{17});
  EXPECT_EQ(report.badSectors, 1);
  EXPECT_EQ(report.states[17], SectorState::Read);
  EXPECT_EQ(report.states[300], SectorState::Bad);
  // The bad sectors appear in the order pass 1 met them, then the recovery line of pass 2.
  EXPECT_EQ(observer.output, (Lines{"Bad sector Num.  17", "Bad sector Num.  300", "Sector 17 read on pass 2"}));
  Result<Image> image = ReadImageFile(options.fileName);
  ASSERT_TRUE(image) << image.message();
  const Bytes disk = drives.Disk(0);
  EXPECT_EQ(SlotOf(*image, 17), Bytes(disk.begin() + 17 * 512, disk.begin() + 18 * 512));
  // Sector 300 was never read, so its slot holds zeros.
  EXPECT_EQ(SlotOf(*image, 300), Bytes(kSectorSize, 0));
}

// A save that keeps what it read when stopped (vnk's --map) writes the image
// with the sectors read so far, the rest untried and zeros.
TEST(Save, AStopThatKeepsWhatWasReadWritesTheImageSoFar) {
  test::FaultyDrives drives(368640);
  test::RecordingObserver observer;
  StopFlag stop;
  observer.onProgress = [&](int done) {
    // A single Raise, confirmed by the queued Yes.
    if (done == 201) stop.Raise();
  };
  observer.Say(true);
  SaveOptions options;
  options.header = kDiskFormats[3].Header();
  options.fileName = drives.dir.File("part.vnk");
  options.keepOnStop = true;
  const TransferReport report = SaveDiskImage(drives.Drive(drives::DriveLetter::A), options, observer, stop);

  EXPECT_EQ(report.end, TransferEnd::Stopped);
  EXPECT_TRUE(report.imageWritten);
  // Sectors 0 to 200 were read before the stop, 201 of them, and the next one was never tried.
  EXPECT_EQ(std::count(report.states.begin(), report.states.end(), SectorState::Read), 201);
  EXPECT_EQ(report.states[201], SectorState::Untried);
  Result<Image> image = ReadImageFile(options.fileName);
  ASSERT_TRUE(image) << image.message();
  // The checksum matches the partial image as written, zeroed slots included.
  EXPECT_EQ(report.sha256, Sha256Of(image->sectors.bytes()));
  const Bytes disk = drives.Disk(0);
  EXPECT_EQ(SlotOf(*image, 200), Bytes(disk.begin() + 200 * 512, disk.begin() + 201 * 512));
  EXPECT_EQ(SlotOf(*image, 201), Bytes(kSectorSize, 0));
}

TEST(Save, TheDescriptionIsAppendedOnlyWhenIncluded) {
  for (bool include : {false, true}) {
    test::FaultyDrives drives(368640);
    test::RecordingObserver observer;
    StopFlag stop;
    const std::string file = drives.dir.File("d.vnk");
    SaveA(drives, observer, stop, kDiskFormats[3], file, "Lab notes", include);
    EXPECT_EQ(ReadDescription(file), include ? "Lab notes" : "");
  }
}

TEST(Save, AFileThatCannotBeWrittenIsReportedAndTheOldOneKept) {
  test::FaultyDrives drives(368640);
  const std::string file = drives.dir.File("old.vnk");
  test::WriteBytes(file, test::BytesOf("an older image"));
  // The wrapper passes operations to the real file system and fails the one whose count FailAt
  // names.
  test::FaultyFileSystem full(files::RealFileSystem());
  full.FailAt(3);  // the first write of the new file
  test::RecordingObserver observer;
  StopFlag stop;
  const TransferReport report = SaveA(drives, observer, stop, kDiskFormats[3], file, "", false, full);
  EXPECT_EQ(report.end, TransferEnd::ImageNotWritten);
  EXPECT_FALSE(report.imageWritten);
  const Lines messages = test::MessagesOf(TransferKind::Save, report);
  ASSERT_EQ(messages.size(), 1u);
  // Only the quoted file name is checked, not the wording around it.
  EXPECT_NE(messages[0].find("\"" + file + "\""), std::string::npos) << messages[0];
  EXPECT_EQ(test::ReadBytes(file), test::BytesOf("an older image"));
}

// --- Restoring --------------------------------------------------------------

// An image file of `sectors` (compressed when they compress) with a description.
std::string WriteImage(const test::TempDir& dir, const DiskFormat& format, const Bytes& sectors,
                       const std::string& description = "kept off the disk") {
  // Every call writes the same name, so a second call in one folder replaces the first;
  // RefusesBeforeWritingAnything moves one aside for this reason.
  const std::string file = dir.File("image.vnk");
  std::optional<ByteBuffer> buffer = ByteBuffer::Allocate(sectors.size());
  std::copy(sectors.begin(), sectors.end(), buffer->data());
  ImageHeader header = format.Header();
  // The header's sector count follows the payload and not the format, so a test can write a header
  // promising fewer sectors than its format holds.
  header.SectorCount = static_cast<uint16_t>(sectors.size() / kSectorSize);
  EXPECT_TRUE(WriteImageFile(file, header, *buffer, &description));
  return file;
}

Bytes DiskLikeSectors(std::size_t bytes) {
  // A constant fill with a random third after the first sector gives sectors that compress, unlike
  // RandomBytes alone, which a later test uses for the raw case.
  Bytes sectors(bytes, 0xF6);
  Bytes noise = test::RandomBytes(bytes / 3, 9);
  std::copy(noise.begin(), noise.end(), sectors.begin() + 512);
  return sectors;
}

// A restore of `file` onto drive A: of `drives`, whose disk has `format`.
TransferReport RestoreA(test::FaultyDrives& drives, test::RecordingObserver& observer, StopFlag& stop,
                        const DiskFormat& format, const std::string& file,
                        files::FileSystem& fs = files::RealFileSystem()) {
  // The format code passed belongs to the target disk; one that differs from the image's makes the
  // restore refuse, as the last test shows.
  return RestoreDiskImage(drives.Drive(drives::DriveLetter::A), format.FormatCode, file, observer, stop, fs);
}

struct RestoreFigures {
  const DiskFormat* format;
  uint32_t lastWriteCount;  // 0: no last write
};

class RestoreProgress : public ::testing::TestWithParam<RestoreFigures> {};

TEST_P(RestoreProgress, WritesChunksOfAHundredThenTheRest) {
  const DiskFormat& format = *GetParam().format;
  test::FaultyDrives drives(format.Bytes());
  const Bytes sectors = DiskLikeSectors(format.Bytes());
  const std::string file = WriteImage(drives.dir, format, sectors);
  test::RecordingObserver observer;
  StopFlag stop;

  const TransferReport report = RestoreA(drives, observer, stop, format, file);
  EXPECT_EQ(report.end, TransferEnd::Finished);
  // `whole` is the sectors in full 100-sector chunks: 720 gives 700 and a last write of 20, 2880
  // gives 2800 and 80, 2400 gives 2400 and no last write.
  const uint32_t n = format.SectorCount, whole = n - n % 100;
  EXPECT_EQ(report.sectorsWritten, static_cast<int32_t>(n));
  // The single pass is announced with `whole` as its total, so progress stops at the last full
  // chunk although every sector is written.
  EXPECT_EQ(observer.passes, (std::vector<std::pair<int, int>>{{1, static_cast<int>(whole)}}));
  std::vector<int> progress;
  for (uint32_t done = 0; done <= whole; done += 100) progress.push_back(static_cast<int>(done));
  EXPECT_EQ(observer.progress, progress);
  EXPECT_TRUE(observer.asked.empty());

  std::vector<test::DriveCall> expected;
  // A DriveCall is the operation, the first sector, the count and whether it succeeded.
  for (uint32_t s = 0; s < whole; s += 100) expected.push_back({Operation::Write, s, 100, true});
  if (GetParam().lastWriteCount) expected.push_back({Operation::Write, whole, GetParam().lastWriteCount, true});
  EXPECT_EQ(drives.drives[0]->Calls(), expected);
  EXPECT_EQ(drives.Disk(0), sectors) << "the description block never reaches the disk";
  EXPECT_EQ(drives.drives[0]->Resets(), 1);
}

// Format 1 is the one whose sector count is a multiple of 100, so it has no shorter last write.
INSTANTIATE_TEST_SUITE_P(
    EachFormat, RestoreProgress,
    ::testing::Values(RestoreFigures{&kDiskFormats[0], 80}, RestoreFigures{&kDiskFormats[1], 0},
                      RestoreFigures{&kDiskFormats[2], 40}, RestoreFigures{&kDiskFormats[3], 20}),
    [](const auto& info) { return "Code" + std::to_string(info.param.format->FormatCode); });

// The last, shorter write counts like every other: when it fails the restore
// has failed and says why.
TEST(Restore, AFailedLastWriteFailsTheRestore) {
  struct Case {
    const DiskFormat* format;
    uint32_t failing;  // a sector of the last write
    std::vector<test::DriveCall> lastCalls;
  };
  // Format 1 has no shorter write, so a fault at 2399 lands in the full chunk at 2300, which is
  // tried twice; in the other formats the failing call is the shorter last write starting at
  // `whole`.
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
    test::RecordingObserver observer;
    StopFlag stop;
    const TransferReport report = RestoreA(drives, observer, stop, *c.format, file);
    EXPECT_EQ(report.end, TransferEnd::WriteFailed);
    EXPECT_EQ(test::MessagesOf(TransferKind::Restore, report),
              Lines{"ERROR writing to disk.\n\n" + drives.paths[0] + ": planted fault at sector " +
                    std::to_string(c.failing)});
    // sectorsWritten is the first sector of the failing call: everything before it went out.
    EXPECT_EQ(report.sectorsWritten, static_cast<int32_t>(c.lastCalls[1].first));
    EXPECT_EQ(observer.output, Lines{}) << "the reason is in the message, not in the output area";
    const auto& calls = drives.drives[0]->Calls();
    ASSERT_GE(calls.size(), 2u);
    // Only the last two calls are compared, where the retry or the successful chunk before the
    // failure shows.
    EXPECT_EQ(std::vector<test::DriveCall>(calls.end() - 2, calls.end()), c.lastCalls);
  }
}

// A disk whose boot sector claims more than the medium holds, or a medium of
// no floppy size, is refused before a single sector is written.
TEST(Restore, ADiskSmallerThanTheImageIsRefusedBeforeAnyWrite) {
  struct Case {
    uint64_t diskBytes;
    std::string reason;
  };
  // A 720- or 1440-sector disk is too small for a 2880-sector image; 1000000 bytes matches no
  // floppy size at all.
  const Case cases[] = {
      {737280, "the disk holds 737280 bytes, fewer than the image's 1474560"},
      {368640, "the disk holds 368640 bytes, fewer than the image's 1474560"},
      {1000000, "the file is 1000000 bytes long, which is not the size of a floppy disk"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.diskBytes);
    test::FaultyDrives drives(c.diskBytes);
    const Bytes before = drives.Disk(0);
    // The image is always format 0, 2880 sectors, whatever the disk holds.
    const std::string file = WriteImage(drives.dir, kDiskFormats[0], DiskLikeSectors(1474560));
    test::RecordingObserver observer;
    StopFlag stop;
    const TransferReport report = RestoreA(drives, observer, stop, kDiskFormats[0], file);
    EXPECT_EQ(report.end, TransferEnd::DiskRefused);
    const Lines messages = test::MessagesOf(TransferKind::Restore, report);
    ASSERT_EQ(messages.size(), 1u);
    const std::string message = messages[0];
    EXPECT_NE(message.find(drives.paths[0] + ": "), std::string::npos) << message;
    EXPECT_NE(message.find(c.reason), std::string::npos) << message;
    // No pass started, so the check comes before any progress is shown.
    EXPECT_TRUE(observer.passes.empty()) << "no progress shows";
    EXPECT_EQ(drives.drives[0]->Writes(), 0);
    EXPECT_EQ(drives.Disk(0), before);
  }
}

TEST(Restore, AWriteProtectedDiskGetsItsQuestion) {
  struct Case {
    const char* name;
    bool retry;
    bool removeProtection;
    TransferEnd end;
    Lines messages;
    bool written;
  };
  // One answer per case: Cancel declines the retry, and the other two retry with or without the
  // tab removed during the question.
  const Case cases[] = {
      {"Cancel", false, false, TransferEnd::WriteProtected, {}, false},
      {"Retry after removing the protection", true, true, TransferEnd::Finished, {}, true},
      {"Retry while still protected", true, false, TransferEnd::WriteFailed,
       {"ERROR writing to disk.\n\n@: the disk is write-protected"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::FaultyDrives drives(368640);
    const Bytes before = drives.Disk(0);
    const Bytes sectors = DiskLikeSectors(368640);
    const std::string file = WriteImage(drives.dir, kDiskFormats[3], sectors);
    drives.drives[0]->SetWriteProtected(true);
    test::RecordingObserver observer;
    StopFlag stop;
    observer.Say(c.retry);
    // The user slides the tab back while the question is on screen.
    if (c.removeProtection) observer.onAsk = [&] { drives.drives[0]->SetWriteProtected(false); };
    const TransferReport report = RestoreA(drives, observer, stop, kDiskFormats[3], file);
    Lines messages = c.messages;
    for (std::string& text : messages) {
      if (const std::size_t at = text.find('@'); at != std::string::npos) text.replace(at, 1, drives.paths[0]);
    }
    // The question comes up once in every case; a retry while still protected fails instead of
    // asking again.
    EXPECT_EQ(observer.asked, Lines{"Disk is write protected."});
    EXPECT_EQ(report.end, c.end);
    EXPECT_EQ(test::MessagesOf(TransferKind::Restore, report), messages);
    EXPECT_EQ(drives.Disk(0), c.written ? sectors : before);
  }
}

// done == 0 is the first progress call, before any chunk is written, so a confirmed stop leaves
// the disk as it was.
TEST(Restore, CancelConfirmedBeforeTheFirstChunkWritesNothing) {
  test::FaultyDrives drives(368640);
  const Bytes before = drives.Disk(0);
  const std::string file = WriteImage(drives.dir, kDiskFormats[3], DiskLikeSectors(368640));
  test::RecordingObserver observer;
  StopFlag stop;
  observer.onProgress = [&](int done) {
    if (done == 0) stop.Raise();  // clicked as soon as the dialog shows
  };
  observer.Say(true);
  const TransferReport report = RestoreA(drives, observer, stop, kDiskFormats[3], file);
  EXPECT_EQ(observer.asked, Lines{"Terminate Image Restore ?"});
  EXPECT_EQ(report.end, TransferEnd::Stopped);
  EXPECT_EQ(report.sectorsWritten, 0);
  EXPECT_EQ(test::MessagesOf(TransferKind::Restore, report), Lines{});
  EXPECT_EQ(drives.drives[0]->Writes(), 0);
  EXPECT_EQ(drives.Disk(0), before);
  EXPECT_EQ(drives.drives[0]->Resets(), 1) << "the ending still resets the disk system";
}

// The window's restore reads its file through the program's file system: a
// read of the payload that fails writes nothing and is named as it is, not as
// a damaged image.
TEST(Restore, AnImageThatCannotBeReadWritesNothingAndSaysWhy) {
  test::FaultyDrives drives(368640);
  const Bytes before = drives.Disk(0);
  const std::string file = WriteImage(drives.dir, kDiskFormats[3], DiskLikeSectors(368640));
  test::FaultyFileSystem files(files::RealFileSystem());
  files.FailAt(3);  // the open, the header, the payload
  test::RecordingObserver observer;
  StopFlag stop;
  const TransferReport report = RestoreA(drives, observer, stop, kDiskFormats[3], file, files);
  // The operation that failed is the payload read, and the drive was never touched.
  EXPECT_EQ(files.failedOperation(), "read");
  EXPECT_EQ(report.end, TransferEnd::ImageRefused);
  EXPECT_EQ(test::MessagesOf(TransferKind::Restore, report), Lines{"Cannot read \"" + file + "\": injected failure"});
  EXPECT_TRUE(drives.drives[0]->Calls().empty());
  EXPECT_EQ(drives.Disk(0), before);
}

// The image is read whole before the first write: a file that something else
// cuts short while the disk is written changes nothing of what is written.
TEST(Restore, WritesTheImageAsItWasReadWhateverHappensToTheFileMeanwhile) {
  // Random bytes do not compress, so the second case stores its sectors raw and both ways of
  // reading the payload are covered.
  const std::pair<const char*, Bytes> cases[] = {
      {"compressed", DiskLikeSectors(368640)},
      {"raw", test::RandomBytes(368640, 4)},
  };
  for (const auto& [name, sectors] : cases) {
    SCOPED_TRACE(name);
    test::FaultyDrives drives(368640);
    const std::string file = WriteImage(drives.dir, kDiskFormats[3], sectors);
    test::RecordingObserver observer;
    StopFlag stop;
    observer.onProgress = [&](int done) {
      // After the first chunk the file is overwritten with a few bytes; the disk must still get
      // the full image read before the first write.
      if (done == 100) test::WriteBytes(file, test::BytesOf("cut short after the first chunk"));
    };
    const TransferReport report = RestoreA(drives, observer, stop, kDiskFormats[3], file);
    EXPECT_EQ(report.end, TransferEnd::Finished);
    EXPECT_EQ(drives.Disk(0), sectors);
  }
}

// The permission bits are a virtual disk's write-protect tab: it is on only
// when no one may write the file, whoever may.
TEST(VirtualDrive, OnlyAFileNoOneMayWriteIsWriteProtected) {
  // Any write bit, for owner, group or other, keeps the drive Ready: 0020 and 0002 are ready
  // although the owner may not write; only 0444 and 0400, with no write bit at all, are protected.
  const std::pair<mode_t, drives::MediaState> cases[] = {
      {0644, drives::MediaState::Ready},          {0464, drives::MediaState::Ready},
      {0446, drives::MediaState::Ready},          {0020, drives::MediaState::Ready},
      {0002, drives::MediaState::Ready},          {0444, drives::MediaState::WriteProtected},
      {0400, drives::MediaState::WriteProtected},
  };
  test::FaultyDrives drives(368640);
  for (const auto& [mode, state] : cases) {
    SCOPED_TRACE(::testing::Message() << std::oct << mode);
    // The same file is changed case after case; only its current mode matters to Inspect.
    ASSERT_EQ(::chmod(drives.paths[0].c_str(), mode), 0);
    EXPECT_EQ(drives.Drive(drives::DriveLetter::A).Inspect().state, state);
  }
}

// A chunk that cannot be read is read again whole after a recovery; only a
// chunk that fails again is read a sector at a time.
TEST(Verify, ReadsAFailedChunkAgainAfterARecovery) {
  test::FaultyDrives drives(368640);
  const Bytes disk = drives.Disk(0);
  // The fault on sector 150 fails only the first attempt, so the chunk at 100 fails once and then
  // reads whole.
  drives.drives[0]->AddFault({Operation::Read, 150, DiskError::ReadFault, true});
  test::RecordingObserver observer;
  StopFlag stop;
  const TransferReport report = VerifyDiskImage(drives.Drive(drives::DriveLetter::A), disk, observer, stop);
  EXPECT_EQ(report.end, TransferEnd::Finished);
  EXPECT_EQ(report.mismatches, std::vector<SectorMismatch>{});
  std::vector<test::DriveCall> expected{{Operation::Read, 0, 100, true},
                                            {Operation::Read, 100, 100, false},
                                            {Operation::Read, 100, 100, true}};
  // The remaining chunks start at 200; the last one starts at 700 and reads min(100, 20) = 20
  // sectors.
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
    TransferKind kind;
    // `run` performs the transfer and returns its report; `start` and `end` frame the expected
    // message around the drive path and the fault text.
    std::function<TransferReport(drives::Drive&, const Bytes& disk)> run;
    std::string start;
    std::string end;
  };
  const Case cases[] = {
      {"verify", TransferKind::Verify,
       [](drives::Drive& drive, const Bytes& disk) {
         test::RecordingObserver observer;
         StopFlag stop;
         // The disk passed is the drive's own content, so no sector may mismatch; the stop is the
         // only difference.
         TransferReport report = VerifyDiskImage(drive, disk, observer, stop);
         EXPECT_EQ(report.mismatches, std::vector<SectorMismatch>{});
         return report;
       },
       "The comparison of drive A: stopped at sector 250: ", "."},
      {"read for a checksum", TransferKind::Read,
       [](drives::Drive& drive, const Bytes&) {
         test::RecordingObserver observer;
         StopFlag stop;
         Bytes sectors(368640);
         TransferReport report = ReadWholeDisk(drive, sectors, observer, stop);
         // Sector 249 was read and 250 untried: the reading stops exactly at the fault.
         EXPECT_EQ(report.states[249], SectorState::Read);
         EXPECT_EQ(report.states[250], SectorState::Untried);
         return report;
       },
       "The reading of drive A: stopped at sector 250: ", ". The disk was not read to its end."},
  };
  for (const Case& c : cases) {
    for (DiskError error : {DiskError::NotReady, DiskError::SectorNotFound}) {
      SCOPED_TRACE(std::string(c.name) + ", code " + std::to_string(static_cast<int>(error)));
      test::FaultyDrives drives(368640);
      drives.drives[0]->AddFault({Operation::Read, 250, error, false});
      const TransferReport report = c.run(drives.Drive(drives::DriveLetter::A), drives.Disk(0));
      EXPECT_EQ(report.end, TransferEnd::DiskGone);
      EXPECT_EQ(test::MessagesOf(c.kind, report),
                Lines{c.start + drives.paths[0] + ": planted fault at sector 250" + c.end});
      for (const test::DriveCall& call : drives.drives[0]->Calls()) {
        // A chunk call can start before 250 and cover it, so only the first sector of each call is
        // bounded.
        EXPECT_LE(call.first, 250u) << "nothing is read after the disk went away";
      }
    }
  }
}

TEST(Restore, RefusesBeforeWritingAnything) {
  test::FaultyDrives drives(368640);
  const Bytes before = drives.Disk(0);
  // A header that promises fewer sectors than its format holds (here 60,
  // which would all go out in the last write) is no image.
  const std::string sixty = drives.dir.File("sixty.vnk");
  // WriteImage always writes image.vnk, so this file is moved aside before the next call
  // overwrites that name.
  std::filesystem::rename(WriteImage(drives.dir, kDiskFormats[3], DiskLikeSectors(60 * kSectorSize)), sixty);
  const std::string good = WriteImage(drives.dir, kDiskFormats[3], DiskLikeSectors(368640));
  Bytes shortPayload = test::ReadBytes(good);
  // Half the good file keeps its header but loses half its payload.
  shortPayload.resize(shortPayload.size() / 2);
  test::WriteBytes(drives.dir.File("short.vnk"), shortPayload);
  test::WriteBytes(drives.dir.File("text.vnk"), test::BytesOf("\x01\x02\x03\x04 not an image at all......."));

  // Each file with the one message its refusal must give; the missing file's message has two
  // spaces before the path.
  const std::pair<std::string, std::string> cases[] = {
      {drives.dir.File("missing.vnk"), "ERROR opening file  " + drives.dir.File("missing.vnk")},
      {drives.dir.File("short.vnk"), "This file does not appear to be a correct .VNK file."},
      {drives.dir.File("text.vnk"), "This file does not appear to be a correct .VNK file."},
      {sixty, std::string(kNotAnImageFile)},
  };
  for (const auto& [file, message] : cases) {
    SCOPED_TRACE(file);
    test::RecordingObserver observer;
    StopFlag stop;
    const TransferReport report = RestoreA(drives, observer, stop, kDiskFormats[3], file);
    EXPECT_EQ(report.end, TransferEnd::ImageRefused);
    EXPECT_EQ(test::MessagesOf(TransferKind::Restore, report), Lines{message});
    EXPECT_TRUE(observer.passes.empty());
  }
  test::RecordingObserver observer;
  StopFlag stop;
  // The good image is format 3, and a format 0 target is refused for its format.
  const TransferReport report = RestoreA(drives, observer, stop, kDiskFormats[0], good);
  EXPECT_EQ(test::MessagesOf(TransferKind::Restore, report), Lines{"Target disk is not the same format as image file."});
  // After every refusal in this test the drive has seen no call at all.
  EXPECT_TRUE(drives.drives[0]->Calls().empty());
  EXPECT_EQ(drives.drives[0]->Writes(), 0);
  EXPECT_EQ(drives.Disk(0), before);
}

}  // namespace
}  // namespace vornak

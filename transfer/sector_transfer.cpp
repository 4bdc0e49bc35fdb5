// Saving a disk to an image file, restoring an image file to a disk, and
// comparing a disk with an image.

#include <algorithm>
#include <cstring>

#include "image/checksums.h"
#include "transfer/questions.h"
#include "transfer/sector_transfer.h"
#include "transfer/transfer_drive.h"
#include "transfer/transfer_flags.h"

namespace vornak {
namespace {

using platform::Button;
using platform::DialogKind;
using platform::DiskError;
using platform::SectorStatus;

// The restore writes and the verify reads this many sectors at a time.
constexpr int32_t kChunkSectors = 100;
constexpr std::size_t kChunkBytes = std::size_t{kChunkSectors} * kSectorSize;

std::string Percent(int64_t part, int64_t whole) { return std::to_string(part * 100 / whole) + "%"; }

// The confirmation before a transfer stops; true when the user says Yes.
// Any other answer takes the request back.
bool ConfirmTermination(TransferHost& host, std::string_view question) {
  if (host.Dialogs().Ask({DialogKind::Confirmation, "", std::string(question),
                          {Button::Yes, Button::No}}) == Button::Yes) {
    return true;
  }
  CancelRequested = false;
  return false;
}

// Reads sector `sector` into `into` with one recovery and one retry; the
// answer of the last read.
SectorStatus ReadWithRetry(TransferDrive& drive, int32_t sector, std::span<uint8_t> into) {
  if (SectorStatus read = drive.Read(sector, 1, into)) return read;
  drive.Recover();
  return drive.Read(sector, 1, into);
}

// Whether a failed read says the disk is no longer the one that was checked:
// the drive is empty or gone (a disk taken out, a USB drive pulled out), or
// the sector lies past the end of what is in the drive now (an image file cut
// short). Any other failure is a fault of the sector.
bool DiskIsGone(const SectorStatus& read) {
  return read.error() == DiskError::NotReady || read.error() == DiskError::SectorNotFound;
}

// Where a transfer stopped because the disk went away, and why.
struct DiskGone {
  int32_t sector = 0;
  std::string reason;
};

// The message of a transfer (`what`: "save", "reading", "comparison") that
// stopped because the disk went away, and what it left undone.
std::string StoppedText(std::string_view what, int32_t drive, const DiskGone& gone, std::string_view outcome) {
  return "The " + std::string(what) + " of drive " + DriveText(drive) + " stopped at sector " +
         std::to_string(gone.sector) + ": " + gone.reason + "." + std::string(outcome);
}

// The passes of a save over the sectors of `image` whose state is not Read:
// the first with a recovery and a retry for each sector (and a recovery after
// a bad one), then up to `retries` more, each after a reset, with one read of
// each sector still unread. Nothing when they ran to the end; otherwise
// whether they were cancelled or the disk went away (with the message).
struct PassesEnd {
  int passes = 0;
  bool cancelled = false;
  std::optional<DiskGone> stopped;
};

PassesEnd ReadPasses(TransferHost& host, int32_t drive, std::span<uint8_t> image,
                     std::vector<SectorState>& states, int retries) {
  PassesEnd end;
  TransferDrive disk(drive);
  for (int pass = 1; pass <= retries + 1 && !end.cancelled && !end.stopped; ++pass) {
    std::vector<int32_t> todo;
    for (std::size_t sector = 0; sector < states.size(); ++sector) {
      if (states[sector] != SectorState::Read) todo.push_back(static_cast<int32_t>(sector));
    }
    if (todo.empty()) break;
    end.passes = pass;
    const int64_t count = static_cast<int64_t>(todo.size());
    if (pass > 1) {
      disk.Recover();
      host.SetProgressRange(static_cast<int>(count));
      host.SetProgressPosition(0);
      host.SetPercentCaption("0%");
    }
    for (int64_t i = 0; i < count; ++i) {
      if (CancelRequested && ConfirmTermination(host, kTerminateImageCopy)) {
        end.cancelled = true;
        break;
      }
      const int32_t sector = todo[static_cast<std::size_t>(i)];
      const std::span<uint8_t> slot = image.subspan(std::size_t(sector) * kSectorSize, kSectorSize);
      const SectorStatus read = pass == 1 ? ReadWithRetry(disk, sector, slot) : disk.Read(sector, 1, slot);
      // Whatever a failed read left in the slot belongs to no sector.
      if (!read) std::fill(slot.begin(), slot.end(), uint8_t{0});
      if (read) {
        states[std::size_t(sector)] = SectorState::Read;
        if (pass > 1) {
          host.AppendOutput("Sector " + std::to_string(sector) + " read on pass " + std::to_string(pass));
        }
      } else if (DiskIsGone(read)) {
        // What follows would be no sectors of this disk: nothing is written.
        end.stopped = DiskGone{sector, read.detail()};
        CancelRequested = true;
        break;
      } else {
        states[std::size_t(sector)] = SectorState::Bad;
        if (pass == 1) {
          host.AppendOutput(std::string(kBadSectorLine) + std::to_string(sector));
          disk.Recover();
        }
        host.ProcessMessages();
      }
      if (i % 100 == 0) {
        host.SetProgressPosition(static_cast<int>(i + 1));
        host.SetPercentCaption(Percent(i + 1, count));
        host.ProcessMessages();
      }
    }
  }
  return end;
}

}  // namespace

bool SaveDiskImage(TransferHost& host, int32_t drive, ImageHeader& diskHeader,
                   const std::string& fileName, const std::string& description,
                   platform::FileSystem& fs) {
  SaveReport report;
  return SaveDiskImage(host, drive, diskHeader, fileName, description, RescueOptions{}, report, fs);
}

bool SaveDiskImage(TransferHost& host, int32_t drive, ImageHeader& diskHeader,
                   const std::string& fileName, const std::string& description,
                   const RescueOptions& options, SaveReport& report, platform::FileSystem& fs) {
  const int32_t sectorCount = diskHeader.SectorCount;
  const std::size_t bytes = std::size_t(sectorCount) * kSectorSize;
  std::optional<ByteBuffer> image = ByteBuffer::Allocate(bytes);
  if (!image) {
    host.Dialogs().ShowMessage(std::string(kMemoryAllocationError));
    return false;
  }
  report = SaveReport{};
  report.states = options.states;
  report.states.resize(std::size_t(sectorCount), SectorState::Untried);
  std::memset(image->data(), 0, bytes);
  if (options.earlier.size() == bytes) {
    for (int32_t sector = 0; sector < sectorCount; ++sector) {
      if (report.states[std::size_t(sector)] != SectorState::Read) continue;
      const std::size_t offset = std::size_t(sector) * kSectorSize;
      std::memcpy(image->data() + offset, options.earlier.data() + offset, kSectorSize);
    }
  } else {
    std::fill(report.states.begin(), report.states.end(), SectorState::Untried);
  }
  host.SetProgressRange(sectorCount);
  host.SetProgressPosition(0);
  host.ClearOutput();
  host.SetPercentCaption("0%");
  TransferFinished = false;
  CancelRequested = false;
  host.ShowProgress();

  const PassesEnd end = ReadPasses(host, drive, image->bytes(), report.states, options.retries);
  report.cancelled = end.cancelled;
  report.passes = end.passes;
  report.badSectors = static_cast<int>(std::count(report.states.begin(), report.states.end(), SectorState::Bad));

  if (!end.stopped && (!end.cancelled || options.keepOnCancel)) {
    const bool include = host.IncludeDescription();
    // Taken before the write, which may compress the buffer in place.
    report.sha256 = Sha256Of(image->bytes());
    Status written = WriteImageFile(fileName, diskHeader, *image, include ? &description : nullptr, fs);
    if (!written) host.Dialogs().ShowMessage(written.message());
    report.written = written.ok();
  }

  image.reset();
  host.SetProgressPosition(sectorCount);
  if (end.stopped) host.Dialogs().ShowMessage(StoppedText("save", drive, *end.stopped, " No image was written."));
  if (report.badSectors > 0) {
    host.Dialogs().ShowMessage(std::string(kBadSectorSummaryStart) + std::to_string(report.badSectors) +
                               std::string(kBadSectorSummaryEnd));
  }
  TransferFinished = true;
  return true;
}

Status CheckSaveTarget(int32_t drive, const std::string& fileName, platform::FileSystem& fs) {
  if (std::optional<std::string> drivePath = DrivePath(drive); drivePath && platform::SameFile(*drivePath, fileName, fs)) {
    return Failure{"\"" + fileName + "\" is the disk of drive " + DriveText(drive) +
                   ": a save does not write over the disk it reads."};
  }
  Result<std::string> real = fs.FollowLinks(fileName);
  if (!real) return real.failure();
  if (fs.Kind(*real) == platform::EntryKind::File) {
    if (Status writable = fs.CheckWritable(*real); !writable) return writable;
  }
  // A scratch file made and dropped at once: the folder takes the image's
  // scratch file as it will take this one.
  auto scratch = fs.CreateScratch(platform::FolderOf(*real), std::nullopt);
  if (!scratch) return scratch.failure();
  const std::string named = scratch.value()->Path();
  scratch.value().reset();
  if (!named.empty()) return fs.Remove(named);
  return Ok();
}

std::vector<int32_t> ReadWholeDisk(TransferHost& host, int32_t drive, std::span<uint8_t> sectors) {
  std::vector<SectorState> states(sectors.size() / kSectorSize, SectorState::Untried);
  host.SetProgressRange(static_cast<int>(states.size()));
  host.SetPercentCaption("0%");
  CancelRequested = false;
  TransferFinished = false;
  host.ShowProgress();
  const PassesEnd end = ReadPasses(host, drive, sectors, states, 0);
  if (end.stopped) {
    host.Dialogs().ShowMessage(StoppedText("reading", drive, *end.stopped, " The disk was not read to its end."));
  }
  if (end.cancelled) CancelRequested = true;
  TransferFinished = true;
  std::vector<int32_t> unread;
  for (std::size_t sector = 0; sector < states.size(); ++sector) {
    if (states[sector] != SectorState::Read) unread.push_back(static_cast<int32_t>(sector));
  }
  return unread;
}

bool RestoreDiskImage(TransferHost& host, int32_t drive, const ImageHeader& diskHeader,
                      const std::string& fileName, platform::FileSystem& fs, int32_t* sectorsWritten) {
  if (sectorsWritten != nullptr) *sectorsWritten = 0;
  // The whole file is read and checked before a sector is written: a file
  // that cannot be read to its end writes nothing, and says why.
  Result<Image> image = ReadImageFile(fileName, diskHeader.FormatCode, fs);
  if (!image) {
    host.Dialogs().ShowMessage(image.message());
    return false;
  }
  return RestoreDiskImage(host, drive, *image, sectorsWritten);
}

bool RestoreDiskImage(TransferHost& host, int32_t drive, const Image& image, int32_t* sectorsWritten) {
  if (sectorsWritten != nullptr) *sectorsWritten = 0;
  const int32_t sectorCount = image.header.SectorCount;
  const int32_t rest = sectorCount % kChunkSectors;
  const int32_t whole = sectorCount - rest;
  // A disk that cannot take every sector is not written at all.
  if (platform::SectorStatus fits = CheckDiskHolds(drive, uint64_t(sectorCount) * kSectorSize); !fits) {
    host.Dialogs().ShowMessage(fits.detail());
    return false;
  }

  host.SetProgressRange(whole);
  host.SetProgressPosition(0);
  host.SetPercentCaption("0%");
  host.ClearOutput();
  CancelRequested = false;
  TransferFinished = false;
  host.ShowProgress();
  host.ProcessMessages();
  TransferDrive disk(drive);
  auto sectors = [&](int32_t first, int32_t count) {
    return image.sectors.bytes().subspan(std::size_t(first) * kSectorSize, std::size_t(count) * kSectorSize);
  };

  // A write that fails for good stops the restore; its message says why.
  std::optional<std::string> writeFailure;
  auto failWrite = [&](const SectorStatus& written) {
    writeFailure = written.detail();
    CancelRequested = true;
  };
  for (int32_t first = 0; first < whole; first += kChunkSectors) {
    if (CancelRequested && ConfirmTermination(host, kTerminateImageRestore)) break;
    const std::span<const uint8_t> chunk = sectors(first, kChunkSectors);
    if (SectorStatus written = disk.Write(first, kChunkSectors, chunk); !written) {
      if (written.error() == DiskError::WriteProtected &&
          host.Dialogs().Ask({DialogKind::Warning, "", std::string(kDiskWriteProtected),
                              {Button::Retry, Button::Cancel}}) != Button::Retry) {
        CancelRequested = true;
        break;
      }
      disk.Recover();
      if (SectorStatus again = disk.Write(first, kChunkSectors, chunk); !again) {
        failWrite(again);
        break;
      }
    }
    if (sectorsWritten != nullptr) *sectorsWritten = first + kChunkSectors;
    host.SetProgressPosition(first + kChunkSectors);
    host.SetPercentCaption(Percent(first + kChunkSectors, whole));
    host.ProcessMessages();
  }

  if (rest > 0 && !CancelRequested) {
    if (SectorStatus written = disk.Write(whole, rest, sectors(whole, rest)); !written) {
      failWrite(written);
    } else if (sectorsWritten != nullptr) {
      *sectorsWritten = sectorCount;
    }
  }

  // The restore ends as a recovery does: the drives let go of the disk just
  // written and the controllers are reset.
  disk.Recover();
  host.SetProgressPosition(whole);
  host.SetPercentCaption("0%");
  if (writeFailure) host.Dialogs().ShowMessage(std::string(kErrorWritingToDisk) + "\n\n" + *writeFailure);
  TransferFinished = true;
  return true;
}

std::vector<SectorMismatch> VerifyDiskImage(TransferHost& host, int32_t drive,
                                            std::span<const uint8_t> sectors) {
  const int32_t sectorCount = static_cast<int32_t>(sectors.size() / kSectorSize);
  host.SetProgressRange(sectorCount);
  host.SetProgressPosition(0);
  host.SetPercentCaption("0%");
  CancelRequested = false;
  TransferFinished = false;
  host.ShowProgress();
  TransferDrive disk(drive);
  std::vector<uint8_t> chunk(kChunkBytes);

  std::vector<SectorMismatch> mismatches;
  auto compare = [&](int32_t sector, const uint8_t* read) {
    if (std::memcmp(read, sectors.data() + std::size_t(sector) * kSectorSize, kSectorSize) != 0) {
      mismatches.push_back({sector, false});
    }
  };
  // A disk that goes away stops the comparison: what follows would be no
  // sectors of this disk.
  std::optional<DiskGone> gone;
  for (int32_t first = 0; first < sectorCount && !gone; first += kChunkSectors) {
    if (CancelRequested && ConfirmTermination(host, kTerminateVerify)) break;
    const int32_t count = std::min(kChunkSectors, sectorCount - first);
    SectorStatus read = disk.Read(first, count, chunk);
    if (!read) {
      disk.Recover();
      read = disk.Read(first, count, chunk);
    }
    for (int32_t sector = first; sector < first + count && !gone; ++sector) {
      const std::span<uint8_t> slot = std::span(chunk).subspan(std::size_t(sector - first) * kSectorSize, kSectorSize);
      if (read) {
        compare(sector, slot.data());
      } else if (SectorStatus again = ReadWithRetry(disk, sector, slot)) {
        compare(sector, slot.data());
      } else if (DiskIsGone(again)) {
        gone = DiskGone{sector, again.detail()};
      } else {
        mismatches.push_back({sector, true});
        disk.Recover();
      }
    }
    host.SetProgressPosition(first + count);
    host.SetPercentCaption(Percent(first + count, sectorCount));
    host.ProcessMessages();
  }
  if (gone) {
    host.Dialogs().ShowMessage(StoppedText("comparison", drive, *gone, ""));
    CancelRequested = true;
  }
  TransferFinished = true;
  return mismatches;
}

}  // namespace vornak

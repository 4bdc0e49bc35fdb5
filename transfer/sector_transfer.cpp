// Saving a disk to an image file, restoring an image file to a disk, and
// comparing a disk with an image.

#include "transfer/sector_transfer.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "image/checksums.h"
#include "transfer/transfer_drive.h"

namespace vornak {
namespace {

using drives::DiskError;
using drives::SectorStatus;

// The restore writes and the verify reads this many sectors at a time.
constexpr int32_t kChunkSectors = 100;
constexpr std::size_t kChunkBytes = std::size_t{kChunkSectors} * kSectorSize;

// Whether the transfer stops here: the flag is raised and the user confirms.
// A request the user declines is taken back.
bool StopConfirmed(StopFlag& stop, TransferObserver& observer, TransferKind kind) {
  if (!stop.Raised()) return false;
  if (observer.ConfirmStop(kind)) return true;
  stop.Clear();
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

void EndAsDiskGone(TransferReport& report, int32_t sector, const SectorStatus& read) {
  report.end = TransferEnd::DiskGone;
  report.stopSector = sector;
  report.reason = read.detail();
}

// The passes of a save over the sectors of `image` whose state is not Read:
// the first with a recovery and a retry for each sector (and a recovery after
// a bad one), then up to `retries` more, each after a reset, with one read of
// each sector still unread. Ends the report as Stopped or DiskGone where the
// passes stopped; counts its passes, bad and recovered sectors.
void ReadPasses(drives::Drive& target, std::span<uint8_t> image, int retries, TransferKind kind,
                TransferObserver& observer, StopFlag& stop, TransferReport& report) {
  std::vector<SectorState>& states = report.states;
  TransferDrive disk(target);
  for (int pass = 1; pass <= retries + 1 && report.Finished(); ++pass) {
    std::vector<int32_t> todo;
    for (std::size_t sector = 0; sector < states.size(); ++sector) {
      if (states[sector] != SectorState::Read) todo.push_back(static_cast<int32_t>(sector));
    }
    if (todo.empty()) break;
    report.passes = pass;
    const int count = static_cast<int>(todo.size());
    if (pass > 1) disk.Recover();
    observer.PassStarted(pass, count);
    observer.Progress(0, count);
    for (int i = 0; i < count; ++i) {
      if (StopConfirmed(stop, observer, kind)) {
        report.end = TransferEnd::Stopped;
        break;
      }
      const int32_t sector = todo[std::size_t(i)];
      const std::span<uint8_t> slot = image.subspan(std::size_t(sector) * kSectorSize, kSectorSize);
      const SectorStatus read = pass == 1 ? ReadWithRetry(disk, sector, slot) : disk.Read(sector, 1, slot);
      // Whatever a failed read left in the slot belongs to no sector.
      if (!read) std::fill(slot.begin(), slot.end(), uint8_t{0});
      if (read) {
        states[std::size_t(sector)] = SectorState::Read;
        if (pass > 1) {
          report.recovered.push_back(sector);
          observer.SectorRecovered(sector, pass);
        }
      } else if (DiskIsGone(read)) {
        // What follows would be no sectors of this disk: nothing is written.
        EndAsDiskGone(report, sector, read);
        break;
      } else {
        states[std::size_t(sector)] = SectorState::Bad;
        if (pass == 1) {
          observer.BadSector(sector);
          disk.Recover();
        }
      }
      if (i % 100 == 0) observer.Progress(i + 1, count);
    }
  }
  report.badSectors = static_cast<int>(std::count(states.begin(), states.end(), SectorState::Bad));
}

}  // namespace

std::string_view TerminateQuestion(TransferKind kind) {
  switch (kind) {
    case TransferKind::Save:
    case TransferKind::Read:
      return kTerminateImageCopy;
    case TransferKind::Restore:
      return kTerminateImageRestore;
    case TransferKind::Verify:
      return kTerminateVerify;
  }
  return kTerminateImageCopy;
}

std::string RecoveredSectorLine(int32_t sector, int pass) {
  return "Sector " + std::to_string(sector) + " read on pass " + std::to_string(pass);
}

std::optional<std::string> EndMessage(TransferKind kind, std::string_view driveText, const TransferReport& report) {
  switch (report.end) {
    case TransferEnd::Finished:
    case TransferEnd::Stopped:
    case TransferEnd::WriteProtected:
      return std::nullopt;
    case TransferEnd::DiskGone: {
      static constexpr std::string_view kWhat[] = {"save", "reading", "restore", "comparison"};
      static constexpr std::string_view kLeft[] = {" No image was written.", " The disk was not read to its end.", "",
                                                   ""};
      const auto index = static_cast<std::size_t>(kind);
      return "The " + std::string(kWhat[index]) + " of drive " + std::string(driveText) + " stopped at sector " +
             std::to_string(report.stopSector) + ": " + report.reason + "." + std::string(kLeft[index]);
    }
    case TransferEnd::WriteFailed:
      return std::string(kErrorWritingToDisk) + "\n\n" + report.reason;
    case TransferEnd::ImageRefused:
    case TransferEnd::DiskRefused:
    case TransferEnd::ImageNotWritten:
      return report.reason;
    case TransferEnd::OutOfMemory:
      return std::string(kMemoryAllocationError);
  }
  return std::nullopt;
}

std::string BadSectorSummary(int badSectors) {
  return std::string(kBadSectorSummaryStart) + std::to_string(badSectors) + std::string(kBadSectorSummaryEnd);
}

std::vector<std::string> ReportMessages(TransferKind kind, std::string_view driveText, const TransferReport& report) {
  std::vector<std::string> messages;
  if (std::optional<std::string> end = EndMessage(kind, driveText, report)) messages.push_back(std::move(*end));
  if (kind == TransferKind::Save && report.badSectors > 0) messages.push_back(BadSectorSummary(report.badSectors));
  return messages;
}

TransferReport SaveDiskImage(drives::Drive& drive, const SaveOptions& options, TransferObserver& observer,
                             StopFlag& stop, files::FileSystem& fs) {
  TransferReport report;
  const int32_t sectorCount = options.header.SectorCount;
  const std::size_t bytes = std::size_t(sectorCount) * kSectorSize;
  std::optional<ByteBuffer> image = ByteBuffer::Allocate(bytes);
  if (!image) {
    report.end = TransferEnd::OutOfMemory;
    return report;
  }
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
  stop.Clear();
  ReadPasses(drive, image->bytes(), options.retries, TransferKind::Save, observer, stop, report);

  if (report.Finished() || (report.end == TransferEnd::Stopped && options.keepOnStop)) {
    // Taken before the write, which may compress the buffer in place.
    report.sha256 = Sha256Of(image->bytes());
    ImageHeader header = options.header;
    Status written =
        WriteImageFile(options.fileName, header, *image, options.includeDescription ? &options.description : nullptr, fs);
    report.imageWritten = written.ok();
    if (!written) {
      report.end = TransferEnd::ImageNotWritten;
      report.reason = written.message();
    }
  }
  return report;
}

Status CheckSaveTarget(const std::optional<std::string>& drivePath, std::string_view driveText,
                       const std::string& fileName, files::FileSystem& fs) {
  if (drivePath && files::SameFile(*drivePath, fileName, fs)) {
    return Failure{"\"" + fileName + "\" is the disk in drive " + std::string(driveText) +
                   ", and a save does not write over the disk it reads."};
  }
  Result<std::string> real = fs.FollowLinks(fileName);
  if (!real) return real.failure();
  if (fs.Kind(*real) == files::EntryKind::File) {
    if (Status writable = fs.CheckWritable(*real); !writable) return writable;
  }
  // A scratch file made and dropped at once: the folder takes the image's
  // scratch file as it will take this one.
  auto scratch = fs.CreateScratch(files::FolderOf(*real), std::nullopt);
  if (!scratch) return scratch.failure();
  const std::string named = scratch.value()->Path();
  scratch.value().reset();
  if (!named.empty()) return fs.Remove(named);
  return Ok();
}

TransferReport ReadWholeDisk(drives::Drive& drive, std::span<uint8_t> sectors, TransferObserver& observer,
                             StopFlag& stop) {
  TransferReport report;
  report.states.assign(sectors.size() / kSectorSize, SectorState::Untried);
  stop.Clear();
  ReadPasses(drive, sectors, 0, TransferKind::Read, observer, stop, report);
  return report;
}

TransferReport RestoreDiskImage(drives::Drive& drive, uint8_t formatCode, const std::string& fileName,
                                TransferObserver& observer, StopFlag& stop, files::FileSystem& fs) {
  // The whole file is read and checked before a sector is written: a file
  // that cannot be read to its end writes nothing, and says why.
  Result<Image> image = ReadImageFile(fileName, formatCode, fs);
  if (!image) {
    TransferReport report;
    report.end = TransferEnd::ImageRefused;
    report.reason = image.message();
    return report;
  }
  return RestoreDiskImage(drive, *image, observer, stop);
}

TransferReport RestoreDiskImage(drives::Drive& drive, const Image& image, TransferObserver& observer,
                                StopFlag& stop) {
  TransferReport report;
  const int32_t sectorCount = image.header.SectorCount;
  const int32_t rest = sectorCount % kChunkSectors;
  const int32_t whole = sectorCount - rest;
  // A disk that cannot take every sector is not written at all.
  if (SectorStatus fits = CheckDiskHolds(drive, uint64_t(sectorCount) * kSectorSize); !fits) {
    report.end = TransferEnd::DiskRefused;
    report.reason = fits.detail();
    return report;
  }

  stop.Clear();
  observer.PassStarted(1, whole);
  observer.Progress(0, whole);
  TransferDrive disk(drive);
  auto sectors = [&](int32_t first, int32_t count) {
    return image.sectors.bytes().subspan(std::size_t(first) * kSectorSize, std::size_t(count) * kSectorSize);
  };
  auto failWrite = [&](const SectorStatus& written) {
    report.end = TransferEnd::WriteFailed;
    report.reason = written.detail();
  };

  for (int32_t first = 0; first < whole; first += kChunkSectors) {
    if (StopConfirmed(stop, observer, TransferKind::Restore)) {
      report.end = TransferEnd::Stopped;
      break;
    }
    const std::span<const uint8_t> chunk = sectors(first, kChunkSectors);
    if (SectorStatus written = disk.Write(first, kChunkSectors, chunk); !written) {
      if (written.error() == DiskError::WriteProtected && !observer.RetryWriteProtected()) {
        report.end = TransferEnd::WriteProtected;
        break;
      }
      disk.Recover();
      if (SectorStatus again = disk.Write(first, kChunkSectors, chunk); !again) {
        failWrite(again);
        break;
      }
    }
    report.sectorsWritten = first + kChunkSectors;
    observer.Progress(first + kChunkSectors, whole);
  }

  if (rest > 0 && report.Finished()) {
    if (SectorStatus written = disk.Write(whole, rest, sectors(whole, rest)); !written) {
      failWrite(written);
    } else {
      report.sectorsWritten = sectorCount;
    }
  }

  // The restore ends as a recovery does: the drive lets go of the disk just
  // written and the controller is reset.
  disk.Recover();
  return report;
}

TransferReport VerifyDiskImage(drives::Drive& drive, std::span<const uint8_t> sectors,
                               TransferObserver& observer, StopFlag& stop) {
  TransferReport report;
  const int32_t sectorCount = static_cast<int32_t>(sectors.size() / kSectorSize);
  stop.Clear();
  observer.PassStarted(1, sectorCount);
  observer.Progress(0, sectorCount);
  TransferDrive disk(drive);
  std::vector<uint8_t> chunk(kChunkBytes);

  std::vector<SectorMismatch>& mismatches = report.mismatches;
  auto compare = [&](int32_t sector, const uint8_t* read) {
    if (std::memcmp(read, sectors.data() + std::size_t(sector) * kSectorSize, kSectorSize) != 0) {
      mismatches.push_back({sector, false});
    }
  };
  // A disk that goes away stops the comparison: what follows would be no
  // sectors of this disk.
  for (int32_t first = 0; first < sectorCount && report.Finished(); first += kChunkSectors) {
    if (StopConfirmed(stop, observer, TransferKind::Verify)) {
      report.end = TransferEnd::Stopped;
      break;
    }
    const int32_t count = std::min(kChunkSectors, sectorCount - first);
    SectorStatus read = disk.Read(first, count, chunk);
    if (!read) {
      disk.Recover();
      read = disk.Read(first, count, chunk);
    }
    for (int32_t sector = first; sector < first + count && report.Finished(); ++sector) {
      const std::span<uint8_t> slot = std::span(chunk).subspan(std::size_t(sector - first) * kSectorSize, kSectorSize);
      if (read) {
        compare(sector, slot.data());
      } else if (SectorStatus again = ReadWithRetry(disk, sector, slot)) {
        compare(sector, slot.data());
      } else if (DiskIsGone(again)) {
        EndAsDiskGone(report, sector, again);
      } else {
        mismatches.push_back({sector, true});
        disk.Recover();
      }
    }
    observer.Progress(first + count, sectorCount);
  }
  return report;
}

}  // namespace vornak

// Saving a disk to an image file, restoring an image file to a disk, and
// comparing a disk with an image.

#include <algorithm>
#include <cstring>

#include "image/checksums.h"
#include "image/sector_reader.h"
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

// The message of a save that stopped because the disk went away.
std::string SaveStoppedText(int32_t drive, int32_t sector, const std::string& reason) {
  return "The save of drive " + DriveText(drive) + " stopped at sector " + std::to_string(sector) + ": " +
         reason + ". No image was written.";
}

// The passes of a save over the sectors of `image` whose state is not Read:
// the first with a recovery and a retry for each sector (and a recovery after
// a bad one), then up to `retries` more, each after a reset, with one read of
// each sector still unread. Nothing when they ran to the end; otherwise
// whether they were cancelled or the disk went away (with the message).
struct PassesEnd {
  int passes = 0;
  bool cancelled = false;
  std::optional<std::string> stopped;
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
        end.stopped = SaveStoppedText(drive, sector, read.detail());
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
  if (end.stopped) host.Dialogs().ShowMessage(*end.stopped);
  if (report.badSectors > 0) {
    host.Dialogs().ShowMessage(std::string(kBadSectorSummaryStart) + std::to_string(report.badSectors) +
                               std::string(kBadSectorSummaryEnd));
  }
  TransferFinished = true;
  return true;
}

std::vector<int32_t> ReadWholeDisk(TransferHost& host, int32_t drive, std::span<uint8_t> sectors) {
  std::vector<SectorState> states(sectors.size() / kSectorSize, SectorState::Untried);
  host.SetProgressRange(static_cast<int>(states.size()));
  host.SetPercentCaption("0%");
  CancelRequested = false;
  TransferFinished = false;
  host.ShowProgress();
  const PassesEnd end = ReadPasses(host, drive, sectors, states, 0);
  if (end.stopped) host.Dialogs().ShowMessage(*end.stopped);
  if (end.cancelled) CancelRequested = true;
  TransferFinished = true;
  std::vector<int32_t> unread;
  for (std::size_t sector = 0; sector < states.size(); ++sector) {
    if (states[sector] != SectorState::Read) unread.push_back(static_cast<int32_t>(sector));
  }
  return unread;
}

bool RestoreDiskImage(TransferHost& host, int32_t drive, const ImageHeader& diskHeader,
                      const std::string& fileName, int32_t* sectorsWritten) {
  if (sectorsWritten != nullptr) *sectorsWritten = 0;
  // Everything that can be wrong with the file is found before a sector is
  // written; the sectors are then read a chunk at a time, as they are written.
  Result<ImageSectorReader> image = ImageSectorReader::Open(fileName, diskHeader.FormatCode);
  if (!image) {
    host.Dialogs().ShowMessage(image.message());
    return false;
  }
  const int32_t sectorCount = image->header().SectorCount;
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
  std::vector<uint8_t> chunk(kChunkBytes);

  // Only a file changed by something else while it is read fails here.
  std::optional<std::string> readFailure;
  auto readChunk = [&](std::size_t bytes) {
    Status read = image->Read(std::span(chunk).first(bytes));
    if (!read) {
      readFailure = read.message();
      CancelRequested = true;
    }
    return read.ok();
  };
  bool writeFailed = false;
  // A write that fails for good stops the restore and says why.
  auto failWrite = [&](const SectorStatus& written) {
    writeFailed = true;
    CancelRequested = true;
    host.AppendOutput(written.detail());
  };
  for (int32_t first = 0; first < whole; first += kChunkSectors) {
    if (CancelRequested && ConfirmTermination(host, kTerminateImageRestore)) break;
    if (!readChunk(kChunkBytes)) break;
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

  if (rest > 0 && !CancelRequested && readChunk(std::size_t(rest) * kSectorSize)) {
    if (SectorStatus status = disk.Write(whole, rest, chunk); !status) {
      failWrite(status);
    } else if (sectorsWritten != nullptr) {
      *sectorsWritten = sectorCount;
    }
  }

  // The restore ends as a recovery does: the drives let go of the disk just
  // written and the controllers are reset.
  disk.Recover();
  host.SetProgressPosition(whole);
  host.SetPercentCaption("0%");
  if (writeFailed) host.Dialogs().ShowMessage(std::string(kErrorWritingToDisk));
  if (readFailure) host.Dialogs().ShowMessage(*readFailure);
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
  for (int32_t first = 0; first < sectorCount; first += kChunkSectors) {
    if (CancelRequested && ConfirmTermination(host, kTerminateVerify)) break;
    const int32_t count = std::min(kChunkSectors, sectorCount - first);
    SectorStatus read = disk.Read(first, count, chunk);
    if (!read) {
      disk.Recover();
      read = disk.Read(first, count, chunk);
    }
    for (int32_t sector = first; sector < first + count; ++sector) {
      const std::span<uint8_t> slot = std::span(chunk).subspan(std::size_t(sector - first) * kSectorSize, kSectorSize);
      if (read || ReadWithRetry(disk, sector, slot)) {
        compare(sector, slot.data());
      } else {
        mismatches.push_back({sector, true});
        disk.Recover();
      }
    }
    host.SetProgressPosition(first + count);
    host.SetPercentCaption(Percent(first + count, sectorCount));
    host.ProcessMessages();
  }
  TransferFinished = true;
  return mismatches;
}

}  // namespace vornak

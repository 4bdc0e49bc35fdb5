/*
 * Reads a whole floppy into memory, either from a drive or from a file. ReadDriveSectors reads
 * runs of up to kMaxSectorsPerCall sectors. When a run fails, it retries that run one sector at a
 * time, so only the bad sectors are lost: each is zero-filled and reported to `unreadable`. A
 * drive that is not ready, or a missing sector when EndsTheRead is asked, ends the read instead.
 * ReadImageDisk treats a file whose header names a known format as an image, and any other file as
 * raw sectors. ReadDriveDisk checks the medium's size and reads it with missing sectors ending the
 * read.
 */
#include "disk/whole_disk.h"

#include <algorithm>

#include "files/files.h"
#include "image/image_format.h"
#include "transfer/transfer_drive.h"

namespace vornak::disk {

std::optional<DriveStopped> ReadDriveSectors(drives::Drive& from, std::span<uint8_t> disk, MissingSector missing,
                                             const UnreadableSector& unreadable) {
  // Integer division, so bytes past the last whole sector are never read.
  const auto sectors = static_cast<int32_t>(disk.size() / kSectorSize);
  constexpr auto kSectorsPerCall = static_cast<int32_t>(drives::kMaxSectorsPerCall);
  TransferDrive drive(from);  // lets go of the drive when the read ends
  for (int32_t first = 0; first < sectors; first += kSectorsPerCall) {
    // With 10 sectors and 4 per call, runs start at 0, 4 and 8, and the last run has count 2.
    const int32_t count = std::min(kSectorsPerCall, sectors - first);
    std::span<uint8_t> into = disk.subspan(std::size_t(first) * kSectorSize, std::size_t(count) * kSectorSize);
    if (drive.Read(first, count, into)) continue;
    for (int32_t sector = first; sector < first + count; ++sector) {
      std::span<uint8_t> one = into.subspan(std::size_t(sector - first) * kSectorSize, kSectorSize);
      drives::SectorStatus read = drive.Read(sector, 1, one);
      if (read) continue;
      // NotReady always stops the read; SectorNotFound stops it only under EndsTheRead; any other
      // error costs just that sector.
      if (read.error() == drives::DiskError::NotReady ||
          (missing == MissingSector::EndsTheRead && read.error() == drives::DiskError::SectorNotFound)) {
        // Sectors already read stay in `disk`; the caller gets the first sector that stopped the
        // read.
        return DriveStopped{static_cast<uint32_t>(sector), read.detail()};
      }
      std::fill(one.begin(), one.end(), 0);
      unreadable(static_cast<uint32_t>(sector), read.detail());
    }
  }
  return std::nullopt;
}

Result<ByteBuffer> ReadImageDisk(const std::string& source) {
  std::optional<ImageHeader> header = ReadImageHeader(source);
  // A missing header or an unknown format name falls through to reading the file as a raw disk.
  if (header && IsKnownFormatName(header->FormatNameText())) {
    Result<Image> image = ReadImageFile(source);
    // A header naming a known format whose sectors do not match gets its own message rather than
    // the generic one.
    if (!image && image.message() == kNotAnImageFile) {
      return Failure{"\"" + source + "\" is no Vornak image: its header names a format its sectors do not match"};
    }
    if (!image) return Failure{"\"" + source + "\": " + image.message()};
    // Keeps exactly the header's SectorCount sectors, computing the byte count in std::size_t.
    image->sectors.Truncate(std::size_t{image->header.SectorCount} * kSectorSize);
    return std::move(image->sectors);
  }
  auto raw = files::RealFileSystem().OpenForReading(source);
  if (!raw) return raw.failure();
  const uint64_t size = raw.value()->Size();
  // A raw file need not be a whole number of sectors; only its size bounds are checked.
  if (size < kSectorSize || size > kLargestDisk) {
    return Failure{"\"" + source + "\" is neither a Vornak image nor a raw floppy image (" + std::to_string(size) +
                   " bytes)"};
  }
  std::optional<ByteBuffer> disk = ByteBuffer::Allocate(static_cast<std::size_t>(size));
  if (!disk) return Failure{std::string(kMemoryAllocationError)};
  if (Status read = raw.value()->ReadAt(0, disk->bytes()); !read) return read.failure();
  return std::move(*disk);
}

Result<ByteBuffer> ReadDriveDisk(drives::Drive& drive, const std::string& driveName,
                                 const UnreadableSector& unreadable) {
  const drives::Medium medium = drive.Inspect();
  if (medium.state == drives::MediaState::NoDisk || medium.state == drives::MediaState::Unreadable) {
    return Failure{driveName + " holds no readable disk" + (medium.detail.empty() ? "" : " (" + medium.detail + ")")};
  }
  if (medium.bytes == 0 || medium.bytes > kLargestDisk) {
    return Failure{driveName + " holds " + std::to_string(medium.bytes) + " bytes, which is no floppy disk"};
  }
  // Rounds down to whole sectors: a medium of 3 sectors plus 100 bytes gets a 3-sector buffer.
  std::optional<ByteBuffer> disk = ByteBuffer::Allocate(std::size_t(medium.bytes / kSectorSize) * kSectorSize);
  if (!disk) return Failure{std::string(kMemoryAllocationError)};
  std::fill(disk->bytes().begin(), disk->bytes().end(), 0);
  const std::optional<DriveStopped> stopped =
      ReadDriveSectors(drive, disk->bytes(), MissingSector::EndsTheRead, unreadable);
  // A stopped read discards everything read so far and returns only the failure.
  if (stopped) {
    return Failure{driveName + " stopped answering at sector " + std::to_string(stopped->sector) + ": " +
                   stopped->detail};
  }
  return std::move(*disk);
}

}  // namespace vornak::disk

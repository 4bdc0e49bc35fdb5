/*
 * Reads a whole disk into the caller's buffer in calls of at most kMaxSectorsPerCall sectors, and
 * goes back sector by sector only within a call that failed. An unreadable sector is zeroed and
 * reported through the callback. A drive that is no longer ready, or a missing sector when the
 * caller asks for that, ends the read with the sector and the drive's reason.
 */
#include "cli/drive_reading.h"

#include <algorithm>

#include "image/image_format.h"
#include "transfer/transfer_drive.h"

namespace vornak::cli {

std::optional<DriveStopped> ReadDriveSectors(drives::Drive& from, std::span<uint8_t> disk, MissingSector missing,
                                          const std::function<void(uint32_t sector, const std::string& detail)>& unreadable) {
  // The count is truncated, so bytes past the last whole sector are never read into.
  const auto sectors = static_cast<int32_t>(disk.size() / kSectorSize);
  constexpr auto kSectorsPerCall = static_cast<int32_t>(drives::kMaxSectorsPerCall);
  TransferDrive drive(from);  // lets go of the drive when the read ends
  for (int32_t first = 0; first < sectors; first += kSectorsPerCall) {
    // The last call takes only the sectors that are left.
    const int32_t count = std::min(kSectorsPerCall, sectors - first);
    std::span<uint8_t> into = disk.subspan(std::size_t(first) * kSectorSize, std::size_t(count) * kSectorSize);
    if (drive.Read(first, count, into)) continue;
    for (int32_t sector = first; sector < first + count; ++sector) {
      std::span<uint8_t> one = into.subspan(std::size_t(sector - first) * kSectorSize, kSectorSize);
      drives::SectorStatus read = drive.Read(sector, 1, one);
      if (read) continue;
      if (read.error() == drives::DiskError::NotReady ||
          (missing == MissingSector::EndsTheRead && read.error() == drives::DiskError::SectorNotFound)) {
        // Sectors before this one are already in `disk`; this sector and the ones after it are
        // left as they were.
        return DriveStopped{static_cast<uint32_t>(sector), read.detail()};
      }
      std::fill(one.begin(), one.end(), 0);
      unreadable(static_cast<uint32_t>(sector), read.detail());
    }
  }
  return std::nullopt;
}

}  // namespace vornak::cli

/*
 * Formats a drive by building, in memory, the FAT12 system areas of a floppy layout and writing
 * them from sector 0. A full format first overwrites every sector with a filler byte. Both passes
 * write in chunks of at most kMaxSectorsPerCall sectors. A virtual drive's file is locked before
 * PrepareForFormat sizes it, and the lock is held until the function returns.
 */
#include "drives/formatter.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "files/files.h"

namespace vornak::drives {
using fat::FindFloppyLayout;

using fat::BuildSystemAreas;
using fat::FloppyLayout;
using fat::VolumeDetails;
using files::LockForWriting;
using files::WriteLock;

namespace {

// What a low-level format leaves in every data byte.
constexpr uint8_t kFormatFiller = 0xF6;

Status Failed(const Drive& drive, const SectorStatus& status, const char* what) {
  return Failure{"Formatting " + drive.Path() + " failed while " + what + ": " + status.detail()};
}

}  // namespace

Status FormatDisk(Drive& drive, int capacityKb, const VolumeDetails& volume, bool quick,
                  const FormatProgress& progress) {
  const FloppyLayout* layout = FindFloppyLayout(capacityKb);
  if (layout == nullptr) {
    return Failure{"A floppy disk is formatted to 1440, 1200, 720 or 360 KB, not " +
                   std::to_string(capacityKb) + " KB"};
  }
  Result<std::vector<uint8_t>> areas = BuildSystemAreas(*layout, volume);
  if (!areas) return areas.failure();

  const int total = layout->totalSectors;
  const std::string cancelled = "The format of " + drive.Path() + " was cancelled; the disk holds no file system";
  // Checked before any locking or resizing, so cancelling here leaves the disk untouched.
  if (!quick && progress && !progress(0, total)) return Failure{cancelled};
  // A virtual drive's file is this format's alone until its last sector is written.
  std::optional<WriteLock> lock;
  if (drive.Kind() == DriveKind::Virtual) {
    Result<WriteLock> locked = LockForWriting(drive.Path());
    if (!locked) return locked.failure();
    lock = std::move(*locked);
  }
  // The size is taken in 64 bits: totalSectors times kDriveSectorSize bytes.
  if (Status prepared = drive.PrepareForFormat(uint64_t{layout->totalSectors} * kDriveSectorSize); !prepared) {
    return prepared;
  }

  if (!quick) {
    // One buffer sized for the largest chunk serves every chunk of the pass.
    const std::vector<uint8_t> filler(kMaxSectorsPerCall * kDriveSectorSize, kFormatFiller);
    for (int first = 0; first < total;) {
      // The last chunk takes the remainder: with a limit of 100, 2880 sectors take 28 full calls
      // and one of 80.
      const auto count = static_cast<uint32_t>(std::min<int>(kMaxSectorsPerCall, total - first));
      if (SectorStatus written = drive.Write(static_cast<uint32_t>(first), count, filler); !written) {
        return Failed(drive, written, "writing every sector");
      }
      first += static_cast<int>(count);
      if (progress && !progress(first, total)) return Failure{cancelled};
    }
  }

  // Written after the filler pass, so the boot sector, FATs and root directory overwrite it.
  const std::vector<uint8_t>& bytes = areas.value();
  const auto sectors = static_cast<uint32_t>(bytes.size() / kDriveSectorSize);
  for (uint32_t first = 0; first < sectors;) {
    const uint32_t count = std::min(kMaxSectorsPerCall, sectors - first);
    std::span<const uint8_t> chunk(bytes.data() + std::size_t{first} * kDriveSectorSize,
                                   std::size_t{count} * kDriveSectorSize);
    if (SectorStatus written = drive.Write(first, count, chunk); !written) {
      return Failed(drive, written, "writing the system areas");
    }
    first += count;
  }
  // Ends the transfer, so the next access finds the new disk.
  drive.Close();
  return Ok();
}

}  // namespace vornak::drives

#pragma once

// The system services the main window asks about its floppy drives: which
// drives exist, the capacity of the disk in a drive, the entries of its root
// directory, and formatting. The real implementation works on the drive table
// (floppy devices or image files); tests put a fake in its place.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "drives/drive_letter.h"
#include "fat/disk_entry.h"
#include "core/status.h"

namespace vornak::drives {

// What the format dialog asks for.
struct FormatRequest {
  DriveLetter drive = DriveLetter::A;
  int capacityKb = 1440;         // 1440, 1200, 720 or 360
  std::string label;             // volume label, up to 11 characters; empty for none
  bool quick = true;             // quick: system areas only; full: every sector first
  std::optional<uint32_t> serial;  // volume serial; the clock's when not given
};

class DriveServices {
 public:
  virtual ~DriveServices() = default;

  // Bit 0 is drive A:, bit 1 drive B:.
  virtual uint32_t LogicalDriveMask() = 0;

  // Total capacity in bytes of the FAT file system on the disk in drive
  // `letter`: data clusters x sectors per cluster x bytes per sector. -1 when
  // the drive is not ready or holds no FAT12 disk.
  virtual int64_t DiskCapacity(DriveLetter letter) = 0;

  // The entries of the root directory of the disk in drive `letter` in
  // directory order, without deleted entries and the
  // volume label. Nothing when the enumeration cannot start: no drive, no
  // readable FAT12 disk, or a root directory without entries (find-first
  // finds nothing in an empty folder).
  virtual std::optional<std::vector<fat::DiskEntry>> ListRootDirectory(DriveLetter letter) = 0;

  // The capacity in KB that the format dialog offers first for a drive.
  virtual int StandardCapacityKb(DriveLetter letter) = 0;

  // Formats the disk in a drive. `progress` is called during a full format
  // with the sectors done and the total; returning false cancels.
  virtual Status Format(const FormatRequest& request,
                        const std::function<bool(int done, int total)>& progress) = 0;
};

// The drives of this machine, from the drive table.
DriveServices& SystemDrives();

}  // namespace vornak::drives

#pragma once

// A whole disk read into memory, for everything that looks at its files: from
// an image file (a Vornak image, compressed or not, or a raw floppy image) or
// from a drive, a sector that cannot be read left as zeros and named.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "core/status.h"
#include "drives/drive.h"
#include "image/byte_buffer.h"

namespace vornak::disk {

// The largest disk read whole: a 2.88 MB floppy.
inline constexpr uint64_t kLargestDisk = 2949120;

// Where a read of a whole disk ended because the drive stopped answering.
struct DriveStopped {
  uint32_t sector = 0;
  std::string detail;  // the drive's reason
};

// Whether a sector the drive says it does not have ends the read (a drive
// file cut short) or counts as one unreadable sector.
enum class MissingSector { Unreadable, EndsTheRead };

// Hears each sector that could not be read, with the drive's reason.
using UnreadableSector = std::function<void(uint32_t sector, const std::string& detail)>;

// Reads `disk` (whole sectors) from the drive `from`, a call at a time and
// sector by sector where a call fails. A sector that cannot be read is left
// zero and handed to `unreadable` with the drive's reason; a drive that is no
// longer ready ends the read at that sector.
std::optional<DriveStopped> ReadDriveSectors(drives::Drive& from, std::span<uint8_t> disk, MissingSector missing,
                                             const UnreadableSector& unreadable);

// The sectors of the disk in the image file `source`: a Vornak image or a raw
// image, read once into memory that nothing else touches first.
Result<ByteBuffer> ReadImageDisk(const std::string& source);

// The disk in `drive` (named `driveName` in messages), read whole with
// ReadDriveSectors; a sector it says it does not have ends the read. Fails
// when it holds no readable disk, or one of no floppy's size.
Result<ByteBuffer> ReadDriveDisk(drives::Drive& drive, const std::string& driveName,
                                 const UnreadableSector& unreadable);

}  // namespace vornak::disk

#pragma once

// Reading a whole disk from a drive, for the commands that look at its files.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "drives/drive.h"

namespace vornak::cli {

// Where a read of a whole disk ended because the drive stopped answering.
struct DriveStopped {
  uint32_t sector = 0;
  std::string detail;  // the drive's reason
};

// Whether a sector the drive says it does not have ends the read (a drive
// file cut short) or counts as one unreadable sector.
enum class MissingSector { Unreadable, EndsTheRead };

// Reads `disk` (whole sectors) from the drive `from`, a call at a time and
// sector by sector where a call fails. A sector that cannot be read is left
// zero and handed to `unreadable` with the drive's reason; a drive that is no
// longer ready ends the read at that sector.
std::optional<DriveStopped> ReadDriveSectors(drives::Drive& from, std::span<uint8_t> disk, MissingSector missing,
                                          const std::function<void(uint32_t sector, const std::string& detail)>& unreadable);

}  // namespace vornak::cli

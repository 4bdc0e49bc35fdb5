#pragma once

// The drive a save, restore or verify works on, for the length of one
// transfer. The engine asks it for sectors and gets them with a SectorStatus
// back, one call, one answer.

#include <cstdint>
#include <span>

#include "drives/drive.h"

namespace vornak {

// Success when the disk in `drive` holds at least `bytes` bytes and may be
// written; otherwise the refusal, naming the device, what it holds and what
// was asked for. Looks at the medium; reads and writes nothing.
drives::SectorStatus CheckDiskHolds(drives::Drive& drive, uint64_t bytes);

// `drive` for the length of one transfer. When it ends, the drive lets go of
// its device or image file, so that a disk changed after the transfer is read
// afresh.
class TransferDrive {
 public:
  explicit TransferDrive(drives::Drive& drive) : drive_(drive) {}
  ~TransferDrive() { drive_.Close(); }
  TransferDrive(const TransferDrive&) = delete;
  TransferDrive& operator=(const TransferDrive&) = delete;

  // Reads sectors first .. first + count - 1 into the first count x 512 bytes
  // of `into`. A count that is not 1 to 100 is a GeneralFailure; a first
  // sector before the start or past the end of the disk is SectorNotFound.
  // Such a call reads nothing.
  drives::SectorStatus Read(int32_t first, int32_t count, std::span<uint8_t> into);
  // Writes the first count x 512 bytes of `from`, with the checks of Read.
  drives::SectorStatus Write(int32_t first, int32_t count, std::span<const uint8_t> from);

  // The recovery after a failed call, the same for every transfer: the drive
  // lets go of what backs it and its floppy controller is reset; the next
  // call opens the drive again.
  void Recover();

 private:
  // Why a call of `count` sectors from `first` cannot go to the drive.
  drives::SectorStatus Check(int32_t first, int32_t count) const;

  drives::Drive& drive_;
};

}  // namespace vornak

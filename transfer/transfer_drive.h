#pragma once

// The drive a save, restore or verify works on, taken from the drive table in
// use: the system's, or one a caller puts in its place. The engine asks it for
// sectors and gets them with a SectorStatus back, one call, one answer.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "platform/drive.h"
#include "platform/drive_table.h"

namespace vornak {

// Puts `table` in place of the system's drive table for every transfer while
// it lives (tests, with fault-injecting drives), then puts back the one before.
class ScopedDriveTable {
 public:
  explicit ScopedDriveTable(platform::DriveTable& table);
  ~ScopedDriveTable();
  ScopedDriveTable(const ScopedDriveTable&) = delete;
  ScopedDriveTable& operator=(const ScopedDriveTable&) = delete;

 private:
  platform::DriveTable* previous_;
};

// What is in drive `drive` (0 = A:, 1 = B:) now: its state, size and, where it
// is not Ready, the reason. Looks at the medium; reads nothing.
platform::Medium InspectDisk(int32_t drive);

// The device or image file behind drive `drive` (0 = A:, 1 = B:) in the
// table in use; nothing when the table has no such drive.
std::optional<std::string> DrivePath(int32_t drive);

// Success when the disk in drive `drive` holds at least `bytes` bytes and may
// be written; otherwise the refusal, naming the device, what it holds and
// what was asked for. Looks at the medium; reads and writes nothing.
platform::SectorStatus CheckDiskHolds(int32_t drive, uint64_t bytes);

// Drive `drive` (0 = A:, 1 = B:) for the length of one transfer. When it ends,
// every drive of the table lets go of its device or image file, so that a
// disk changed after the transfer is read afresh.
class TransferDrive {
 public:
  explicit TransferDrive(int32_t drive);
  ~TransferDrive();
  TransferDrive(const TransferDrive&) = delete;
  TransferDrive& operator=(const TransferDrive&) = delete;

  // Reads sectors first .. first + count - 1 into the first count x 512 bytes
  // of `into`. A drive the table does not have, or a count that is not 1 to
  // 100, is a GeneralFailure; a first sector before the start or past the end
  // of the disk is SectorNotFound. Such a call reads nothing.
  platform::SectorStatus Read(int32_t first, int32_t count, std::span<uint8_t> into);
  // Writes the first count x 512 bytes of `from`, with the checks of Read.
  platform::SectorStatus Write(int32_t first, int32_t count, std::span<const uint8_t> from);

  // The recovery after a failed call, the same for every transfer: every
  // drive lets go of what backs it and the floppy controllers are reset (the
  // reset of one resets both drives); the next call opens the drive again.
  void Recover();

 private:
  // The drive for a call of `count` sectors from `first`, or why there is none.
  platform::SectorStatus Check(int32_t first, int32_t count, platform::Drive*& drive) const;

  platform::DriveTable& table_;
  int32_t drive_;
};

}  // namespace vornak

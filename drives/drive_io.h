#pragma once

// What the block-device and image-file drives share: the transfers of
// sectors through a file descriptor and the failures they report.

#include <cstdint>
#include <span>
#include <string>

#include "drives/drive.h"

namespace vornak::drives {

// "PATH: the system's reason for `error`".
std::string Reason(const std::string& path, int error);
// The failure of a system call on `path`, with its code and reason.
SectorStatus FailedErrno(const std::string& path, int error, bool writing);
// The refusal of a write to the write-protected disk at `path`, in the same
// words for every kind of drive.
SectorStatus WriteProtectedDisk(const std::string& path);
// The refusal of sectors first .. first + count - 1 on a disk of `bytes` bytes.
SectorStatus BeyondEnd(const std::string& path, uint32_t first, uint32_t count, uint64_t bytes);
// Whether sectors first .. first + count - 1 lie on a disk of `bytes` bytes.
bool Fits(uint32_t first, uint32_t count, uint64_t bytes);

// Reads sectors first .. first + count - 1 of the disk of `diskBytes` bytes
// open as `fd` into `into`, resuming after short reads. Sectors that do not
// all lie on the disk are refused before any is read.
SectorStatus ReadSectors(int fd, const std::string& path, uint64_t diskBytes, uint32_t first, uint32_t count,
                         std::span<uint8_t> into);
// Writes the first count x 512 bytes of `from` to sectors first .. through
// `fd`, resuming after short writes. Returns 0 or the errno of the failure; a
// write that makes no progress is ENOSPC.
int WriteSectors(int fd, uint32_t first, uint32_t count, std::span<const uint8_t> from);

}  // namespace vornak::drives

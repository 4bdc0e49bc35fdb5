#pragma once

// What the block-device and image-file drives share: a descriptor that closes
// itself, whole transfers at an offset, and the failures they report.

#include <cstdint>
#include <span>
#include <string>
#include <utility>

#include "platform/drive.h"

namespace vornak::platform {

// "PATH: the system's reason for `error`".
std::string Reason(const std::string& path, int error);
// The failure of a system call on `path`, with its code and reason.
SectorStatus FailedErrno(const std::string& path, int error, bool writing);
// The refusal of sectors first .. first + count - 1 on a disk of `bytes` bytes.
SectorStatus BeyondEnd(const std::string& path, uint32_t first, uint32_t count, uint64_t bytes);
// Whether sectors first .. first + count - 1 lie on a disk of `bytes` bytes.
bool Fits(uint32_t first, uint32_t count, uint64_t bytes);

// Reads or writes the whole range, resuming after short transfers. Returns 0
// or the errno of the failure; a transfer that makes no progress is ENOSPC.
int TransferAll(int fd, std::span<uint8_t> bytes, uint64_t offset, bool writing);

}  // namespace vornak::platform

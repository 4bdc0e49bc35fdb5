#pragma once

// The checksums archivists record of a disk: MD5, SHA-1 and SHA-256 of its
// sectors (SectorCount x 512 bytes, the raw image), in lowercase hex. The
// digests are OpenSSL's.

#include <cstdint>
#include <span>
#include <string>

namespace vornak {

struct SectorChecksums {
  std::string md5;
  std::string sha1;
  std::string sha256;
};

SectorChecksums ChecksumsOf(std::span<const uint8_t> sectors);
std::string Sha256Of(std::span<const uint8_t> sectors);

}  // namespace vornak

/*
 * Computes lowercase hex digests of a sector span with OpenSSL's one-shot EVP_Digest: MD5, SHA-1
 * and SHA-256 together for ChecksumsOf, or SHA-256 alone.
 */
#include "image/checksums.h"

#include <openssl/evp.h>

#include <stdexcept>

namespace vornak {
namespace {

std::string HexDigest(const EVP_MD* type, std::span<const uint8_t> bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // EVP_Digest returns 1 on success and sets `length` to the digest's size: 16, 20 or 32 bytes for
  // MD5, SHA-1 or SHA-256.
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, type, nullptr) != 1) {
    // Only a library without the algorithm fails here; a checksum must never be made up.
    throw std::runtime_error("the digest library cannot compute a checksum");
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  text.reserve(std::size_t{length} * 2);
  for (unsigned int i = 0; i < length; ++i) {
    // Each byte gives two characters, high nibble first: 0x3A gives "3a", so the text is twice
    // `length` long.
    text += kHex[digest[i] >> 4];
    text += kHex[digest[i] & 0x0F];
  }
  return text;
}

}  // namespace

SectorChecksums ChecksumsOf(std::span<const uint8_t> sectors) {
  return {HexDigest(EVP_md5(), sectors), HexDigest(EVP_sha1(), sectors), HexDigest(EVP_sha256(), sectors)};
}

std::string Sha256Of(std::span<const uint8_t> sectors) { return HexDigest(EVP_sha256(), sectors); }

}  // namespace vornak

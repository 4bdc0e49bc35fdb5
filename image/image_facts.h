#pragma once

// The facts of an image as both programs tell them: `vnk info` prints them
// and the window's image properties show them, in the same words. Computed
// from an image already read and checked.

#include <cstdint>
#include <string>
#include <string_view>

#include "image/checksums.h"
#include "image/image_format.h"

namespace vornak {

// Shown for a description or a label an image does not have.
inline constexpr std::string_view kNoneText = "(none)";

struct ImageFacts {
  std::string formatName;  // the header's, up to its first zero byte
  int formatCode = 0;
  int formatClass = 0;
  uint32_t sectorCount = 0;
  uint64_t sectorBytes = 0;  // SectorCount x 512
  bool compressed = false;
  uint64_t payloadBytes = 0;  // the raw sectors, or the run-length stream's own length
  SectorChecksums checksums;  // of the sectors
};

ImageFacts FactsOf(const Image& image);

// "1440 (737280 bytes)"
std::string SectorsText(const ImageFacts& facts);
// "run-length stream, 629335 bytes" or "raw sectors, 368640 bytes"
std::string PayloadText(const ImageFacts& facts);
// How much of the sectors' size the payload takes: "85.36 % of the sectors".
std::string RatioText(const ImageFacts& facts);

}  // namespace vornak

/*
 * Gathers a parsed image's header fields, sizes and checksums into ImageFacts, and turns the
 * payload and ratio into display text.
 */
#include "image/image_facts.h"

#include <iomanip>
#include <sstream>

namespace vornak {

ImageFacts FactsOf(const Image& image) {
  const ImageHeader& header = image.header;
  ImageFacts facts;
  facts.formatName = header.FormatNameText();
  facts.formatCode = header.FormatCode;
  facts.formatClass = header.FormatClass;
  facts.sectorCount = header.SectorCount;
  // Widened to 64 bits before multiplying by the sector size.
  facts.sectorBytes = uint64_t{header.SectorCount} * kSectorSize;
  facts.compressed = header.Compressed != 0;
  facts.payloadBytes = image.payloadLength;
  // The checksums cover the expanded sectors, not the stored payload.
  facts.checksums = ChecksumsOf(image.sectors.bytes());
  return facts;
}

std::string SectorsText(const ImageFacts& facts) {
  return std::to_string(facts.sectorCount) + " (" + std::to_string(facts.sectorBytes) + " bytes)";
}

std::string PayloadText(const ImageFacts& facts) {
  return (facts.compressed ? "run-length stream, " : "raw sectors, ") + std::to_string(facts.payloadBytes) +
         " bytes";
}

std::string RatioText(const ImageFacts& facts) {
  // An uncompressed image, or one with no sectors, reports 100.00 without dividing.
  if (!facts.compressed || facts.sectorBytes == 0) return "100.00 % of the sectors";
  std::ostringstream text;
  // A 368640-byte payload for 737280 sector bytes gives "50.00 % of the sectors".
  text << std::fixed << std::setprecision(2)
       << 100.0 * static_cast<double>(facts.payloadBytes) / static_cast<double>(facts.sectorBytes)
       << " % of the sectors";
  return text.str();
}

}  // namespace vornak

// Every reader of an image file over the same bytes: the reading that list,
// info, export, verify and restore share, the search for the payload's end
// and the description reader. They must agree on whether the
// bytes are an image at all (no reader takes what another refuses), on the
// sectors, and on where the payload ends and a description may begin.

#include <optional>

#include "description/description.h"
#include "fuzz/check.h"
#include "image/image_format.h"
#include "listing/image_listing.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vornak;
  const std::span<const uint8_t> bytes(data, size);
  Result<Image> image = ParseImage(bytes);
  files::MemoryFile file(bytes);
  Result<uint64_t> payloadEnd = FindPayloadEnd(file);
  Result<std::optional<DescriptionBlock>> description = FindImageDescription(file);

  fuzz::Check(image.ok() == payloadEnd.ok(), "the payload's end is found in the files the reading takes");
  fuzz::Check(image.ok() == description.ok(), "the description reader takes the files the reading takes");
  if (size >= kImageHeaderSize && !CheckHeader(ImageHeader::FromBytes(bytes.first<kImageHeaderSize>()))) {
    fuzz::Check(!image, "no reader takes a file whose header is refused");
  }
  if (!image) {
    fuzz::Check(image.message() == payloadEnd.message(), "the payload's end is refused with the same message");
    fuzz::Check(image.message() == description.message(), "the description reader refuses with the same message");
    return 0;
  }
  const std::size_t sectorBytes = std::size_t{image->header.SectorCount} * kSectorSize;
  const DiskFormat* format = FindDiskFormatByCode(image->header.FormatCode);
  fuzz::Check(format != nullptr && format->Bytes() == sectorBytes, "the image holds its format's sectors");
  fuzz::Check(image->sectors.size() == sectorBytes, "the image holds SectorCount sectors");
  fuzz::Check(*payloadEnd == kImageHeaderSize + image->payloadLength && *payloadEnd <= size,
              "the readers agree on where the payload ends");
  if (description->has_value()) {
    const DescriptionBlock& block = **description;
    fuzz::Check(block.blockStart >= *payloadEnd, "a description lies after the payload");
    fuzz::Check(block.blockStart + kDescriptionOverhead + block.textLength == size, "the block ends the file");
  }
  (void)ScanRootDirectory(image->sectors.bytes(), image->header.FormatCode);

  fuzz::CheckRoundTrip(image->sectors.bytes());
  return 0;
}

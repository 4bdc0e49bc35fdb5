/*
 * Lists an image's root directory: StandardRootDirectory gives each known format code a fixed byte
 * offset and entry count, ScanRootDirectory walks that region of the disk's sectors with the
 * listing's own rules, and ListImageFiles reads the image once, appends one line per entry, shows
 * the heading, and then appends the description lines when there is a description.
 */
#include "listing/image_listing.h"

#include <algorithm>

#include "description/description.h"
#include "image/image_format.h"
#include "fat/fat_directory.h"

namespace vornak {

std::optional<RootDirectoryRegion> StandardRootDirectory(int formatCode) {
  switch (formatCode) {
    case 1: return RootDirectoryRegion{0x2600, 224};
    case 2: return RootDirectoryRegion{0x1E00, 224};
    case 3: return RootDirectoryRegion{0xE00, 112};
    case 4: return RootDirectoryRegion{0xA00, 112};
    default: return std::nullopt;
  }
}

std::vector<std::string> ScanRootDirectory(std::span<const uint8_t> image, int formatCode) {
  std::optional<RootDirectoryRegion> region = StandardRootDirectory(formatCode);
  // An unknown format code, or a region that starts at or past the end of the sectors, gives an
  // empty listing.
  if (!region || region->offset >= image.size()) return {};
  // A short image clips the region: if only 1000 bytes remain past the offset, only those 1000
  // bytes are walked, whatever the entry count asks for.
  const std::size_t length = std::min(image.size() - region->offset, region->entries * fat::kEntrySize);
  // The listing's own reading of the directory: long names counted, not
  // checked; every blank of a short name left out; no entry whose name
  // begins with a dot.
  fat::WalkRules rules;
  rules.longNames = fat::WalkRules::LongNames::kCounted;
  rules.shortNames = fat::WalkRules::ShortNames::kEveryBlankLeft;
  rules.dots = fat::WalkRules::Dots::kFirstByte;
  std::vector<std::string> lines;
  for (fat::WalkedEntry& entry : fat::WalkDirectory(image.subspan(region->offset, length), rules).entries) {
    lines.push_back(std::move(entry.name));
    if (entry.bytes[fat::kAttributeByte] & fat::kFatDirectory) lines.back() += kFolderSuffix;
  }
  return lines;
}

Result<std::string> ListImageFiles(const std::string& fileName, ListingOutput& output, files::FileSystem& fs) {
  // One opening of the file gives the sectors and the description.
  auto opened = OpenImageFile(fileName, fs);
  if (!opened) return opened.failure();
  files::ReadableFile& file = *opened.value();
  Result<Image> image = ReadImage(file, std::nullopt);
  // Both failures return before anything is appended, so `output` stays untouched.
  if (!image) return image.failure();
  for (const std::string& line : ScanRootDirectory(image->sectors.bytes(), image->header.FormatCode)) {
    output.AppendLine(line);
  }
  // The heading is shown even when the directory gave no lines.
  output.ShowHeading(std::string(kImageFilesHeading));

  std::string description = ReadDescription(file, *image);
  // The description is read from the same open file, and its introducing lines are written only
  // when it has text.
  if (!description.empty()) {
    for (std::string_view line : kDescriptionLines) output.AppendLine(std::string(line));
    output.AppendLine(description);
  }
  return description;
}

}  // namespace vornak

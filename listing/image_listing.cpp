#include "listing/image_listing.h"

#include <algorithm>

#include "description/description.h"
#include "image/image_format.h"
#include "platform/bytes.h"
#include "platform/codepage.h"
#include "platform/fat12.h"

namespace vornak {
namespace {

// The directory entry as the file system reader knows it.
using platform::kAttrLongName;
using platform::kAttributeByte;
using platform::kCaseFlags;
using platform::kDeletedFlag;
using platform::kEndOfDirectory;
using platform::kEntrySize;
using platform::kEscapedE5;
using platform::kFatDirectory;
using platform::kFatVolumeLabel;
using platform::kLongNameCharacters;
using platform::kSmallBase;
using platform::kSmallExtension;

constexpr uint8_t kDotEntry = 0x2E;        // first byte: "." or ".."
constexpr uint8_t kLongNameNumber = 0x1F;  // low bits of a long-name entry's sequence byte
constexpr std::size_t kMaxLongName = 255;

using Entry = std::span<const uint8_t>;

// The name built from bytes 0 to 10, every blank left out, read in code page
// 850 with each part in small letters when its case flag says so (as mtools
// and Windows show it).
std::string ShortName(Entry entry) {
  auto withoutBlanks = [&](std::size_t from, std::size_t to) {
    std::string part;
    for (std::size_t i = from; i < to; ++i) {
      if (entry[i] != ' ') part += static_cast<char>(entry[i]);
    }
    return part;
  };
  const char first = static_cast<char>(entry[0] == kEscapedE5 ? kDeletedFlag : entry[0]);
  std::string name = platform::Cp850ToUtf8(first + withoutBlanks(1, 8), entry[kCaseFlags] & kSmallBase);
  if (entry[8] != ' ') {
    name += '.' + platform::Cp850ToUtf8(withoutBlanks(8, 11), entry[kCaseFlags] & kSmallExtension);
  }
  if (entry[kAttributeByte] & kFatDirectory) name += kFolderSuffix;
  return name;
}

class RootDirectoryScan {
 public:
  RootDirectoryScan(std::span<const uint8_t> image, RootDirectoryRegion region)
      : image_(image),
        begin_(region.offset),
        end_(std::min(image.size(), region.offset + region.entries * kEntrySize)) {}

  std::vector<std::string> Run() {
    std::size_t at = begin_;
    while (Holds(at)) {
      Entry entry = EntryAt(at);
      if (entry[0] == kEndOfDirectory) break;
      if (entry[0] == kDeletedFlag) {
        at += kEntrySize;
      } else if (entry[kAttributeByte] == kAttrLongName) {
        at = LongNameGroup(at);
      } else if ((entry[kAttributeByte] & kFatVolumeLabel) || entry[0] == kDotEntry) {
        at += kEntrySize;
      } else {
        lines_.push_back(ShortName(entry));
        at += kEntrySize;
      }
    }
    return std::move(lines_);
  }

 private:
  bool Holds(std::size_t at) const { return at >= begin_ && at + kEntrySize <= end_; }
  Entry EntryAt(std::size_t at) const { return image_.subspan(at, kEntrySize); }

  // Handles the long-name group whose first entry is at `at`; returns where
  // the scan goes on.
  std::size_t LongNameGroup(std::size_t at) {
    const std::size_t count = EntryAt(at)[0] & kLongNameNumber;
    const std::size_t shortAt = at + count * kEntrySize;
    // A group numbered 0 would name itself; one whose short entry lies past
    // the directory has none to list.
    if (count == 0 || !Holds(shortAt)) return at + kEntrySize;
    Entry shortEntry = EntryAt(shortAt);
    const uint8_t attributes = shortEntry[kAttributeByte];
    if (shortEntry[0] == kDeletedFlag) return at + kEntrySize;
    if (attributes == kAttrLongName) return shortAt;
    if (attributes & kFatDirectory) {
      lines_.push_back(LongName(shortAt, count) + std::string(kFolderSuffix));
    } else if (!(attributes & kFatVolumeLabel)) {
      lines_.push_back(LongName(shortAt, count));
    }
    return shortAt + kEntrySize;
  }

  // The name held by the `count` entries in front of the short entry at `shortAt`,
  // nearest first, up to the first zero character and at most 255 characters,
  // in UTF-8.
  std::string LongName(std::size_t shortAt, std::size_t count) const {
    std::u16string name;
    for (std::size_t k = 1; k <= count; ++k) {
      Entry entry = EntryAt(shortAt - k * kEntrySize);
      for (std::size_t offset : kLongNameCharacters) {
        const char16_t unit = ReadLe16(entry, offset);
        if (unit == 0 || name.size() == kMaxLongName) return platform::Utf16ToUtf8(name);
        name += unit;
      }
    }
    return platform::Utf16ToUtf8(name);
  }

  std::span<const uint8_t> image_;
  std::size_t begin_;
  std::size_t end_;
  std::vector<std::string> lines_;
};

}  // namespace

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
  if (!region) return {};
  return RootDirectoryScan(image, *region).Run();
}

bool ListImageFiles(const std::string& fileName, ListingOutput& output, platform::Dialogs& dialogs,
                    platform::FileSystem& fs) {
  Result<Image> image = ReadImageFile(fileName, std::nullopt, fs);
  if (!image) {
    dialogs.ShowMessage(image.message());
    return false;
  }
  for (const std::string& line : ScanRootDirectory(image->sectors.bytes(), image->header.FormatCode)) {
    output.AppendLine(line);
  }
  output.ShowHeading(std::string(kImageFilesHeading));

  const std::string description = ReadDescription(fileName, fs);
  if (!description.empty()) {
    for (std::string_view line : kDescriptionLines) output.AppendLine(std::string(line));
    output.AppendLine(description);
  }
  return true;
}

}  // namespace vornak

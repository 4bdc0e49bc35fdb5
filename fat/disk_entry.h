#pragma once

// One entry of a disk's directory as a listing shows it, and how a folder is
// marked in a listing's line.

#include <cstdint>
#include <string>
#include <string_view>

namespace vornak::fat {

// One entry of a disk's directory, as the system's enumeration gives it.
struct DiskEntry {
  std::string name;         // UTF-8: the long name where there is one, else NAME.EXT
  uint16_t attributes = 0;  // the attribute word; 16 is a folder and nothing else

  bool operator==(const DiskEntry&) const = default;
};

// The attribute word of a folder and nothing else.
inline constexpr uint16_t kFolderAttributes = 16;
// Appended to a disk listing's line for an entry that is a folder and nothing else.
inline constexpr std::string_view kDiskFolderSuffix = "   <Dir>";

// An entry as a line of a disk listing: its name, marked when it is a folder.
inline std::string ListingLine(const DiskEntry& entry) {
  return entry.attributes == kFolderAttributes ? entry.name + std::string(kDiskFolderSuffix) : entry.name;
}

}  // namespace vornak::fat

#pragma once

// The FAT12 file system of a floppy, on bytes in memory: the BIOS parameter
// block of the boot sector, the capacity the file system reports, the entries
// of the root directory, and the system areas a format writes. Nothing here
// reads a drive; every function takes the disk's first sectors as bytes and
// never reads outside them.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/drive_services.h"
#include "platform/status.h"

namespace vornak::platform {

// The 32-byte directory entry: where its fields lie and what its first byte
// and its attribute byte say.
inline constexpr std::size_t kEntrySize = 32;
inline constexpr uint8_t kEndOfDirectory = 0x00;  // first byte: no entries follow
inline constexpr uint8_t kDeletedFlag = 0xE5;     // first byte: a deleted entry
inline constexpr uint8_t kEscapedE5 = 0x05;       // first byte: a name that begins with E5
inline constexpr std::size_t kAttributeByte = 11;
inline constexpr std::size_t kCaseFlags = 12;     // of a short entry: which parts are shown in small letters
inline constexpr uint8_t kSmallBase = 0x08;
inline constexpr uint8_t kSmallExtension = 0x10;
inline constexpr std::size_t kCreateTenths = 13;  // hundredths of a second past the creation time, 0 to 199
inline constexpr std::size_t kCreateTime = 14;
inline constexpr std::size_t kCreateDate = 16;
inline constexpr std::size_t kAccessDate = 18;
inline constexpr std::size_t kTimeOffset = 22;
inline constexpr std::size_t kDateOffset = 24;
inline constexpr std::size_t kFirstCluster = 26;
inline constexpr std::size_t kSizeOffset = 28;
// Where the thirteen UTF-16 characters of a long-name piece lie.
inline constexpr std::size_t kLongNameCharacters[] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};

// The bits of the attribute byte.
inline constexpr uint8_t kFatReadOnly = 0x01;
inline constexpr uint8_t kFatHidden = 0x02;
inline constexpr uint8_t kFatSystem = 0x04;
inline constexpr uint8_t kFatVolumeLabel = 0x08;
inline constexpr uint8_t kFatDirectory = 0x10;
inline constexpr uint8_t kFatArchive = 0x20;
// The whole attribute byte of a long-name piece (read-only, hidden, system
// and volume label), and the bits a long-name test looks at.
inline constexpr uint8_t kAttrLongName = 0x0F;
inline constexpr uint8_t kLongNameMask = 0x3F;

// The fields of the BIOS parameter block that locate the file system.
struct BiosParameterBlock {
  uint16_t bytesPerSector = 0;
  uint8_t sectorsPerCluster = 0;
  uint16_t reservedSectors = 0;
  uint8_t fatCount = 0;
  uint16_t rootEntries = 0;
  uint32_t totalSectors = 0;  // the 16-bit count, or the 32-bit one when that is 0
  uint8_t media = 0;
  uint16_t sectorsPerFat = 0;
  uint16_t sectorsPerTrack = 0;
  uint16_t heads = 0;

  uint32_t RootDirectorySector() const { return reservedSectors + uint32_t{fatCount} * sectorsPerFat; }
  uint32_t RootDirectorySectors() const { return (uint32_t{rootEntries} * 32 + bytesPerSector - 1) / bytesPerSector; }
  uint32_t FirstDataSector() const { return RootDirectorySector() + RootDirectorySectors(); }
  uint32_t DataClusters() const { return (totalSectors - FirstDataSector()) / sectorsPerCluster; }
};

// The parameter block of a boot sector, when it describes a FAT12 file system
// on 512-byte sectors that our drives can read; nothing otherwise.
std::optional<BiosParameterBlock> ParseBiosParameterBlock(std::span<const uint8_t> bootSector);

// Total bytes of the file system's data area: data clusters x sectors per
// cluster x bytes per sector; -1 when `bootSector` holds no valid FAT12
// parameter block.
int64_t FatCapacity(std::span<const uint8_t> bootSector);

// A directory entry's short name as NAME.EXT in code page 850, each part in
// small letters when its case flag (byte 12) says so, as mtools and Windows
// show it. A first byte of 05 stands for E5. `entry` holds 32 bytes.
std::string ShortEntryName(std::span<const uint8_t> entry);

// The checksum of a short name that its long-name pieces carry.
uint8_t ShortNameChecksum(std::span<const uint8_t> entry);

// Gathers the pieces of a long name as they come, the last piece first, and
// gives the name only when every piece arrived in order for the short entry
// that follows them (its checksum honoured).
class LongNamePieces {
 public:
  void Forget() { pieces_.clear(); expected_ = 0; }
  void Take(std::span<const uint8_t> entry);
  // The name for `shortEntry` in UTF-8, or empty when the pieces do not belong to it.
  std::string NameFor(std::span<const uint8_t> shortEntry) const;

 private:
  std::vector<std::array<char16_t, 13>> pieces_;
  uint8_t checksum_ = 0;
  uint8_t expected_ = 0;  // the number of the next piece; 0 once the name is whole
};

// The entries of the root directory of the disk whose first sectors are
// `diskStart`, in directory order: each with its long name where it has a
// sound one (else its short name as NAME.EXT), and its attribute byte.
// Deleted entries, the volume label and the pieces of long names are left
// out. Nothing when `diskStart` holds no valid FAT12 parameter block. Entries
// that lie beyond `diskStart` are not read.
std::optional<std::vector<DiskEntry>> RootDirectoryEntries(std::span<const uint8_t> diskStart);

// How many bytes from the start of the disk RootDirectoryEntries needs.
uint64_t RootDirectoryEnd(const BiosParameterBlock& bpb);

// The layout DOS and mkfs.fat give a floppy of each capacity.
struct FloppyLayout {
  int capacityKb;
  uint16_t totalSectors;
  uint8_t media;
  uint8_t sectorsPerCluster;
  uint16_t rootEntries;
  uint16_t sectorsPerFat;
  uint16_t sectorsPerTrack;
};
inline constexpr FloppyLayout kFloppyLayouts[] = {
    {1440, 2880, 0xF0, 1, 224, 9, 18},
    {1200, 2400, 0xF9, 1, 224, 7, 15},
    {720, 1440, 0xF9, 2, 112, 3, 9},
    {360, 720, 0xFD, 2, 112, 2, 9},
};
const FloppyLayout* FindFloppyLayout(int capacityKb);

// What goes into the boot sector and the root directory besides the layout.
struct VolumeDetails {
  std::string label;          // up to 11 characters; empty: no label
  uint32_t serial = 0;
  uint16_t dosDate = 0x0021;  // of the label entry: 1980-01-01 unless given
  uint16_t dosTime = 0;
};

// The label as DOS stores it: upper case, 11 characters blank-filled. Fails
// for a label that is too long or holds a character DOS does not allow.
Result<std::string> VolumeLabelField(std::string_view label);

// The system areas of a fresh FAT12 file system: the boot sector, the two
// FATs and the empty root directory (with the label, when there is one), as
// the bytes of the disk's first sectors.
Result<std::vector<uint8_t>> BuildSystemAreas(const FloppyLayout& layout, const VolumeDetails& volume);

}  // namespace vornak::platform

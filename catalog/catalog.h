#pragma once

// The catalogue of a collection: for every image, its facts (format, sector
// count, description, checksums, label, serial number) and every file and
// folder on its disk with names, size, dates, attributes and the digests of
// its bytes. Everything here works on bytes in memory; the caller reads the
// files and drives. A damaged or hostile image gives a record that says what
// is wrong with it, never a failure of the whole catalogue.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "image/checksums.h"
#include "fat/fat_volume.h"

namespace vornak::catalog {

// What kind of source an image came from.
inline constexpr std::string_view kVornakImage = "vnk";
inline constexpr std::string_view kRawImage = "raw";
inline constexpr std::string_view kDriveDisk = "drive";

// The largest raw image taken: a 2.88 MB floppy.
inline constexpr std::size_t kLargestRawImage = 2949120;

// A date and time field pair of a directory entry as a calendar time, the
// local time of the machine that wrote it; nothing when the date is 0 (the
// disk does not hold one) or a field is out of range. `extraSeconds` is added
// to the seconds (the hundredths of a creation time).
std::optional<fat::FatDateTime> EntryTime(uint16_t date, uint16_t time, int extraSeconds = 0);

struct FileRecord {
  std::string path;       // from the root, '/' between names: "DOCS/Deep/Long name.txt"
  std::string shortName;  // NAME.EXT as stored
  uint8_t attributes = 0;
  bool folder = false;
  bool deleted = false;
  uint32_t size = 0;  // a folder's is 0, as its entry says
  uint16_t firstCluster = 0;
  std::optional<fat::FatDateTime> modified;
  std::optional<fat::FatDateTime> created;
  std::optional<fat::FatDateTime> accessed;  // a date alone: the time is 00:00:00
  // Of a file's bytes, only when all of them were read; never of a folder.
  std::optional<SectorChecksums> digests;
  // Why the file or folder could not be read whole (a deleted file: why it
  // cannot be recovered); empty when it could.
  std::string damage;
};

struct ImageRecord {
  std::string name;            // the file or drive as the catalogue was given it
  std::string_view kind;       // kVornakImage, kRawImage or kDriveDisk
  std::string formatName;      // the disk format's name; empty for a size no format has
  uint32_t sectorCount = 0;
  bool compressed = false;
  std::string description;     // UTF-8
  std::optional<SectorChecksums> sectors;  // of SectorCount x 512 bytes, once they were read
  bool fat12 = false;  // the disk holds a FAT12 file system that was read
  std::string label;
  std::optional<uint32_t> serial;  // from a boot sector with the extended signature
  std::vector<FileRecord> files;   // the whole tree, each folder before what it holds
  // Damage of the disk as a whole (its file system, its FAT, its root
  // folder); a file's or folder's own is in its record.
  std::vector<std::string> problems;
  std::string error;  // why the image could not be read at all; empty when it could

  // True when anything could not be read: the image, its file system, or a
  // file or folder that is still there.
  bool Damaged() const;
};

// The catalogue entry of one image file, from all its bytes: a Vornak image
// (compressed or not, with its description) or a raw floppy image. A file
// that is neither gives a record with its error.
ImageRecord CatalogImageFile(std::string name, std::span<const uint8_t> fileBytes, bool withDeleted);

// The catalogue of the disk whose sectors are `sectors` (raw, from a drive or
// from an image), filling `record`'s checksums, label, serial and files.
// With `withDeleted`, deleted entries too, their bytes read over the
// consecutive free clusters after the first one.
void CatalogDisk(std::span<const uint8_t> sectors, bool withDeleted, ImageRecord& record);

// "1234-ABCD", as DOS shows a volume serial number.
std::string SerialText(uint32_t serial);

}  // namespace vornak::catalog

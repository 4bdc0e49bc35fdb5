/*
 * Builds catalogue records from disk bytes. CatalogImageFile tells a Vornak image from a raw one
 * by whether the header's format name is known, fills in the image facts, then hands the sector
 * bytes to CatalogDisk. CatalogDisk checksums the sectors, opens the FAT volume, takes the serial
 * and label, and runs a Walk. The Walk visits folders depth first, appending one FileRecord per
 * entry and reading each file for its digests. Trouble is written into the record instead of
 * stopping: root-folder and FAT problems go to `problems`, and a folder's or file's go to its own
 * `damage`.
 */
#include "catalog/catalog.h"

#include <algorithm>
#include <cstdio>

#include "description/description.h"
#include "image/image_format.h"
#include "core/bytes.h"
#include "core/codepage.h"

namespace vornak::catalog {
namespace {

using fat::FatEntry;
using fat::FatVolume;

// The boot sector's extended signature and the serial number after it.
constexpr std::size_t kExtendedSignature = 38;
constexpr uint8_t kExtendedSignatureValue = 0x29;
constexpr std::size_t kSerialOffset = 39;

// The root's path is empty, so its entries get the bare name: ("", "A.TXT") gives "A.TXT", and
// ("DOCS", "A.TXT") gives "DOCS/A.TXT".
std::string Joined(const std::string& folder, const std::string& name) {
  return folder.empty() ? name : folder + "/" + name;
}

// One walk through the folders of a disk. Deleted files are read after the
// whole tree: their clusters are free, and any file still there that uses
// them again has the better claim.
class Walk {
 public:
  // Holds references only, so the volume and the record must outlive Run.
  Walk(FatVolume& volume, bool withDeleted, ImageRecord& record)
      : volume_(volume), withDeleted_(withDeleted), record_(record) {}

  // The root has no entry and no record of its own, so it is walked with a null folder and no
  // index.
  void Run() {
    Folder(nullptr, "", std::nullopt);
    for (const auto& [index, entry] : deletedFiles_) Read(index, entry);
  }

 private:
  // `folderIndex` is the position of this folder's own record in `record_.files`, where its
  // problems are attached; it is empty for the root.
  void Folder(const FatEntry* folder, const std::string& path, std::optional<std::size_t> folderIndex) {
    fat::FolderContents contents = volume_.ReadFolder(folder, withDeleted_);
    for (const std::string& problem : contents.problems) {
      if (!folderIndex) {
        record_.problems.push_back("the root folder: " + problem);
        continue;
      }
      std::string& damage = record_.files[*folderIndex].damage;
      // Several problems are joined with "; ": "a", then "a; b".
      damage += (damage.empty() ? "" : "; ") + problem;
    }
    for (const FatEntry& entry : contents.entries) {
      // Taken before the push_back, so it indexes the new record. Records are kept by index
      // because later pushes can move the vector's storage.
      const std::size_t index = record_.files.size();
      record_.files.push_back(RecordOf(entry, Joined(path, entry.name)));
      // Deleted folders are recorded but not entered, deleted files are deferred, and live files
      // are read at once.
      if (entry.IsFolder()) {
        // A copy of the path: the records grow while the folder is read.
        if (!entry.deleted) Folder(&entry, std::string(record_.files[index].path), index);
      } else if (entry.deleted) {
        // The entry is copied, because `contents` ends with this call.
        deletedFiles_.emplace_back(index, entry);
      } else {
        Read(index, entry);
      }
    }
  }

  static FileRecord RecordOf(const FatEntry& entry, std::string path) {
    FileRecord file;
    file.path = std::move(path);
    file.shortName = entry.shortName;
    file.attributes = entry.attributes;
    file.folder = entry.IsFolder();
    file.deleted = entry.deleted;
    file.size = file.folder ? 0 : entry.size;
    file.firstCluster = entry.firstCluster;
    file.modified = EntryTime(entry.date, entry.time);
    // Integer division: tenths 0 to 99 add no second, and 100 to 199 add one (150 adds 1).
    file.created = EntryTime(entry.createDate, entry.createTime, entry.createTenths / 100);
    file.accessed = EntryTime(entry.accessDate, 0);
    return file;
  }

  // Reads a file's bytes for its digests.
  void Read(std::size_t index, const FatEntry& entry) {
    // Digests are set only when the whole file was read; otherwise the problem becomes the file's
    // damage and the digests stay empty.
    fat::FileContents contents = volume_.ReadFile(entry);
    FileRecord& file = record_.files[index];
    if (contents.problem.empty()) {
      file.digests = ChecksumsOf(contents.bytes);
    } else {
      file.damage = contents.problem;
    }
  }

  FatVolume& volume_;
  bool withDeleted_;
  ImageRecord& record_;
  std::vector<std::pair<std::size_t, FatEntry>> deletedFiles_;
};

}  // namespace

std::optional<fat::FatDateTime> EntryTime(uint16_t date, uint16_t time, int extraSeconds) {
  // Worked example: a month of 13 or an hour of 24 gives nothing. `extraSeconds` is added after
  // this check.
  if (date == 0) return std::nullopt;
  fat::FatDateTime when = fat::DecodeFatDateTime(date, time);
  if (when.month < 1 || when.month > 12 || when.day < 1 || when.day > 31 || when.hour > 23 || when.minute > 59 ||
      when.second > 59) {
    return std::nullopt;
  }
  when.second += extraSeconds;
  return when;
}

bool ImageRecord::Damaged() const {
  // The damage of a deleted file does not count.
  if (!error.empty() || !problems.empty()) return true;
  return std::ranges::any_of(files, [](const FileRecord& file) { return !file.deleted && !file.damage.empty(); });
}

std::string SerialText(uint32_t serial) {
  char text[16];
  // %04X pads with zeros and uses upper case: 0x1234ABCD gives "1234-ABCD".
  std::snprintf(text, sizeof text, "%04X-%04X", static_cast<unsigned>(serial >> 16),
                static_cast<unsigned>(serial & 0xFFFF));
  return text;
}

void CatalogDisk(std::span<const uint8_t> sectors, bool withDeleted, ImageRecord& record) {
  // Set before the volume is opened, so even an unreadable disk has its sector checksums.
  record.sectors = ChecksumsOf(sectors);
  Result<FatVolume> volume = FatVolume::Open(sectors);
  if (!volume) {
    record.problems.push_back("its files cannot be listed: " + volume.message());
    return;
  }
  // The four little-endian serial bytes are read only when the record is long enough and the
  // signature byte matches.
  if (sectors.size() > kSerialOffset + 4 && sectors[kExtendedSignature] == kExtendedSignatureValue) {
    record.serial = ReadLe32(sectors, kSerialOffset);
  }
  // Reached only after the volume opened.
  record.fat12 = true;
  record.label = volume->Label();
  if (!volume->FatProblem().empty()) record.problems.push_back(volume->FatProblem());
  Walk(*volume, withDeleted, record).Run();
}

ImageRecord CatalogImageFile(std::string name, std::span<const uint8_t> fileBytes, bool withDeleted) {
  ImageRecord record;
  record.name = std::move(name);
  // The header is judged only when the file is at least a header long. An unknown format name
  // falls through to the raw path.
  if (fileBytes.size() >= kImageHeaderSize) {
    const ImageHeader header = ImageHeader::FromBytes(fileBytes.first<kImageHeaderSize>());
    if (IsKnownFormatName(header.FormatNameText())) {
      record.kind = kVornakImage;
      record.formatName = header.FormatNameText();
      record.sectorCount = header.SectorCount;
      record.compressed = header.Compressed != 0;
      Result<Image> image = ParseImage(fileBytes);
      if (!image) {
        // The header's facts stay in the record beside the error.
        record.error = image.message();
        return record;
      }
      files::MemoryFile file(fileBytes);
      Result<std::optional<DescriptionBlock>> block = FindImageDescription(file);
      // A description that cannot be found or read is left empty without an error.
      if (block && block->has_value()) record.description = core::Cp1252ToUtf8((*block)->text);
      CatalogDisk(image->sectors.bytes().first(std::size_t{header.SectorCount} * kSectorSize), withDeleted, record);
      return record;
    }
  }
  record.kind = kRawImage;
  // Fewer than 512 bytes, or more than a 2.88 MB disk, is an error.
  if (fileBytes.size() < kSectorSize || fileBytes.size() > kLargestRawImage) {
    record.error = "neither a Vornak image nor a raw floppy image (" + std::to_string(fileBytes.size()) + " bytes)";
    return record;
  }
  // Whole sectors only. For example, 1474600 bytes give 2880 sectors, and the 40 bytes left over
  // are reported below.
  record.sectorCount = static_cast<uint32_t>(fileBytes.size() / kSectorSize);
  // Left empty when no format has this exact size.
  if (const DiskFormat* format = FindDiskFormatByBytes(fileBytes.size())) record.formatName = format->FormatName;
  CatalogDisk(fileBytes.first(std::size_t{record.sectorCount} * kSectorSize), withDeleted, record);
  if (const std::size_t rest = fileBytes.size() % kSectorSize; rest != 0) {
    record.problems.push_back(std::to_string(rest) + " bytes after its last whole sector are left out");
  }
  return record;
}

}  // namespace vornak::catalog

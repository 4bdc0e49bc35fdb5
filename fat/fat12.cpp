#include "fat/fat12.h"

#include <algorithm>

#include "core/bytes.h"

namespace vornak::fat {
namespace {

constexpr std::size_t kSector = 512;

// Offsets in the boot sector.
constexpr std::size_t kJump = 0;
constexpr std::size_t kOemName = 3;
constexpr std::size_t kBytesPerSector = 11;
constexpr std::size_t kSectorsPerCluster = 13;
constexpr std::size_t kReservedSectors = 14;
constexpr std::size_t kFatCount = 16;
constexpr std::size_t kRootEntries = 17;
constexpr std::size_t kTotalSectors16 = 19;
constexpr std::size_t kMedia = 21;
constexpr std::size_t kSectorsPerFat = 22;
constexpr std::size_t kSectorsPerTrack = 24;
constexpr std::size_t kHeads = 26;
constexpr std::size_t kTotalSectors32 = 32;
constexpr std::size_t kDriveNumber = 36;
constexpr std::size_t kExtendedSignature = 38;  // 0x29: serial, label and type follow
constexpr std::size_t kSerial = 39;
constexpr std::size_t kLabel = 43;
constexpr std::size_t kFileSystemType = 54;
constexpr std::size_t kBootCode = 62;
constexpr std::size_t kBootSignature = 510;  // 55 AA

constexpr uint16_t kMaxFat12Clusters = 4084;  // one more and the FAT has 16-bit entries

bool IsPowerOfTwo(unsigned value) { return value != 0 && (value & (value - 1)) == 0; }

// The characters DOS refuses in a volume label.
constexpr std::string_view kLabelForbidden = "\"*+,./:;<=>?[\\]|";

// A boot program for a disk that is not a system disk: prints the message
// through the BIOS, waits for a key and asks the BIOS to boot again.
constexpr std::string_view kNotBootableMessage =
    "This disk is not a system disk.\r\nReplace it and press any key to try again.\r\n";

void WriteBootProgram(std::span<uint8_t> boot) {
  constexpr std::size_t kProgramSize = 32;
  const std::size_t messageAt = kBootCode + kProgramSize;
  const uint16_t message = static_cast<uint16_t>(0x7C00 + messageAt);
  const uint8_t program[kProgramSize] = {
      0xFA,              // cli
      0x31, 0xC0,        // xor ax, ax
      0x8E, 0xD8,        // mov ds, ax
      0xFB,              // sti
      0xFC,              // cld
      0xBE, static_cast<uint8_t>(message), static_cast<uint8_t>(message >> 8),  // mov si, message
      0xBB, 0x07, 0x00,  // mov bx, 7 (page 0, grey)
      0xAC,              // next: lodsb
      0x84, 0xC0,        // test al, al
      0x74, 0x06,        // jz wait
      0xB4, 0x0E,        // mov ah, 0Eh (teletype output)
      0xCD, 0x10,        // int 10h
      0xEB, 0xF5,        // jmp next
      0x31, 0xC0,        // wait: xor ax, ax
      0xCD, 0x16,        // int 16h (read a key)
      0xCD, 0x19,        // int 19h (boot again)
      0xEB, 0xFE,        // jmp $
  };
  std::copy(std::begin(program), std::end(program), boot.begin() + kBootCode);
  std::copy(kNotBootableMessage.begin(), kNotBootableMessage.end(), boot.begin() + messageAt);
  boot[messageAt + kNotBootableMessage.size()] = 0;
}

}  // namespace

std::optional<BiosParameterBlock> ParseBiosParameterBlock(std::span<const uint8_t> bootSector) {
  if (bootSector.size() < kSector) return std::nullopt;
  BiosParameterBlock bpb;
  bpb.bytesPerSector = ReadLe16(bootSector, kBytesPerSector);
  bpb.sectorsPerCluster = bootSector[kSectorsPerCluster];
  bpb.reservedSectors = ReadLe16(bootSector, kReservedSectors);
  bpb.fatCount = bootSector[kFatCount];
  bpb.rootEntries = ReadLe16(bootSector, kRootEntries);
  bpb.totalSectors = ReadLe16(bootSector, kTotalSectors16);
  if (bpb.totalSectors == 0) bpb.totalSectors = ReadLe32(bootSector, kTotalSectors32);
  bpb.media = bootSector[kMedia];
  bpb.sectorsPerFat = ReadLe16(bootSector, kSectorsPerFat);
  bpb.sectorsPerTrack = ReadLe16(bootSector, kSectorsPerTrack);
  bpb.heads = ReadLe16(bootSector, kHeads);

  if (bpb.bytesPerSector != kSector || !IsPowerOfTwo(bpb.sectorsPerCluster)) return std::nullopt;
  if (bpb.reservedSectors == 0 || bpb.fatCount == 0 || bpb.rootEntries == 0) return std::nullopt;
  if (bpb.sectorsPerFat == 0 || (bpb.media != 0xF0 && bpb.media < 0xF8)) return std::nullopt;
  if (bpb.totalSectors <= bpb.FirstDataSector()) return std::nullopt;
  const uint32_t clusters = bpb.DataClusters();
  if (clusters == 0 || clusters > kMaxFat12Clusters) return std::nullopt;
  // Every cluster, and the two reserved entries, must have its 12 bits in one FAT.
  if ((uint32_t{clusters} + 2) * 3 > uint32_t{bpb.sectorsPerFat} * kSector * 2) return std::nullopt;
  return bpb;
}

int64_t FatCapacity(std::span<const uint8_t> bootSector) {
  std::optional<BiosParameterBlock> bpb = ParseBiosParameterBlock(bootSector);
  if (!bpb) return -1;
  return int64_t{bpb->DataClusters()} * bpb->sectorsPerCluster * bpb->bytesPerSector;
}

uint64_t RootDirectoryEnd(const BiosParameterBlock& bpb) {
  return uint64_t{bpb.RootDirectorySector()} * bpb.bytesPerSector + uint64_t{bpb.rootEntries} * kEntrySize;
}

std::span<const uint8_t> RootDirectoryBytes(const BiosParameterBlock& bpb, std::span<const uint8_t> disk) {
  const uint64_t begin = uint64_t{bpb.RootDirectorySector()} * bpb.bytesPerSector;
  const uint64_t end = std::min<uint64_t>(RootDirectoryEnd(bpb), disk.size());
  if (begin >= end) return {};
  return disk.subspan(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
}

std::optional<std::vector<DiskEntry>> RootDirectoryEntries(std::span<const uint8_t> diskStart) {
  std::optional<BiosParameterBlock> bpb = ParseBiosParameterBlock(diskStart);
  if (!bpb) return std::nullopt;
  // The root holds no "." or "..": an entry named so is listed like any other.
  WalkRules rules;
  rules.dots = WalkRules::Dots::kListed;
  std::vector<DiskEntry> entries;
  for (WalkedEntry& walked : WalkDirectory(RootDirectoryBytes(*bpb, diskStart), rules).entries) {
    // An entry whose name is nothing but blanks names nothing to list.
    if (!walked.name.empty()) entries.push_back({std::move(walked.name), walked.bytes[kAttributeByte]});
  }
  return entries;
}

const FloppyLayout* FindFloppyLayout(int capacityKb) {
  for (const FloppyLayout& layout : kFloppyLayouts) {
    if (layout.capacityKb == capacityKb) return &layout;
  }
  return nullptr;
}

Result<std::string> VolumeLabelField(std::string_view label) {
  if (label.size() > 11) return Failure{"a volume label has at most 11 characters"};
  if (!label.empty() && label[0] == ' ') return Failure{"a volume label cannot begin with a blank"};
  std::string field;
  for (std::size_t i = 0; i < label.size(); ++i) {
    const char c = label[i];
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte > 0x7E || kLabelForbidden.find(c) != std::string_view::npos) {
      // The whole character, when it takes several bytes of UTF-8.
      std::size_t end = i + 1;
      while (end < label.size() && (static_cast<unsigned char>(label[end]) & 0xC0) == 0x80) ++end;
      return Failure{"a volume label cannot hold the character '" + std::string(label.substr(i, end - i)) + "'"};
    }
    field += static_cast<char>(byte >= 'a' && byte <= 'z' ? byte - 'a' + 'A' : byte);
  }
  field.resize(11, ' ');
  return field;
}

Result<std::vector<uint8_t>> BuildSystemAreas(const FloppyLayout& layout, const VolumeDetails& volume) {
  Result<std::string> label = VolumeLabelField(volume.label);
  if (!label) return label.failure();

  BiosParameterBlock bpb;
  bpb.bytesPerSector = kSector;
  bpb.sectorsPerCluster = layout.sectorsPerCluster;
  bpb.reservedSectors = 1;
  bpb.fatCount = 2;
  bpb.rootEntries = layout.rootEntries;
  bpb.totalSectors = layout.totalSectors;
  bpb.sectorsPerFat = layout.sectorsPerFat;

  std::vector<uint8_t> areas(std::size_t{bpb.FirstDataSector()} * kSector, 0);
  std::span<uint8_t> boot(areas.data(), kSector);
  boot[kJump] = 0xEB;  // jmp short over the parameter block to the boot program
  boot[kJump + 1] = static_cast<uint8_t>(kBootCode - 2);
  boot[kJump + 2] = 0x90;
  const std::string_view oem = "MSDOS5.0";
  std::copy(oem.begin(), oem.end(), boot.begin() + kOemName);
  WriteLe16(boot, kBytesPerSector, bpb.bytesPerSector);
  boot[kSectorsPerCluster] = bpb.sectorsPerCluster;
  WriteLe16(boot, kReservedSectors, bpb.reservedSectors);
  boot[kFatCount] = bpb.fatCount;
  WriteLe16(boot, kRootEntries, bpb.rootEntries);
  WriteLe16(boot, kTotalSectors16, layout.totalSectors);
  boot[kMedia] = layout.media;
  WriteLe16(boot, kSectorsPerFat, layout.sectorsPerFat);
  WriteLe16(boot, kSectorsPerTrack, layout.sectorsPerTrack);
  WriteLe16(boot, kHeads, 2);
  boot[kDriveNumber] = 0x00;  // the first floppy drive
  boot[kExtendedSignature] = 0x29;
  WriteLe32(boot, kSerial, volume.serial);
  const std::string labelField = volume.label.empty() ? std::string("NO NAME    ") : label.value();
  std::copy(labelField.begin(), labelField.end(), boot.begin() + kLabel);
  const std::string_view type = "FAT12   ";
  std::copy(type.begin(), type.end(), boot.begin() + kFileSystemType);
  WriteBootProgram(boot);
  boot[kBootSignature] = 0x55;
  boot[kBootSignature + 1] = 0xAA;

  // Each FAT starts with the media byte and two all-ones bytes: the entries of
  // clusters 0 and 1, which hold no data. Every other cluster is free.
  for (uint8_t fat = 0; fat < bpb.fatCount; ++fat) {
    const std::size_t at = (bpb.reservedSectors + std::size_t{fat} * bpb.sectorsPerFat) * kSector;
    areas[at] = layout.media;
    areas[at + 1] = 0xFF;
    areas[at + 2] = 0xFF;
  }

  if (!volume.label.empty()) {
    std::span<uint8_t> entry(areas.data() + std::size_t{bpb.RootDirectorySector()} * kSector, kEntrySize);
    std::copy(label->begin(), label->end(), entry.begin());
    entry[kAttributeByte] = kFatVolumeLabel;
    WriteLe16(entry, kTimeOffset, volume.dosTime);
    WriteLe16(entry, kDateOffset, volume.dosDate);
  }
  return areas;
}

}  // namespace vornak::fat

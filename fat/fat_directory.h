#pragma once

// The directory entries of a FAT12 file system, on bytes in memory: the
// layout of the 32-byte entry, its short and long names, its date and time,
// and the one walk over a directory's entries that every listing and reader
// uses. A walk never reads outside the bytes it is given.

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <span>
#include <string>
#include <vector>

namespace vornak::fat {

// The 32-byte directory entry: where its fields lie and what its first byte
// and its attribute byte say.
inline constexpr std::size_t kEntrySize = 32;
inline constexpr uint8_t kEndOfDirectory = 0x00;  // first byte: no entries follow
inline constexpr uint8_t kDeletedFlag = 0xE5;     // first byte: a deleted entry
inline constexpr uint8_t kEscapedE5 = 0x05;       // first byte: a name that begins with E5
inline constexpr uint8_t kDotEntry = 0x2E;        // first byte: "." or ".."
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
// A long name has room for 255 characters.
inline constexpr std::size_t kMaxLongName = 255;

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

// A directory entry's short name as NAME.EXT in code page 850, each part in
// small letters when its case flag (byte 12) says so, as mtools and Windows
// show it. A first byte of 05 stands for E5. `entry` holds 32 bytes.
std::string ShortEntryName(std::span<const uint8_t> entry);

// The checksum of a short name that its long-name pieces carry.
uint8_t ShortNameChecksum(std::span<const uint8_t> entry);

// The date and time fields of an entry, as a calendar reads them.
struct FatDateTime {
  int year = 1980, month = 1, day = 1, hour = 0, minute = 0, second = 0;
};
FatDateTime DecodeFatDateTime(uint16_t date, uint16_t time);
// The date and time as "YYYY-MM-DD HH:MM:SS", or with `between` in place of
// the blank ('T' for ISO 8601).
std::string DateTimeText(const FatDateTime& when, char between = ' ');
// The moment a date and time stand for, read in the local time zone as DOS
// wrote them; -1 when the calendar holds no such moment.
std::time_t LocalMoment(const FatDateTime& when);

// "RHSA" style: one letter per attribute set, '-' for each one clear.
std::string AttributeLetters(uint8_t attributes);

// Which entries a walk gives and how it names them. Every walk ends at an
// entry whose first byte is 00, leaves out the volume label and the pieces
// of long names, and gives each remaining entry with its long name where
// it has one, else its short name.
struct WalkRules {
  enum class LongNames {
    // The pieces must come in order, each carrying the checksum of the short
    // entry that follows them (as Windows and mtools read them); the long-name
    // test looks at the attribute bits of a piece.
    kChecked,
    // The image listing's reading: a piece is an attribute byte of exactly 0F;
    // the first piece of a group gives the number of pieces, and the short
    // entry is taken that many entries further on, whatever lies between.
    kCounted,
  };
  enum class ShortNames {
    kTrimmed,         // the blanks that fill each part are left out, as mtools shows the name
    kEveryBlankLeft,  // every blank is left out, and a blank ninth byte means no extension
  };
  enum class Dots {
    kListed,     // "." and ".." are entries like any other
    kNamed,      // entries named exactly "." or ".." are left out
    kFirstByte,  // every entry whose name begins with "." is left out
  };
  LongNames longNames = LongNames::kChecked;
  ShortNames shortNames = ShortNames::kTrimmed;
  Dots dots = Dots::kNamed;
  // Deleted entries too (not deleted pieces or labels), named by their short
  // name with '?' for the first letter they lost.
  bool withDeleted = false;
};

// One entry a walk gives: its 32 bytes and its names.
struct WalkedEntry {
  std::span<const uint8_t> bytes;
  std::string name;       // UTF-8: the long name where one belongs to the entry, else the short name
  std::string shortName;  // as the rules build it
  bool deleted = false;
};

// What a walk found in a directory.
struct WalkedDirectory {
  std::vector<WalkedEntry> entries;  // in directory order
  std::span<const uint8_t> label;    // the first volume label entry passed; empty when there is none
};

// The entries of the directory held in `entries` (a whole number of 32-byte
// entries; a piece at the end is not read).
WalkedDirectory WalkDirectory(std::span<const uint8_t> entries, const WalkRules& rules);

}  // namespace vornak::fat

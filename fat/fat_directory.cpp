#include "fat/fat_directory.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>

#include "core/bytes.h"
#include "core/codepage.h"

namespace vornak::fat {
using core::Cp850ToUtf8;
using core::Utf16ToUtf8;

namespace {

using Entry = std::span<const uint8_t>;

// Long-name pieces (the rest of a directory entry's layout is in the header).
constexpr uint8_t kLastLongPiece = 0x40;    // sequence byte: the piece that ends the name
constexpr uint8_t kLongPieceNumber = 0x1F;  // sequence byte: the piece's number, 1 nearest the short entry
constexpr std::size_t kLongNameChecksum = 13;
constexpr char kDeletedMark = '?';  // stands for the first letter a deleted entry lost

// Gathers the pieces of a long name as they come, the last piece first, and
// gives the name only when every piece arrived in order for the short entry
// that follows them (its checksum honoured).
class LongNamePieces {
 public:
  void Forget() {
    pieces_.clear();
    expected_ = 0;
  }

  void Take(Entry entry) {
    const uint8_t sequence = entry[0];
    const uint8_t number = sequence & kLongPieceNumber;
    if (sequence & kLastLongPiece) {
      Forget();
      if (number == 0) return;
      pieces_.assign(number, {});
      checksum_ = entry[kLongNameChecksum];
    } else if (expected_ == 0 || number != expected_ || entry[kLongNameChecksum] != checksum_) {
      Forget();
      return;
    }
    auto& piece = pieces_[number - 1];
    for (std::size_t i = 0; i < 13; ++i) piece[i] = ReadLe16(entry, kLongNameCharacters[i]);
    expected_ = number - 1;
  }

  // The name for `shortEntry` in UTF-8, or empty when the pieces do not belong to it.
  std::string NameFor(Entry shortEntry) const {
    if (pieces_.empty() || expected_ != 0 || ShortNameChecksum(shortEntry) != checksum_) return "";
    std::u16string units;
    for (const auto& piece : pieces_) {
      for (char16_t unit : piece) {
        if (unit == 0) return Utf16ToUtf8(units);
        units += unit;
      }
    }
    return Utf16ToUtf8(units);
  }

 private:
  std::vector<std::array<char16_t, 13>> pieces_;
  uint8_t checksum_ = 0;
  uint8_t expected_ = 0;  // the number of the next piece; 0 once the name is whole
};

// The short name with every blank left out, and no extension when the ninth
// byte is a blank.
std::string NameWithoutBlanks(Entry entry) {
  auto withoutBlanks = [&](std::size_t from, std::size_t to) {
    std::string part;
    for (std::size_t i = from; i < to; ++i) {
      if (entry[i] != ' ') part += static_cast<char>(entry[i]);
    }
    return part;
  };
  const char first = static_cast<char>(entry[0] == kEscapedE5 ? kDeletedFlag : entry[0]);
  std::string name = Cp850ToUtf8(first + withoutBlanks(1, 8), entry[kCaseFlags] & kSmallBase);
  if (entry[8] != ' ') name += '.' + Cp850ToUtf8(withoutBlanks(8, 11), entry[kCaseFlags] & kSmallExtension);
  return name;
}

bool IsDot(Entry entry, WalkRules::Dots dots) {
  static constexpr std::string_view kDot = ".          ";
  static constexpr std::string_view kDotDot = "..         ";
  switch (dots) {
    case WalkRules::Dots::kListed: return false;
    case WalkRules::Dots::kFirstByte: return entry[0] == kDotEntry;
    case WalkRules::Dots::kNamed: {
      const std::string_view name(reinterpret_cast<const char*>(entry.data()), 11);
      return name == kDot || name == kDotDot;
    }
  }
  return false;
}

class DirectoryWalk {
 public:
  DirectoryWalk(std::span<const uint8_t> entries, const WalkRules& rules)
      : entries_(entries.first(entries.size() - entries.size() % kEntrySize)), rules_(rules) {}

  WalkedDirectory Run() {
    std::size_t at = 0;
    while (at < entries_.size()) {
      Entry entry = At(at);
      const uint8_t attributes = entry[kAttributeByte];
      if (entry[0] == kEndOfDirectory) break;
      if (entry[0] == kDeletedFlag) {
        longName_.Forget();
        if (rules_.withDeleted && !IsLongPiece(attributes) && !(attributes & kFatVolumeLabel)) Give(entry, true);
        at += kEntrySize;
      } else if (IsLongPiece(attributes)) {
        at = LongNamePiece(at);
      } else if ((attributes & kFatVolumeLabel) || IsDot(entry, rules_.dots)) {
        if ((attributes & kFatVolumeLabel) && walked_.label.empty()) walked_.label = entry;
        longName_.Forget();
        at += kEntrySize;
      } else {
        Give(entry, false);
        at += kEntrySize;
      }
    }
    return std::move(walked_);
  }

 private:
  Entry At(std::size_t at) const { return entries_.subspan(at, kEntrySize); }

  bool IsLongPiece(uint8_t attributes) const {
    if (rules_.longNames == WalkRules::LongNames::kCounted) return attributes == kAttrLongName;
    return (attributes & kLongNameMask) == kAttrLongName;
  }

  std::string ShortName(Entry entry) const {
    return rules_.shortNames == WalkRules::ShortNames::kTrimmed ? ShortEntryName(entry) : NameWithoutBlanks(entry);
  }

  // Gives `entry`, named by the long-name pieces before it, or by the name
  // of its counted group (which stands even when it is empty).
  void Give(Entry entry, bool deleted, std::optional<std::string> groupName = std::nullopt) {
    WalkedEntry walked{entry, {}, {}, deleted};
    if (deleted) {
      std::array<uint8_t, kEntrySize> marked;
      std::copy(entry.begin(), entry.end(), marked.begin());
      marked[0] = kDeletedMark;
      walked.shortName = ShortName(marked);
      walked.name = walked.shortName;
    } else {
      walked.shortName = ShortName(entry);
      if (groupName) {
        walked.name = std::move(*groupName);
      } else {
        walked.name = longName_.NameFor(entry);
        if (walked.name.empty()) walked.name = walked.shortName;
      }
    }
    longName_.Forget();
    walked_.entries.push_back(std::move(walked));
  }

  // Handles the long-name piece at `at`; returns where the walk goes on.
  std::size_t LongNamePiece(std::size_t at) {
    if (rules_.longNames == WalkRules::LongNames::kChecked) {
      longName_.Take(At(at));
      return at + kEntrySize;
    }
    const std::size_t count = At(at)[0] & kLongPieceNumber;
    const std::size_t shortAt = at + count * kEntrySize;
    // A group numbered 0 would name itself; one whose short entry lies past
    // the directory has none to give.
    if (count == 0 || shortAt + kEntrySize > entries_.size()) return at + kEntrySize;
    Entry shortEntry = At(shortAt);
    const uint8_t attributes = shortEntry[kAttributeByte];
    if (shortEntry[0] == kDeletedFlag) return at + kEntrySize;
    if (attributes == kAttrLongName) return shortAt;
    if ((attributes & kFatDirectory) || !(attributes & kFatVolumeLabel)) {
      Give(shortEntry, false, CountedLongName(shortAt, count));
    }
    return shortAt + kEntrySize;
  }

  // The name held by the `count` entries in front of the short entry at
  // `shortAt`, nearest first, up to the first zero character and at most 255
  // characters.
  std::string CountedLongName(std::size_t shortAt, std::size_t count) const {
    std::u16string name;
    for (std::size_t k = 1; k <= count; ++k) {
      Entry entry = At(shortAt - k * kEntrySize);
      for (std::size_t offset : kLongNameCharacters) {
        const char16_t unit = ReadLe16(entry, offset);
        if (unit == 0 || name.size() == kMaxLongName) return Utf16ToUtf8(name);
        name += unit;
      }
    }
    return Utf16ToUtf8(name);
  }

  std::span<const uint8_t> entries_;
  const WalkRules& rules_;
  LongNamePieces longName_;
  WalkedDirectory walked_;
};

}  // namespace

std::string ShortEntryName(std::span<const uint8_t> entry) {
  auto trimmedEnd = [&](std::size_t from, std::size_t to) {
    while (to > from && entry[to - 1] == ' ') --to;
    return to;
  };
  auto part = [&](std::size_t from, std::size_t to) {
    return std::string(reinterpret_cast<const char*>(entry.data()) + from, trimmedEnd(from, to) - from);
  };
  std::string base = part(0, 8);
  if (!base.empty() && entry[0] == kEscapedE5) base[0] = static_cast<char>(kDeletedFlag);
  std::string name = Cp850ToUtf8(base, entry[kCaseFlags] & kSmallBase);
  const std::string extension = part(8, 11);
  if (!extension.empty()) {
    name += '.';
    name += Cp850ToUtf8(extension, entry[kCaseFlags] & kSmallExtension);
  }
  return name;
}

uint8_t ShortNameChecksum(std::span<const uint8_t> entry) {
  uint8_t sum = 0;
  for (std::size_t i = 0; i < 11; ++i) {
    sum = static_cast<uint8_t>(((sum & 1) << 7) + (sum >> 1) + entry[i]);
  }
  return sum;
}

FatDateTime DecodeFatDateTime(uint16_t date, uint16_t time) {
  FatDateTime decoded;
  decoded.year = 1980 + (date >> 9);
  decoded.month = (date >> 5) & 0x0F;
  decoded.day = date & 0x1F;
  decoded.hour = time >> 11;
  decoded.minute = (time >> 5) & 0x3F;
  decoded.second = (time & 0x1F) * 2;
  return decoded;
}

std::string DateTimeText(const FatDateTime& when, char between) {
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d%c%02d:%02d:%02d", when.year, when.month, when.day, between,
                when.hour, when.minute, when.second);
  return text;
}

std::time_t LocalMoment(const FatDateTime& when) {
  std::tm local{};
  local.tm_year = when.year - 1900;
  local.tm_mon = when.month - 1;
  local.tm_mday = when.day;
  local.tm_hour = when.hour;
  local.tm_min = when.minute;
  local.tm_sec = when.second;
  local.tm_isdst = -1;
  return std::mktime(&local);
}

std::string AttributeLetters(uint8_t attributes) {
  std::string letters;
  letters += (attributes & kFatReadOnly) ? 'R' : '-';
  letters += (attributes & kFatHidden) ? 'H' : '-';
  letters += (attributes & kFatSystem) ? 'S' : '-';
  letters += (attributes & kFatArchive) ? 'A' : '-';
  return letters;
}

WalkedDirectory WalkDirectory(std::span<const uint8_t> entries, const WalkRules& rules) {
  return DirectoryWalk(entries, rules).Run();
}

}  // namespace vornak::fat

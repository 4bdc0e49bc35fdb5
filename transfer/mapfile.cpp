/*
 * Writes and reads ddrescue-style mapfiles for a floppy's sectors. FormatMapFile folds each run of
 * equal sector states into one block line. ParseMapFile starts with every sector untried and lays
 * each block's state over its sectors, checking alignment, order and bounds. It also takes up the
 * one optional line that holds the image's checksum.
 */
#include "transfer/mapfile.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string_view>

#include "image/image_format.h"

namespace vornak {
namespace {

char StatusChar(SectorState state) {
  switch (state) {
    case SectorState::Read: return '+';
    case SectorState::Bad: return '-';
    case SectorState::Untried: return '?';
  }
  return '?';
}

std::string Hex(uint64_t value) {
  char text[32];
  // PRIX64 gives uppercase hex with at least 8 digits, so 1474560 is written as "0x00168000".
  std::snprintf(text, sizeof text, "0x%08" PRIX64, value);
  return text;
}

// A number as ddrescue writes it (0x hex) or as a person might (decimal).
bool ParseNumber(const std::string& word, uint64_t& value) {
  // strtoull would accept a leading sign and negate the value, so "-1" would wrap to a huge
  // number; signs are refused first.
  if (word.empty() || word[0] == '-' || word[0] == '+') return false;
  char* end = nullptr;
  errno = 0;
  // Base 0 reads "0x..." as hex, a leading 0 as octal and anything else as decimal.
  value = std::strtoull(word.c_str(), &end, 0);
  // errno catches overflow, and end at the terminator means no characters trail the number.
  return errno == 0 && end != nullptr && *end == '\0';
}

// The comment line that binds a map to its image, followed by the image's checksum.
constexpr std::string_view kImageChecksumLine = "# Image sectors SHA-256: ";

bool IsSha256(std::string_view hex) {
  return hex.size() == 64 && hex.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

}  // namespace

std::string FormatMapFile(const std::vector<SectorState>& states, int passes, const std::string& imageSha256) {
  bool finished = true;
  // The map is finished only when no sector is untried; an empty vector counts as finished.
  for (SectorState state : states) finished = finished && state != SectorState::Untried;
  std::string text = "# Mapfile of a floppy disk, written by vnk (GNU ddrescue's format)\n";
  text += std::string(kImageChecksumLine) + imageSha256 + "\n";
  text += "# current_pos  current_status  current_pass\n";
  text += Hex(0) + "     " + (finished ? "+" : "?") + "               " + std::to_string(passes) + "\n";
  text += "#      pos        size  status\n";
  // Runs of equal states become one block each: states + + - ? give 0x00000000 0x00000400 +, then
  // 0x00000400 0x00000200 -, then 0x00000600 0x00000200 ?.
  for (std::size_t first = 0; first < states.size();) {
    std::size_t next = first;
    while (next < states.size() && states[next] == states[first]) ++next;
    text += Hex(first * kSectorSize) + "  " + Hex((next - first) * kSectorSize) + "  " + StatusChar(states[first]) + "\n";
    first = next;
  }
  return text;
}

Result<RescueMap> ParseMapFile(const std::string& text, int32_t sectorCount) {
  RescueMap map;
  std::vector<SectorState>& states = map.states;
  states.assign(static_cast<std::size_t>(sectorCount), SectorState::Untried);
  const uint64_t diskBytes = uint64_t(sectorCount) * kSectorSize;
  std::istringstream lines(text);
  std::string line;
  int number = 0;
  bool positionSeen = false;
  uint64_t covered = 0;  // blocks come in order and do not overlap
  while (std::getline(lines, line)) {
    ++number;
    std::istringstream words(line);
    std::vector<std::string> fields;
    for (std::string word; words >> word;) fields.push_back(word);
    auto bad = [&](const std::string& why) {
      return Failure{"line " + std::to_string(number) + " of the map: " + why};
    };
    // This line starts with '#', so it is checked before comments are skipped; otherwise it would
    // be dropped as one.
    if (line.starts_with(kImageChecksumLine)) {
      const std::string checksum = line.substr(kImageChecksumLine.size());
      // A second checksum line fails just as a malformed one does, so a map can never name two
      // images.
      if (!IsSha256(checksum) || !map.imageSha256.empty()) {
        return bad("not the one SHA-256 of the image's sectors (64 lowercase hexadecimal digits)");
      }
      map.imageSha256 = checksum;
      continue;
    }
    // fields[0] is never empty, since >> only yields non-empty words, so reading its first
    // character is in bounds.
    if (fields.empty() || fields[0][0] == '#') continue;
    uint64_t pos = 0;
    // The first line that is not a comment is ddrescue's current position line; its values are
    // checked for form and then discarded.
    if (!positionSeen) {
      if (fields.size() < 2 || fields.size() > 3 || !ParseNumber(fields[0], pos)) {
        return bad("not the current position line \"0x... status pass\"");
      }
      positionSeen = true;
      continue;
    }
    uint64_t size = 0;
    if (fields.size() != 3 || !ParseNumber(fields[0], pos) || !ParseNumber(fields[1], size) ||
        fields[2].size() != 1) {
      return bad("not a block \"pos size status\"");
    }
    if (pos % kSectorSize != 0 || size % kSectorSize != 0) return bad("a block that is not whole 512-byte sectors");
    // The bounds test is written as pos > diskBytes - size, with size checked first, so that
    // nothing can overflow or wrap. For 1440 sectors, diskBytes is 737280, and one block 0x0
    // 0xB4000 covers the whole disk.
    if (pos < covered || size > diskBytes || pos > diskBytes - size) {
      return bad("a block out of order or past the disk's " + std::to_string(diskBytes) + " bytes");
    }
    SectorState state;
    switch (fields[2][0]) {
      case '+': state = SectorState::Read; break;
      case '-': state = SectorState::Bad; break;
      case '?': case '*': case '/': state = SectorState::Untried; break;
      default: return bad("an unknown block status '" + fields[2] + "'");
    }
    for (uint64_t sector = pos / kSectorSize; sector < (pos + size) / kSectorSize; ++sector) {
      states[std::size_t(sector)] = state;
    }
    // The next block may start here or later: gaps are allowed, and the sectors in them stay
    // untried.
    covered = pos + size;
  }
  // A text with only comments, or with nothing at all, is refused.
  if (!positionSeen) return Failure{"the map has no current position line: it is no ddrescue mapfile"};
  return map;
}

}  // namespace vornak

#pragma once

// The map of a rescue: which sectors of a disk were read, in the mapfile
// format of GNU ddrescue, so that its tools read it and a later save resumes
// from it. Comment lines start with '#'; the first other line is the current
// position, status and pass; every line after it is a block "pos size status"
// in bytes, with '+' for sectors read, '-' for sectors that could not be read
// and '?' for sectors not tried yet ('*' and '/', ddrescue's other unfinished
// blocks, read back as not read).
//
// A map belongs to one image: a comment line names the SHA-256 of the image's
// sectors as the save that wrote the map left them, so that a resume never
// takes the word of a map for sectors of another image (one replaced after
// the map was written, by a save ended between the two files, or another
// rescue's). ddrescue's tools skip it as any other comment.

#include <cstdint>
#include <string>
#include <vector>

#include "core/status.h"
#include "transfer/sector_transfer.h"

namespace vornak {

// What a map says: the state of each sector, and the SHA-256 (lowercase hex)
// of the sectors of the image it belongs to, empty when it names none (a map
// of ddrescue's own, or of an older vnk).
struct RescueMap {
  std::vector<SectorState> states;
  std::string imageSha256;
};

// The mapfile of a disk whose sectors ended as `states`, after `passes`
// passes, belonging to the image whose sectors have the SHA-256 `imageSha256`.
std::string FormatMapFile(const std::vector<SectorState>& states, int passes, const std::string& imageSha256);

// The state of each of `sectorCount` sectors in mapfile `text`; sectors no
// block covers were not tried. Fails, naming the line, on anything that is no
// mapfile of a disk of that many 512-byte sectors.
Result<RescueMap> ParseMapFile(const std::string& text, int32_t sectorCount);

}  // namespace vornak

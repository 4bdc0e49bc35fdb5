#pragma once

// The map of a rescue: which sectors of a disk were read, in the mapfile
// format of GNU ddrescue, so that its tools read it and a later save resumes
// from it. Comment lines start with '#'; the first other line is the current
// position, status and pass; every line after it is a block "pos size status"
// in bytes, with '+' for sectors read, '-' for sectors that could not be read
// and '?' for sectors not tried yet ('*' and '/', ddrescue's other unfinished
// blocks, read back as not read).

#include <cstdint>
#include <string>
#include <vector>

#include "platform/status.h"
#include "transfer/sector_transfer.h"

namespace vornak {

// The mapfile of a disk whose sectors ended as `states`, after `passes` passes.
std::string FormatMapFile(const std::vector<SectorState>& states, int passes);

// The state of each of `sectorCount` sectors in mapfile `text`; sectors no
// block covers were not tried. Fails, naming the line, on anything that is no
// mapfile of a disk of that many 512-byte sectors.
Result<std::vector<SectorState>> ParseMapFile(const std::string& text, int32_t sectorCount);

}  // namespace vornak

#pragma once

// A save that keeps a map of what it read beside its image (the ddrescue
// mapfile of transfer/mapfile.h), as `vnk save --map` and the window's rescue
// make it, and the words both front ends end a rescue with.

#include <optional>
#include <string>
#include <vector>

#include "core/status.h"
#include "drives/drive.h"
#include "files/files.h"
#include "transfer/sector_transfer.h"

namespace vornak {

// What a save with its map came to: the save's report, and whether the map
// was written: Ok when it was, or when there was none to write (no map asked
// for, or no image written); a failure names the map file.
struct MappedSave {
  TransferReport report;
  Status map;
};

// Saves as SaveDiskImage does. With a map (`mapFileName`), a stopped save
// still writes its image with the sectors read so far, and once the image is
// written the map of every sector's state, bound to the SHA-256 of the image's
// sectors, replaces `mapFileName` through files::ReplaceFile. No map is written
// when the image is not. Without a map this is SaveDiskImage.
MappedSave SaveDiskImageWithMap(drives::Drive& drive, SaveOptions options,
                                const std::optional<std::string>& mapFileName, TransferObserver& observer,
                                StopFlag& stop, files::FileSystem& fs = files::RealFileSystem());

// What a save stopped with a map kept: "the sectors read so far are in IMAGE;
// MAP marks the rest unread".
std::string KeptOnStopText(const std::string& image, const std::string& map);
// The failure of a map after its image was written: the reason, then
// " (IMAGE was written without its map)".
std::string MapNotWrittenText(const Status& map, const std::string& image);

// The summary of a rescue's further passes, one line each: the sectors read
// on a later pass, then those still unread (a sector not tried counts as
// unread), as "Read on a later pass: 17, 18." and "Still unread: 19-40.";
// "none." when there are none.
std::vector<std::string> RescueSummaryLines(const TransferReport& report);

// Sector numbers in ascending order as a list, runs of three or more as a
// range: "3, 4, 7-9, 12".
std::string SectorRanges(const std::vector<int32_t>& sectors);

}  // namespace vornak

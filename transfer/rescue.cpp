/*
 * Saves a disk image and, when a map file is named, writes the state of every sector beside it,
 * and words the end of a rescue. SaveDiskImageWithMap writes the map only after the image was
 * written, so the map's SHA-256 matches the image on disk. RescueSummaryLines turns a report into
 * two lines, using SectorRanges to shorten runs of consecutive sectors.
 */
#include "transfer/rescue.h"

#include <algorithm>
#include <cstdint>
#include <span>
#include <string_view>

#include "transfer/mapfile.h"

namespace vornak {
namespace {

constexpr std::string_view kReadOnLaterPass = "Read on a later pass: ";
constexpr std::string_view kStillUnread = "Still unread: ";
constexpr std::string_view kNoSectors = "none";

}  // namespace

MappedSave SaveDiskImageWithMap(drives::Drive& drive, SaveOptions options,
                                const std::optional<std::string>& mapFileName, TransferObserver& observer,
                                StopFlag& stop, files::FileSystem& fs) {
  // Overrides the caller's keepOnStop: a stopped save keeps its partial image only when a map will
  // record which sectors are missing.
  options.keepOnStop = mapFileName.has_value();
  MappedSave saved{SaveDiskImage(drive, options, observer, stop, fs), Ok()};
  // The map status stays Ok when no map was asked for or no image was written.
  if (!mapFileName || !saved.report.imageWritten) return saved;
  const TransferReport& report = saved.report;
  // A resumed save whose sectors were all Read runs no pass, so passes is 0; the map still records
  // one.
  const std::string text = FormatMapFile(report.states, std::max(report.passes, 1), report.sha256);
  saved.map = files::ReplaceFile(
      *mapFileName,
      [&](files::WritableFile& file) {
        return file.Write({reinterpret_cast<const uint8_t*>(text.data()), text.size()});
      },
      fs);
  return saved;
}

std::string KeptOnStopText(const std::string& image, const std::string& map) {
  return "the sectors read so far are in " + image + "; " + map + " marks the rest unread";
}

std::string MapNotWrittenText(const Status& map, const std::string& image) {
  return map.message() + " (" + image + " was written without its map)";
}

std::string SectorRanges(const std::vector<int32_t>& sectors) {
  std::string text;
  for (std::size_t first = 0; first < sectors.size();) {
    std::size_t last = first;
    while (last + 1 < sectors.size() && sectors[last + 1] == sectors[last] + 1) ++last;
    const auto add = [&text](int32_t sector) { text += (text.empty() ? "" : ", ") + std::to_string(sector); };
    // Only runs of three or more become a range, so 3-4 prints as "3, 4".
    if (last - first >= 2) {
      add(sectors[first]);
      text += "-" + std::to_string(sectors[last]);
    } else {
      for (std::size_t i = first; i <= last; ++i) add(sectors[i]);
    }
    first = last + 1;
  }
  return text;
}

std::vector<std::string> RescueSummaryLines(const TransferReport& report) {
  // The recovered sectors arrive in the order they were read, so they are sorted for the list.
  std::vector<int32_t> late = report.recovered;
  std::sort(late.begin(), late.end());
  std::vector<int32_t> unread;
  for (std::size_t sector = 0; sector < report.states.size(); ++sector) {
    // Untried sectors count as unread here, as well as Bad ones.
    if (report.states[sector] != SectorState::Read) unread.push_back(static_cast<int32_t>(sector));
  }
  const auto line = [](std::string_view start, const std::vector<int32_t>& sectors) {
    return std::string(start) + (sectors.empty() ? std::string(kNoSectors) : SectorRanges(sectors)) + ".";
  };
  return {line(kReadOnLaterPass, late), line(kStillUnread, unread)};
}

}  // namespace vornak

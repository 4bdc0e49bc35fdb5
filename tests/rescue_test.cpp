// A save that keeps its map beside the image, and the words a rescue ends with.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "image/checksums.h"
#include "image/image_format.h"
#include "tests/support/faulty_files.h"
#include "tests/support/processes.h"
#include "tests/support/transfer.h"
#include "transfer/mapfile.h"
#include "transfer/rescue.h"

namespace vornak {
namespace {

TEST(RescueSummary, ListsSectorsWithRunsOfThreeOrMoreAsRanges) {
  const struct {
    std::vector<int32_t> sectors;
    std::string text;
  } cases[] = {
      {{}, ""},
      {{7}, "7"},
      {{17, 18}, "17, 18"},
      {{19, 20, 21}, "19-21"},
      {{0, 2, 3, 4, 9, 10, 12, 13, 14, 15}, "0, 2-4, 9, 10, 12-15"},
  };
  for (const auto& c : cases) EXPECT_EQ(SectorRanges(c.sectors), c.text);

  TransferReport report;
  report.states = {SectorState::Read, SectorState::Bad, SectorState::Untried, SectorState::Read};
  report.recovered = {3, 0};
  EXPECT_EQ(RescueSummaryLines(report), (std::vector<std::string>{"Read on a later pass: 0, 3.", "Still unread: 1, 2."}));
  report.states.assign(4, SectorState::Read);
  report.recovered.clear();
  EXPECT_EQ(RescueSummaryLines(report), (std::vector<std::string>{"Read on a later pass: none.", "Still unread: none."}));
}

// A map that cannot be written after its image leaves the image written and
// names the map; no scratch file is left beside them.
TEST(SaveWithMap, AMapThatCannotBeWrittenIsReportedAndTheImageStands) {
  test::FaultyDrives disks(368640);
  const std::string image = disks.dir.File("disk.vnk"), map = disks.dir.File("disk.map");
  SaveOptions options;
  options.header = kDiskFormats[3].Header();
  options.fileName = image;
  test::FaultyFileSystem files(files::RealFileSystem());
  test::RecordingObserver observer;
  StopFlag stop;

  // Where the map is renamed into place, in a save that fails nothing.
  files.FailAt(0);
  ASSERT_TRUE(SaveDiskImageWithMap(disks.Drive(drives::DriveLetter::A), options, map, observer, stop, files).map);
  const auto& calls = files.calls();
  const auto rename = std::find_if(calls.begin(), calls.end(), [&](const test::FaultyFileSystem::Call& call) {
    return call.operation == "rename" && call.path == map;
  });
  ASSERT_NE(rename, calls.end());
  std::filesystem::remove(image);
  std::filesystem::remove(map);

  files.FailAt(static_cast<int>(rename - calls.begin()) + 1);
  const MappedSave saved =
      SaveDiskImageWithMap(disks.Drive(drives::DriveLetter::A), options, map, observer, stop, files);
  EXPECT_TRUE(saved.report.imageWritten);
  ASSERT_FALSE(saved.map);
  EXPECT_NE(saved.map.message().find(map), std::string::npos) << saved.map.message();
  EXPECT_EQ(MapNotWrittenText(saved.map, image), saved.map.message() + " (" + image + " was written without its map)");
  Result<Image> written = ReadImageFile(image);
  ASSERT_TRUE(written) << written.message();
  EXPECT_EQ(Sha256Of(written->sectors.bytes()), saved.report.sha256);
  EXPECT_FALSE(std::filesystem::exists(map));
  EXPECT_EQ(test::FolderEntries(disks.dir.path()), (std::vector<std::string>{"a.img", "disk.vnk"}));
}

}  // namespace
}  // namespace vornak

// The tree of every file and folder of a disk, against vnk ls -R --deleted
// on disks that mkfs.fat and mtools made, and on hostile disks that must end
// in a message, never in a loop.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "disk/file_tree.h"
#include "disk/whole_disk.h"
#include "fat/fat_volume.h"
#include "tests/support/fixtures.h"

namespace vornak {
namespace {

using test::Bytes;

// The tree of the disk in the image file `image`; none, after a failure,
// when it cannot be read.
disk::FileTree TreeOf(const std::string& image, bool withDeleted, std::stop_token stop = {}) {
  Result<ByteBuffer> disk = disk::ReadImageDisk(image);
  EXPECT_TRUE(disk) << disk.message();
  if (!disk) return {};
  Result<fat::FatVolume> volume = fat::FatVolume::Open(disk->bytes());
  EXPECT_TRUE(volume) << volume.message();
  if (!volume) return {};
  return disk::ReadFileTree(*volume, withDeleted, std::move(stop));
}

TEST(FileTreeTest, HoldsWhatLsListsAndKnowsWhichDeletedFilesComeBack) {
  if (test::ToolPath("mmd").empty()) GTEST_SKIP() << "mtools is not installed";
  for (int kb : {360, 1440, 2880}) {
    SCOPED_TRACE(kb);
    test::TempDir dir;
    const std::string image = dir.File("disk.img");
    test::MakeRichDisk(image, kb);
    const disk::FileTree tree = TreeOf(image, true);

    EXPECT_EQ(tree.label, "FILES");
    EXPECT_TRUE(tree.problems.empty()) << tree.problems.front();
    EXPECT_FALSE(tree.stopped);
    std::set<std::string> entries;
    for (const disk::FileNode& node : tree.nodes) {
      entries.insert(node.path + "|" + std::to_string(node.entry.IsFolder() ? 0 : node.entry.size) + "|" +
                     (node.entry.deleted ? "deleted" : ""));
      // Each node lies in the folder that lists it.
      const std::vector<int>& siblings = node.parent < 0 ? tree.roots : tree.nodes[node.parent].children;
      EXPECT_NE(std::find(siblings.begin(), siblings.end(), &node - tree.nodes.data()), siblings.end()) << node.path;
    }
    EXPECT_EQ(entries, test::ListedEntries(image));

    // Every file reads whole, and DELME.BIN's clusters are still free.
    for (const disk::FileNode& node : tree.nodes) {
      if (!node.entry.deleted) {
        EXPECT_TRUE(node.problem.empty()) << node.path << ": " << node.problem;
      }
    }
    const auto deleted = std::find_if(tree.nodes.begin(), tree.nodes.end(),
                                      [](const disk::FileNode& node) { return node.entry.shortName == "?ELME.BIN"; });
    ASSERT_NE(deleted, tree.nodes.end());
    EXPECT_TRUE(deleted->recoverable);
  }
}

// A deleted file whose clusters a later file took cannot come back, and says
// why; without deleted entries the tree has none.
TEST(FileTreeTest, ADeletedFileWhoseClustersWereTakenIsLost) {
  if (test::ToolPath("mmd").empty()) GTEST_SKIP() << "mtools is not installed";
  test::TempDir dir;
  const std::string image = dir.File("disk.img");
  test::MakeDiskWithALostFile(image);

  const disk::FileTree tree = TreeOf(image, true);
  const auto gone = std::find_if(tree.nodes.begin(), tree.nodes.end(),
                                 [](const disk::FileNode& node) { return node.entry.shortName == "?ONE.BIN"; });
  ASSERT_NE(gone, tree.nodes.end());
  EXPECT_FALSE(gone->recoverable);
  EXPECT_FALSE(gone->problem.empty());
  EXPECT_TRUE(tree.problems.empty()) << "a lost deleted file is no damage: " << tree.problems.front();

  const disk::FileTree shown = TreeOf(image, false);
  EXPECT_EQ(shown.nodes.size(), 2u);  // DOCS and TAKER.BIN
}

// A folder that holds itself: the walk ends, and names the damage.
TEST(FileTreeTest, HostileDiskEndsWithItsDamageNamed) {
  if (test::ToolPath("mmd").empty()) GTEST_SKIP() << "mtools is not installed";
  test::TempDir dir;
  const std::string image = dir.File("disk.img");
  test::MakeFatDisk(image, 1440);
  test::Mtools("mmd", {"-i", image, "::LOOP"});
  test::PutFile(image, "::LOOP/F.BIN", test::RandomBytes(2000, 1));
  Bytes bytes = test::ReadBytes(image);
  // The root directory of a 1.44 MB disk begins at sector 19; LOOP is its
  // first entry. Its first cluster points back at itself in the FAT, and its
  // first entry (F.BIN) is made a folder that starts at LOOP's cluster.
  const std::size_t root = 19 * 512;
  const uint16_t loop = static_cast<uint16_t>(bytes[root + 26] | bytes[root + 27] << 8);
  const std::size_t loopData = (33 + (loop - 2)) * 512;
  ASSERT_EQ(std::string(bytes.begin() + static_cast<long>(loopData) + 64,
                        bytes.begin() + static_cast<long>(loopData) + 69), "F    ");
  bytes[loopData + 64 + 11] = 0x10;  // F.BIN a folder...
  bytes[loopData + 64 + 26] = static_cast<uint8_t>(loop);  // ...at LOOP itself
  bytes[loopData + 64 + 27] = static_cast<uint8_t>(loop >> 8);
  Result<fat::FatVolume> volume = fat::FatVolume::Open(bytes);
  ASSERT_TRUE(volume) << volume.message();
  const disk::FileTree tree = disk::ReadFileTree(*volume, true);
  EXPECT_LT(tree.nodes.size(), 10u);
  EXPECT_FALSE(tree.problems.empty());
}

TEST(FileTreeTest, StopEndsTheWalk) {
  if (test::ToolPath("mmd").empty()) GTEST_SKIP() << "mtools is not installed";
  test::TempDir dir;
  const std::string image = dir.File("disk.img");
  test::MakeRichDisk(image, 1440);
  std::stop_source stop;
  stop.request_stop();
  const disk::FileTree tree = TreeOf(image, true, stop.get_token());
  EXPECT_TRUE(tree.stopped);
  EXPECT_TRUE(tree.nodes.empty());
}

}  // namespace
}  // namespace vornak

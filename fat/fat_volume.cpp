/*
 * Reads a FAT12 file system held in memory. Open parses the boot sector and picks a FAT copy;
 * ReadFolder and ReadFile then follow cluster chains to collect directory entries and file bytes.
 * Chain and the deleted-file path both set `claimed_`, which persists across calls, so a cluster
 * given to one file or folder is refused to every later read until ForgetClaims clears it.
 * MarkUnreadable records sectors that hold zeros in place of disk data, and each read reports when
 * its sectors include one. Reads return problems as text alongside partial contents; only Open
 * fails outright.
 */
#include "fat/fat_volume.h"

#include <algorithm>

#include "core/bytes.h"
#include "core/codepage.h"

namespace vornak::fat {
using core::Cp850ToUtf8;

namespace {

// Offsets use this fixed size rather than bytesPerSector, since the parameter block is accepted
// only for 512-byte sectors.
constexpr std::size_t kSector = 512;
constexpr std::size_t kExtendedSignature = 38;
constexpr std::size_t kBootLabel = 43;

// FAT12 entry values.
constexpr uint16_t kFreeCluster = 0x000;
// FF0 to FF6 are reserved, FF7 marks a bad cluster, and FF8 upward ends a chain.
constexpr uint16_t kFirstReserved = 0xFF0;
constexpr uint16_t kBadCluster = 0xFF7;
constexpr uint16_t kFirstEndOfChain = 0xFF8;

std::string ClusterText(uint32_t cluster) { return "cluster " + std::to_string(cluster); }

// Drops trailing blanks and zero bytes, so an all-blank field gives an empty name.
std::string TrimmedLabel(std::span<const uint8_t> field) {
  std::size_t end = field.size();
  while (end > 0 && (field[end - 1] == ' ' || field[end - 1] == 0)) --end;
  return Cp850ToUtf8(std::string(reinterpret_cast<const char*>(field.data()), end));
}

}  // namespace

FatVolume::FatVolume(std::span<const uint8_t> disk, BiosParameterBlock bpb) : disk_(disk), bpb_(bpb) {
  // Data clusters are numbered from 2, so this is one past the highest valid number. For a 1440 KB
  // layout: root at 1+2*9=19, 14 root sectors, data from sector 33, (2880-33)/1 = 2847 clusters,
  // limit 2849.
  clusterLimit_ = bpb_.DataClusters() + 2;
  claimed_.assign(clusterLimit_, false);
}

Result<FatVolume> FatVolume::Open(std::span<const uint8_t> disk) {
  std::optional<BiosParameterBlock> bpb = ParseBiosParameterBlock(disk);
  if (!bpb) return Failure{"the boot sector describes no FAT12 file system"};
  FatVolume volume(disk, *bpb);
  const std::size_t fatBytes = std::size_t{bpb->sectorsPerFat} * kSector;
  // The first copy whose first entry carries the media byte; else the first
  // that lies on the disk at all.
  int fallback = -1;
  for (int copy = 0; copy < bpb->fatCount; ++copy) {
    const std::size_t at = (bpb->reservedSectors + std::size_t(copy) * bpb->sectorsPerFat) * kSector;
    // Later copies lie further on, so the first copy past the end ends the search.
    if (at + fatBytes > disk.size()) break;
    std::span<const uint8_t> fat = disk.subspan(at, fatBytes);
    if (fallback < 0) fallback = copy;
    // A sound FAT starts with the media byte, then FF FF, which fill entries 0 and 1.
    if (fat[0] == bpb->media && fat[1] == 0xFF && fat[2] == 0xFF) {
      volume.fat_ = fat;
      volume.fatInUse_ = copy;
      if (copy != 0) volume.fatProblem_ = "the first FAT is damaged; copy " + std::to_string(copy + 1) + " is read";
      return volume;
    }
  }
  if (fallback < 0) return Failure{"the FAT lies beyond the end of the disk"};
  const std::size_t at = (bpb->reservedSectors + std::size_t(fallback) * bpb->sectorsPerFat) * kSector;
  volume.fat_ = disk.subspan(at, fatBytes);
  volume.fatInUse_ = fallback;
  volume.fatProblem_ = "no FAT copy begins with the media byte; copy " + std::to_string(fallback + 1) + " is read";
  return volume;
}

std::string FatVolume::Label() const {
  // A label entry in the root directory wins over the boot sector's field. That field is read only
  // when byte 38 holds the extended signature 29, and "NO NAME" counts as no label.
  std::span<const uint8_t> label = WalkDirectory(RootDirectoryBytes(bpb_, disk_), WalkRules{}).label;
  if (!label.empty()) return TrimmedLabel(label.first(11));
  if (disk_[kExtendedSignature] == 0x29) {
    std::string label = TrimmedLabel(disk_.subspan(kBootLabel, 11));
    if (label != "NO NAME") return label;
  }
  return "";
}

void FatVolume::ForgetClaims() { std::fill(claimed_.begin(), claimed_.end(), false); }

void FatVolume::MarkUnreadable(std::vector<uint32_t> sectors) {
  std::sort(sectors.begin(), sectors.end());
  // Sorted so that UnreadableIn can use a binary search.
  unreadable_ = std::move(sectors);
}

std::string FatVolume::UnreadableIn(uint32_t first, uint32_t count) const {
  auto found = std::lower_bound(unreadable_.begin(), unreadable_.end(), first);
  // lower_bound gives the smallest unreadable sector at or after `first`; the unsigned difference
  // tests whether it falls inside the range. With {40}, first 33 and count 14, 40-33=7 < 14, so it
  // is reported.
  if (found == unreadable_.end() || *found - first >= count) return "";
  return "its sector " + std::to_string(*found) + " could not be read from the disk; zeros stand in for it";
}

std::string FatVolume::UnreadableIn(std::span<const uint16_t> clusters) const {
  for (uint16_t cluster : clusters) {
    // Cluster n begins (n-2) clusters after the first data sector.
    const uint32_t first = bpb_.FirstDataSector() + uint32_t{cluster - 2u} * bpb_.sectorsPerCluster;
    if (std::string problem = UnreadableIn(first, bpb_.sectorsPerCluster); !problem.empty()) return problem;
  }
  return "";
}

uint16_t FatVolume::Next(uint16_t cluster) const {
  // Entries are 12 bits, two packed into three bytes. Cluster 3 reads bytes 4-5 and, being odd,
  // takes the high 12 bits; cluster 2 reads bytes 3-4 and takes the low 12.
  const std::size_t at = std::size_t{cluster} * 3 / 2;
  const uint16_t pair = ReadLe16(fat_, at);
  return (cluster & 1) ? static_cast<uint16_t>(pair >> 4) : static_cast<uint16_t>(pair & 0x0FFF);
}

std::span<const uint8_t> FatVolume::Cluster(uint16_t cluster) const {
  const std::size_t bytes = std::size_t{bpb_.sectorsPerCluster} * kSector;
  const std::size_t at =
      (std::size_t{bpb_.FirstDataSector()} + std::size_t{cluster - 2u} * bpb_.sectorsPerCluster) * kSector;
  // An empty span is how callers learn that a cluster lies past the disk's end.
  if (at + bytes > disk_.size()) return {};
  return disk_.subspan(at, bytes);
}

std::vector<uint16_t> FatVolume::Chain(uint16_t first, uint32_t maxClusters, std::string& problem) {
  std::vector<uint16_t> clusters;
  // `seen` catches a loop within this one chain, while `claimed_` catches clusters shared with
  // earlier reads. On a problem, the clusters gathered so far are still returned.
  std::vector<bool> seen(clusterLimit_, false);
  uint16_t cluster = first;
  while (clusters.size() < maxClusters) {
    if (cluster < 2 || cluster >= clusterLimit_) {
      problem = "its cluster chain leads to " + ClusterText(cluster) + ", which is not a data cluster of the disk";
      break;
    }
    if (seen[cluster]) {
      problem = "its cluster chain loops back to " + ClusterText(cluster);
      break;
    }
    if (claimed_[cluster]) {
      problem = "its " + ClusterText(cluster) + " belongs to another file or folder already read";
      break;
    }
    if (Cluster(cluster).empty()) {
      problem = "its " + ClusterText(cluster) + " lies past the end of the disk";
      break;
    }
    seen[cluster] = true;
    claimed_[cluster] = true;
    clusters.push_back(cluster);
    // Stopping here leaves the FAT entry of the last wanted cluster unread, so a file need not end
    // exactly at an end mark.
    if (clusters.size() == maxClusters) break;
    const uint16_t next = Next(cluster);
    if (next >= kFirstEndOfChain) break;
    if (next == kFreeCluster) {
      problem = "its cluster chain breaks off after " + ClusterText(cluster) + ", whose successor is marked free";
      break;
    }
    if (next == kBadCluster) {
      problem = "its cluster chain runs into a cluster marked bad after " + ClusterText(cluster);
      break;
    }
    // Only FF0 to FF6 reach here, since FF7 and FF8 upward were tested above.
    if (next >= kFirstReserved) {
      problem = "its cluster chain runs into a reserved value after " + ClusterText(cluster);
      break;
    }
    cluster = next;
  }
  return clusters;
}

FolderContents FatVolume::ReadFolder(const FatEntry* folder, bool withDeleted) {
  FolderContents contents;
  std::vector<uint8_t> bytes;
  if (folder == nullptr) {
    // The root folder lies in its fixed area, not on a chain. A short disk is reported, but the
    // bytes it does hold are still walked.
    if (disk_.size() < RootDirectoryEnd(bpb_)) contents.problems.push_back("the root folder runs past the end of the disk");
    std::span<const uint8_t> root = RootDirectoryBytes(bpb_, disk_);
    bytes.assign(root.begin(), root.end());
    if (std::string unreadable = UnreadableIn(bpb_.RootDirectorySector(), bpb_.RootDirectorySectors());
        !unreadable.empty()) {
      contents.problems.push_back(unreadable);
    }
  } else if (folder->firstCluster >= 2 && folder->firstCluster < clusterLimit_ && claimed_[folder->firstCluster]) {
    contents.problems.push_back("it is a folder already read (" + ClusterText(folder->firstCluster) +
                                "), so it is not read again");
    return contents;
  } else {
    std::string problem;
    // No chain can be longer than clusterLimit_ without repeating a cluster, so this bounds the
    // read without a size.
    const std::vector<uint16_t> clusters = Chain(folder->firstCluster, clusterLimit_, problem);
    for (uint16_t cluster : clusters) {
      std::span<const uint8_t> data = Cluster(cluster);
      bytes.insert(bytes.end(), data.begin(), data.end());
    }
    if (!problem.empty()) contents.problems.push_back(problem);
    if (std::string unreadable = UnreadableIn(clusters); !unreadable.empty()) contents.problems.push_back(unreadable);
  }

  // The other walk rules keep their defaults: checked long names, trimmed short names, and "." and
  // ".." left out.
  WalkRules rules;
  rules.withDeleted = withDeleted;
  for (WalkedEntry& walked : WalkDirectory(bytes, rules).entries) {
    std::span<const uint8_t> entry = walked.bytes;
    FatEntry found;
    found.deleted = walked.deleted;
    found.shortName = std::move(walked.shortName);
    found.name = std::move(walked.name);
    found.attributes = entry[kAttributeByte];
    found.time = ReadLe16(entry, kTimeOffset);
    found.date = ReadLe16(entry, kDateOffset);
    found.createTenths = entry[kCreateTenths];
    found.createTime = ReadLe16(entry, kCreateTime);
    found.createDate = ReadLe16(entry, kCreateDate);
    found.accessDate = ReadLe16(entry, kAccessDate);
    found.firstCluster = ReadLe16(entry, kFirstCluster);
    found.size = ReadLe32(entry, kSizeOffset);
    contents.entries.push_back(std::move(found));
  }
  return contents;
}

FileContents FatVolume::ReadFile(const FatEntry& file) {
  FileContents contents;
  const std::size_t clusterBytes = std::size_t{bpb_.sectorsPerCluster} * kSector;
  // Rounds up: 1000 bytes in 512-byte clusters needs 2.
  const uint64_t needed = (uint64_t{file.size} + clusterBytes - 1) / clusterBytes;
  // An empty file returns before any cluster is claimed.
  if (file.size == 0) return contents;
  // Capped so that a huge recorded size cannot ask for more clusters than the disk has.
  const uint32_t wanted = static_cast<uint32_t>(std::min<uint64_t>(needed, clusterLimit_));
  std::vector<uint16_t> clusters;
  std::string problem;
  if (file.firstCluster == 0) {
    problem = "it has no clusters for its " + std::to_string(file.size) + " bytes";
  } else if (!file.deleted) {
    clusters = Chain(file.firstCluster, wanted, problem);
  } else {
    // A deleted file lost its chain: it is taken to lie on consecutive
    // clusters, each of them still free and read by no one else.
    for (uint32_t k = 0; k < wanted; ++k) {
      const uint32_t cluster = uint32_t{file.firstCluster} + k;
      if (cluster >= clusterLimit_ || Cluster(static_cast<uint16_t>(cluster)).empty()) {
        problem = "its " + ClusterText(cluster) + " is not a data cluster of the disk";
        break;
      }
      // A nonzero FAT entry, or a claim by another read, means the cluster was reused after the
      // deletion.
      if (Next(static_cast<uint16_t>(cluster)) != kFreeCluster || claimed_[cluster]) {
        problem = "its " + ClusterText(cluster) + " is in use again";
        break;
      }
      claimed_[cluster] = true;
      clusters.push_back(static_cast<uint16_t>(cluster));
    }
  }
  for (uint16_t cluster : clusters) {
    std::span<const uint8_t> data = Cluster(cluster);
    // The last cluster is cut to the bytes the file still lacks.
    const std::size_t take = std::min<std::size_t>(data.size(), file.size - contents.bytes.size());
    contents.bytes.insert(contents.bytes.end(), data.begin(), data.begin() + static_cast<std::ptrdiff_t>(take));
  }
  if (contents.bytes.size() < file.size) {
    // With no problem recorded, the chain reached an end mark before the file's size was read.
    if (problem.empty()) problem = "its cluster chain ends early";
    contents.problem = problem + ": " + std::to_string(contents.bytes.size()) + " of its " +
                       std::to_string(file.size) + " bytes read";
  }
  if (std::string unreadable = UnreadableIn(clusters); !unreadable.empty()) {
    // Joins an unreadable-sector note to any earlier problem with "; ".
    contents.problem += (contents.problem.empty() ? "" : "; ") + unreadable;
  }
  return contents;
}

}  // namespace vornak::fat

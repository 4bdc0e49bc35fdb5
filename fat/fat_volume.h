#pragma once

// Reading the files of a FAT12 floppy from its sectors in memory: the volume
// label, folders at any depth, each entry's names, size, date and
// attributes, and the bytes of files, deleted ones included where their
// clusters are still free. The same bytes come from an image file or from a
// drive. Every disk is taken as hostile: a cluster chain that loops, leaves
// the disk, reaches a reserved or free cluster or a cluster that another file
// already holds ends there with a message; a folder is listed once however
// often it is reached; nothing is read outside the given bytes, and the work
// is bounded by the size of the disk.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "fat/fat12.h"
#include "core/status.h"

namespace vornak::fat {

struct FatEntry {
  std::string name;       // UTF-8: the long name where a sound one belongs to the entry, else NAME.EXT;
                          // a deleted entry's short name with '?' for its lost first letter
  std::string shortName;  // NAME.EXT as stored (the same '?' when deleted)
  uint8_t attributes = 0;
  uint32_t size = 0;
  uint16_t firstCluster = 0;
  uint16_t date = 0;  // of the last modification, as DOS stores them
  uint16_t time = 0;
  // Creation and last access, where the disk holds them (0 where it does not).
  uint16_t createDate = 0;
  uint16_t createTime = 0;
  uint8_t createTenths = 0;  // hundredths of a second past createTime
  uint16_t accessDate = 0;
  bool deleted = false;

  bool IsFolder() const { return (attributes & kFatDirectory) != 0; }
};

// What a read gives: the bytes, as far as they go, and every problem met,
// each a complete sentence naming what is damaged.
struct FolderContents {
  std::vector<FatEntry> entries;  // in directory order, "." and ".." left out
  std::vector<std::string> problems;
};
struct FileContents {
  std::vector<uint8_t> bytes;
  std::string problem;  // empty when the file read whole
};

class FatVolume {
 public:
  // The file system on `disk` (all its sectors); fails when the boot sector
  // describes no FAT12 file system these bytes hold. `disk` must outlive it.
  static Result<FatVolume> Open(std::span<const uint8_t> disk);

  const BiosParameterBlock& Parameters() const { return bpb_; }
  // The label of the root directory's label entry, else the boot sector's;
  // empty when neither has one (or it is "NO NAME").
  std::string Label() const;
  // Which FAT copy is read (0 the first) and, when it is not the first, why.
  int FatInUse() const { return fatInUse_; }
  const std::string& FatProblem() const { return fatProblem_; }

  // The entries of the root folder (`folder` nullptr) or of a subfolder.
  // With `withDeleted`, deleted entries too. Claims the folder's clusters.
  FolderContents ReadFolder(const FatEntry* folder, bool withDeleted);
  // The bytes of a file, up to its size, as far as its chain goes; claims
  // its clusters. A deleted file is read from its first cluster onwards over
  // consecutive clusters, as long as they are free and not claimed.
  FileContents ReadFile(const FatEntry& file);

  // Forgets every claim (a fresh walk).
  void ForgetClaims();

  // Sectors the disk's bytes stand in for with zeros, because the drive
  // could not read them: a file or folder that lies on one says so in its
  // problem.
  void MarkUnreadable(std::vector<uint32_t> sectors);

 private:
  FatVolume(std::span<const uint8_t> disk, BiosParameterBlock bpb);

  uint16_t Next(uint16_t cluster) const;
  uint32_t ClusterLimit() const { return clusterLimit_; }  // one past the last usable cluster
  std::span<const uint8_t> Cluster(uint16_t cluster) const;
  // The clusters of the chain that starts at `first`, up to `maxClusters`,
  // and why it stopped early; the clusters are claimed.
  std::vector<uint16_t> Chain(uint16_t first, uint32_t maxClusters, std::string& problem);
  // The first sector in [first, first + count) that could not be read, as a
  // problem; empty when there is none.
  std::string UnreadableIn(uint32_t first, uint32_t count) const;
  std::string UnreadableIn(std::span<const uint16_t> clusters) const;

  std::span<const uint8_t> disk_;
  BiosParameterBlock bpb_;
  std::span<const uint8_t> fat_;
  int fatInUse_ = 0;
  std::string fatProblem_;
  uint32_t clusterLimit_ = 2;
  std::vector<bool> claimed_;
  std::vector<uint32_t> unreadable_;  // sorted
};

}  // namespace vornak::fat

#pragma once

// Every file and folder of a FAT12 disk at once, as a tree in memory, for a
// view that shows the whole disk: each entry with where it lies, whether it
// reads whole (and if not, why), and for a deleted file whether its clusters
// are still there to bring it back. The walk is bounded as every walk of a
// disk is: a folder is read once, and no deeper than kDeepestFolder folders
// or kLongestPath bytes of path.

#include <climits>
#include <cstddef>
#include <stop_token>
#include <string>
#include <vector>

#include "fat/fat_volume.h"

namespace vornak::disk {

// How deep a walk goes: a folder whose path on the disk would be longer than
// a path the system takes, or that lies deeper than this many folders, is
// not entered.
inline constexpr std::size_t kLongestPath = PATH_MAX - 1;
inline constexpr int kDeepestFolder = 255;

// Whether the folder at `path` on the disk, `depth` folders below the root,
// may be entered.
inline bool MayEnter(const std::string& path, int depth) {
  return path.size() <= kLongestPath && depth <= kDeepestFolder;
}

// Why a folder that MayEnter refuses is not read.
std::string TooDeep();

// `path` joined with the entry `name` beneath it ("/" or "" is the root).
std::string JoinedPath(const std::string& folder, const std::string& name);

// An entry of the tree.
struct FileNode {
  fat::FatEntry entry;
  std::string path;           // on the disk, from the root: "DOCS/REPORT.TXT"
  int parent = -1;            // index of the folder it lies in; -1 in the root
  std::vector<int> children;  // of a folder, in directory order
  // Why it does not read whole (a file), or why what it holds cannot all be
  // listed (a folder); empty when it reads whole. For a deleted file, why it
  // cannot be brought back.
  std::string problem;
  // A deleted file whose clusters are still free, so that it reads back.
  bool recoverable = false;
};

struct FileTree {
  std::string label;               // the volume label, "" when there is none
  std::vector<FileNode> nodes;     // every entry, a folder before what it holds
  std::vector<int> roots;          // the entries of the root folder
  std::vector<std::string> problems;  // what is damaged, each naming where
  bool stopped = false;            // the walk was stopped before its end
};

// Walks every folder of `volume`, reading each file once to find whether it
// reads whole (files still there before the deleted ones of their folder, as
// extraction takes them, for a deleted file's clusters are free for them).
// With `withDeleted` deleted entries are in the tree too, deleted folders
// not entered. `stop` ends the walk early, marking the tree `stopped`.
FileTree ReadFileTree(fat::FatVolume& volume, bool withDeleted, std::stop_token stop = {});

}  // namespace vornak::disk

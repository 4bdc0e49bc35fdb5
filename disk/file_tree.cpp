/*
 * Builds a FileTree by a depth-first walk from the root. Folder reads one folder, appends all of
 * its entries as nodes and records their indices as children (or roots), and only then calls Entry
 * on each. Entry recurses into a live folder or reads a file to record its problem and, for a
 * deleted file, whether it is recoverable. Since a folder's entries are appended before any of
 * them is entered, each parent index is smaller than its children's. The stop token is checked
 * before each folder and entry, and a stopped walk returns the partial tree.
 */
#include "disk/file_tree.h"

#include <utility>

namespace vornak::disk {

using fat::FatEntry;

std::string JoinedPath(const std::string& folder, const std::string& name) {
  // For example, ("/", "DOCS") gives "DOCS" and ("DOCS", "A.TXT") gives "DOCS/A.TXT", so root
  // entries carry no leading slash.
  return folder.empty() || folder == "/" ? name : folder + "/" + name;
}

std::string TooDeep() {
  return "not read, as it lies deeper than " + std::to_string(kDeepestFolder) + " folders or " +
         std::to_string(kLongestPath) + " bytes of path";
}

namespace {

class TreeWalk {
 public:
  TreeWalk(fat::FatVolume& volume, bool withDeleted, std::stop_token stop)
      : volume_(volume), withDeleted_(withDeleted), stop_(std::move(stop)) {}

  FileTree Walk() {
    tree_.label = volume_.Label();
    if (!volume_.FatProblem().empty()) tree_.problems.push_back(volume_.FatProblem());
    // The root is parent -1 at path "/" and depth 0.
    Folder(-1, "/", 0);
    volume_.ForgetClaims();
    return std::move(tree_);
  }

 private:
  // Adds the entries of the folder `parent` (-1: the root) at `path`, which
  // lies `depth` folders below the root.
  void Folder(int parent, const std::string& path, int depth) {
    if (Stopped()) return;
    // A copy: the folder's node moves as nodes are added.
    const FatEntry* folder = nullptr;
    FatEntry folderEntry;
    if (parent >= 0) {
      folderEntry = tree_.nodes[std::size_t(parent)].entry;
      folder = &folderEntry;
    }
    fat::FolderContents contents = volume_.ReadFolder(folder, withDeleted_);
    for (const std::string& problem : contents.problems) tree_.problems.push_back(path + ": " + problem);
    // The node keeps only the first problem, while the tree's list gets every one prefixed with
    // the folder's path.
    if (parent >= 0 && !contents.problems.empty()) tree_.nodes[std::size_t(parent)].problem = contents.problems.front();

    std::vector<int> added;
    added.reserve(contents.entries.size());
    for (FatEntry& entry : contents.entries) {
      FileNode node;
      node.path = JoinedPath(path, entry.name);
      node.parent = parent;
      node.entry = std::move(entry);
      // The index is taken before the push, so it equals the new node's position in `nodes`.
      added.push_back(static_cast<int>(tree_.nodes.size()));
      tree_.nodes.push_back(std::move(node));
    }
    (parent >= 0 ? tree_.nodes[std::size_t(parent)].children : tree_.roots) = added;

    // What is still there first: a deleted file's clusters are free for it.
    for (int index : added) {
      if (!tree_.nodes[std::size_t(index)].entry.deleted) Entry(index, depth);
    }
    for (int index : added) {
      if (tree_.nodes[std::size_t(index)].entry.deleted) Entry(index, depth);
    }
  }

  void Entry(int index, int depth) {
    if (Stopped()) return;
    FileNode& node = tree_.nodes[std::size_t(index)];
    if (node.entry.IsFolder()) {
      if (node.entry.deleted) return;  // what a deleted folder held is not followed
      // depth + 1 is this folder's own depth: a folder in the root has depth 1, so a folder at
      // depth 256 is refused.
      if (!MayEnter(node.path, depth + 1)) {
        node.problem = TooDeep();
        tree_.problems.push_back(node.path + ": " + node.problem);
        return;
      }
      // Copied because Folder appends nodes, which can reallocate `nodes` and leave the `node`
      // reference dangling.
      const std::string path = node.path;
      Folder(index, path, depth + 1);
      return;
    }
    fat::FileContents contents = volume_.ReadFile(node.entry);
    node.problem = std::move(contents.problem);
    if (node.entry.deleted) {
      // A deleted file's problem only marks it unrecoverable; it is not counted as damage in the
      // tree's problems.
      node.recoverable = node.problem.empty();
    } else if (!node.problem.empty()) {
      tree_.problems.push_back(node.path + ": " + node.problem);
    }
  }

  bool Stopped() {
    // Once set, `stopped` stays true, so every later Folder and Entry call returns at once.
    if (stop_.stop_requested()) tree_.stopped = true;
    return tree_.stopped;
  }

  fat::FatVolume& volume_;
  bool withDeleted_;
  std::stop_token stop_;
  FileTree tree_;
};

}  // namespace

FileTree ReadFileTree(fat::FatVolume& volume, bool withDeleted, std::stop_token stop) {
  return TreeWalk(volume, withDeleted, std::move(stop)).Walk();
}

}  // namespace vornak::disk

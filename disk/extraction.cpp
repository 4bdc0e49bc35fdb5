#include "disk/extraction.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <ctime>

#include "core/unique_fd.h"

namespace vornak::disk {

using fat::FatEntry;
using files::FolderRef;

namespace {

// The name a person types matches either of an entry's names, letters in
// either case.
bool NameMatches(const FatEntry& entry, const std::string& typed) {
  auto fold = [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; };
  auto same = [&](const std::string& name) { return std::ranges::equal(name, typed, {}, fold, fold); };
  return same(entry.name) || same(entry.shortName);
}

// An entry's short name as a file is written under it: for a deleted file
// '_' for the lost first letter.
std::string ShortWrittenName(const FatEntry& entry) {
  std::string name = entry.shortName;
  if (entry.deleted && !name.empty()) name[0] = '_';
  return name;
}

// The local time an entry was last changed.
std::time_t ModifiedTime(const FatEntry& entry) {
  return fat::LocalMoment(fat::DecodeFatDateTime(entry.date, entry.time));
}

// Whether anything lies under `name` in `folder` (a link not followed).
bool Exists(const files::OutputFolder& folder, const std::string& name) {
  struct stat status {};
  return ::fstatat(folder.Fd(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0;
}

}  // namespace

bool Found::Holds(const Found& other) const {
  return (!entry || entry->IsFolder() || names == other.names) && names.size() <= other.names.size() &&
         std::equal(names.begin(), names.end(), other.names.begin());
}

Result<Found> Resolve(fat::FatVolume& volume, const std::string& typed, bool withDeleted) {
  Found found;
  std::string part;
  std::vector<std::string> parts;
  for (char c : typed + "/") {
    if (c == '/' || c == '\\') {
      if (!part.empty()) parts.push_back(part);
      part.clear();
    } else {
      part += c;
    }
  }
  for (const std::string& name : parts) {
    if (found.entry && !found.entry->IsFolder()) return Failure{"\"" + found.path + "\" is not a folder"};
    fat::FolderContents folder = volume.ReadFolder(found.entry ? &*found.entry : nullptr, withDeleted);
    const FatEntry* match = nullptr;
    for (const FatEntry& entry : folder.entries) {
      if (NameMatches(entry, name)) {
        match = &entry;
        break;
      }
    }
    if (match == nullptr) return Failure{"no file or folder \"" + JoinedPath(found.path, name) + "\" on the disk"};
    found.entry = *match;
    found.path = JoinedPath(found.path, match->name);
    found.names.push_back(match->name);
  }
  volume.ForgetClaims();
  if (found.path.empty()) found.path = "/";
  return found;
}

Found TargetOf(const FileTree& tree, int node) {
  Found found;
  const FileNode& target = tree.nodes.at(std::size_t(node));
  found.entry = target.entry;
  found.path = target.path;
  // Parents come before what they hold, so the climb ends.
  for (int at = node; at >= 0; at = tree.nodes[std::size_t(at)].parent) {
    found.names.insert(found.names.begin(), tree.nodes[std::size_t(at)].entry.name);
  }
  return found;
}

std::vector<Found> TakenOnce(const std::vector<Found>& named) {
  std::vector<Found> targets;
  for (std::size_t i = 0; i < named.size(); ++i) {
    bool covered = false;
    for (std::size_t j = 0; j < named.size() && !covered; ++j) {
      // Of two that name each other (the same entry twice), the first stays.
      covered = j != i && named[j].Holds(named[i]) && (j < i || !named[i].Holds(named[j]));
    }
    if (!covered) targets.push_back(named[i]);
  }
  return targets;
}

std::string SafeName(const std::string& name) {
  std::string safe;
  for (char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    safe += (byte < 0x20 || byte == 0x7F || c == '/') ? '_' : c;
  }
  if (safe.empty() || safe == "." || safe == "..") safe = std::string(std::max<std::size_t>(safe.size(), 1), '_');
  return safe;
}

std::string WrittenName(const FatEntry& entry) { return entry.deleted ? ShortWrittenName(entry) : entry.name; }

void Extractor::Failure(const std::string& text) {
  if (checking_) return;
  sink_(text, true);
  failed = true;
}

void Extractor::Note(const std::string& text) {
  if (!checking_) sink_(text, false);
}

// Whether the folder at `path`, `depth` folders below the root, is to be
// entered; if not, says where the walk is cut.
bool Extractor::Enters(const std::string& path, int depth) {
  if (MayEnter(path, depth)) return true;
  Failure(path + ": " + TooDeep());
  return false;
}

// The local name for `entry` in a folder where `used` are taken: its own,
// its short name where the file system cannot take the long one, made safe
// and told apart from a name already written in this folder.
std::string Extractor::LocalName(const std::string& diskPath, const FatEntry& entry, std::set<std::string>& used) {
  std::string wanted = WrittenName(entry);
  const bool tooLong = wanted.size() > writer_.NameLimit();
  if (tooLong) wanted = ShortWrittenName(entry);
  std::string local = SafeName(wanted);
  const std::string safe = local;
  for (int n = 2; used.count(local) != 0; ++n) local = safe + "~" + std::to_string(n);
  used.insert(local);
  if (tooLong) {
    Failure(diskPath + ": written as \"" + local + "\", as the name is longer than the " +
            std::to_string(writer_.NameLimit()) + " bytes this file system takes");
  } else if (local != WrittenName(entry)) {
    Note(diskPath + ": written as \"" + local + "\" (the name is not safe or is taken)");
  }
  return local;
}

void Extractor::File(const FatEntry& entry, const std::string& diskPath, const FolderRef& folder,
                     const std::string& local) {
  if (checking_) {
    if (Exists(*folder, local)) check_.existing.push_back(folder->PathOf(local));
    if (Status own = writer_.CheckNotReading(*folder, local); !own) {
      sink_(own.message(), true);
      check_.refused = true;
    }
    return;
  }
  fat::FileContents contents = volume_.ReadFile(entry);
  if (entry.deleted && !contents.problem.empty()) {
    Note(diskPath + " (deleted) cannot be recovered: " + contents.problem);
    return;
  }
  if (keepExisting && !replace && Exists(*folder, local)) {
    kept.push_back(folder->PathOf(local));
    return;
  }
  Status written = writer_.WriteFile(folder, local, contents.bytes, ModifiedTime(entry), replace);
  if (written) {
    ++filesWritten;
  } else {
    Failure(written.message());
  }
  if (!contents.problem.empty()) Failure(diskPath + " is damaged: " + contents.problem);
}

// The folder `local` in `parent`: made, or while checking only opened where
// it exists.
std::optional<FolderRef> Extractor::SubFolder(const FolderRef& parent, const std::string& local) {
  if (checking_) {
    core::UniqueFd fd(::openat(parent->Fd(), local.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.valid()) return std::nullopt;  // nothing there to write over
    return std::make_shared<files::OutputFolder>(std::move(fd), parent->PathOf(local));
  }
  Result<FolderRef> made = writer_.MakeFolder(parent, local);
  if (!made) {
    Failure(made.message());
    return std::nullopt;
  }
  return *made;
}

// Writes the file `entry` as `local` in `parent`, or makes the folder `local`
// with all that `entry` holds; `depth` folders lie above it.
void Extractor::Write(const FatEntry& entry, const std::string& diskPath, const FolderRef& parent,
                      const std::string& local, int depth) {
  if (!entry.IsFolder()) return File(entry, diskPath, parent, local);
  if (!Enters(diskPath, depth + 1)) return;
  std::optional<FolderRef> folder = SubFolder(parent, local);
  if (!folder) return;
  Folder(&entry, diskPath, *folder, depth + 1);
  if (checking_) return;
  if (Status dated = writer_.SetTime(**folder, ModifiedTime(entry)); !dated) Failure(dated.message());
}

void Extractor::Folder(const FatEntry* folder, const std::string& diskPath, const FolderRef& target, int depth) {
  fat::FolderContents contents = volume_.ReadFolder(folder, withDeleted);
  for (const std::string& problem : contents.problems) Failure(diskPath + ": " + problem);
  std::set<std::string> used;
  auto extractOne = [&](const FatEntry& entry) {
    const std::string entryPath = JoinedPath(diskPath, entry.name);
    if (entry.deleted && entry.IsFolder()) return;
    Write(entry, entryPath, target, LocalName(entryPath, entry, used), depth);
  };
  // The files still there first: a deleted file's clusters are free for them.
  for (const FatEntry& entry : contents.entries) {
    if (!entry.deleted) extractOne(entry);
  }
  for (const FatEntry& entry : contents.entries) {
    if (entry.deleted) extractOne(entry);
  }
}

void Extractor::All(const std::vector<Found>& targets, const FolderRef& dest) {
  std::set<std::string> used;
  for (const Found& found : targets) {
    const int depth = static_cast<int>(found.names.size());
    if (!found.entry) {
      Folder(nullptr, "/", dest, depth);
    } else {
      Write(*found.entry, found.path, dest, LocalName(found.path, *found.entry, used), depth - 1);
    }
  }
  volume_.ForgetClaims();
}

ExtractionCheck Extractor::Check(const std::vector<Found>& targets, const std::string& dest) {
  check_ = {};
  core::UniqueFd top(::open(dest.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!top.valid()) return check_;  // nothing there yet
  checking_ = true;
  All(targets, std::make_shared<files::OutputFolder>(std::move(top), dest));
  checking_ = false;
  return std::move(check_);
}

Status Extractor::Extract(const std::vector<Found>& targets, const std::string& dest) {
  bool made = false;
  Result<FolderRef> top = writer_.OpenTop(dest, made);
  if (!top) return top.failure();
  All(targets, *top);
  for (const std::string& problem : writer_.Finish()) Failure(problem);
  return Ok();
}

}  // namespace vornak::disk

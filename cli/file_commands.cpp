// vnk commands that work on the files inside a disk: ls, cat, extract. The disk
// comes from an image file (a Vornak image or a raw floppy image) or from a
// drive, and is read whole into memory first.

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iostream>
#include <set>
#include <variant>

#include "cli/command.h"
#include "cli/json.h"
#include "cli/terminal.h"
#include "image/image_format.h"
#include "core/codepage.h"
#include "disk/file_tree.h"
#include "disk/whole_disk.h"
#include "drives/drive_table.h"
#include "fat/fat_volume.h"
#include "files/folder_writer.h"
#include "transfer/questions.h"
#include "transfer/transfer_drive.h"

namespace vornak::cli {
namespace {

using fat::FatEntry;
using fat::FatVolume;

// A message on stderr, its text from the disk escaped.
void Warn(const Command& command, const std::string& text) {
  std::cerr << "vnk " << command.name << ": " << core::EscapeControls(text) << "\n";
}

// The disk SOURCE names (a drive or an image file), read whole.
struct Disk {
  ByteBuffer bytes;
  std::vector<uint32_t> unreadable;  // sectors of a drive that could not be read
  std::optional<files::FileIdentity> file;  // the file read: the image, or the one behind the drive
};

// The file system on the disk SOURCE names, read whole into `disk` (which
// must outlive it); or the exit status after saying why there is none.
std::variant<FatVolume, int> OpenDisk(const Command& command, const std::string& source, Disk& disk) {
  const std::string prefix = "vnk " + std::string(command.name) + ": ";
  std::optional<drives::DriveLetter> letter;
  if (ParseDriveLetter(source)) {
    std::variant<DriveChoice, int> drive = ChooseDrive(command, source);
    if (const int* status = std::get_if<int>(&drive)) return *status;
    letter = std::get<DriveChoice>(drive).letter;
  }
  disk.file = files::IdentityOf(letter ? SystemDrive(*letter).Path() : source);
  Result<ByteBuffer> read = letter ? disk::ReadDriveDisk(SystemDrive(*letter), DriveText(*letter),
                                                         [&](uint32_t sector, const std::string& detail) {
                                                           disk.unreadable.push_back(sector);
                                                           Warn(command, "sector " + std::to_string(sector) + " of " +
                                                                             DriveText(*letter) + " cannot be read (" +
                                                                             detail + "); it is taken as zeros");
                                                         })
                                   : disk::ReadImageDisk(source);
  if (!read) return Fail(prefix + read.message());
  disk.bytes = std::move(*read);
  Result<FatVolume> volume = FatVolume::Open(disk.bytes.bytes());
  if (!volume) return Fail(prefix + source + ": " + volume.message());
  if (!volume->FatProblem().empty()) Warn(command, volume->FatProblem());
  volume->MarkUnreadable(disk.unreadable);
  return std::move(*volume);
}

// The name a person types matches either of an entry's names, letters in
// either case.
bool NameMatches(const FatEntry& entry, const std::string& typed) {
  auto fold = [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; };
  auto same = [&](const std::string& name) { return std::ranges::equal(name, typed, {}, fold, fold); };
  return same(entry.name) || same(entry.shortName);
}

// What a path on the disk names: the root (no entry), or an entry.
struct Found {
  std::optional<FatEntry> entry;
  std::string path;                // as shown in messages: "/" or "DOCS/A.TXT"
  std::vector<std::string> names;  // the entries' names from the root down (a name may hold '/')

  // Whether this is `other` or a folder that holds it.
  bool Holds(const Found& other) const {
    return (!entry || entry->IsFolder() || names == other.names) && names.size() <= other.names.size() &&
           std::equal(names.begin(), names.end(), other.names.begin());
  }
};

Result<Found> Resolve(FatVolume& volume, const std::string& typed, bool withDeleted) {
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
    if (match == nullptr) return Failure{"no file or folder \"" + disk::JoinedPath(found.path, name) + "\" on the disk"};
    found.entry = *match;
    found.path = disk::JoinedPath(found.path, match->name);
    found.names.push_back(match->name);
  }
  volume.ForgetClaims();
  if (found.path.empty()) found.path = "/";
  return found;
}

// A walk of ls or extract through the disk's folders: what it meets that is
// damaged is said on stderr and makes the exit status 1.
struct FolderWalk {
  FolderWalk(const Command& c, FatVolume& v) : command(c), volume(v) {}
  const Command& command;
  FatVolume& volume;
  bool withDeleted = false;
  bool failed = false;
  bool silent = false;  // a walk that only looks says nothing of what it meets

  void Failed(const std::string& text) {
    if (silent) return;
    Warn(command, text);
    failed = true;
  }

  // Whether the folder at `path`, `depth` folders below the root, is to be
  // entered; if not, says where the walk is cut.
  bool Enters(const std::string& path, int depth) {
    if (disk::MayEnter(path, depth)) return true;
    Failed(path + ": not read, as it lies deeper than " + std::to_string(disk::kDeepestFolder) + " folders or " +
           std::to_string(disk::kLongestPath) + " bytes of path");
    return false;
  }
};

// ls

struct Lister : FolderWalk {
  using FolderWalk::FolderWalk;
  bool recursive = false;
  bool json = false;
  bool anyLine = false;

  // Printed as the walk goes, so that a vast tree costs no memory.
  void Line(const FatEntry& entry, const std::string& shownName) {
    const fat::FatDateTime when = fat::DecodeFatDateTime(entry.date, entry.time);
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d", when.year, when.month, when.day,
                  when.hour, when.minute, when.second);
    if (json) {
      std::cout << (anyLine ? ",\n" : "\n")
                << JsonObject()
                       .String("path", shownName)
                       .String("name", entry.name)
                       .String("shortName", entry.shortName)
                       .Bool("folder", entry.IsFolder())
                       .Number("size", entry.IsFolder() ? 0 : entry.size)
                       .String("attributes", fat::AttributeLetters(entry.attributes))
                       .String("modified", stamp)
                       .Bool("deleted", entry.deleted)
                       .Text();
      anyLine = true;
      return;
    }
    char size[16];
    if (entry.IsFolder()) {
      std::snprintf(size, sizeof size, "%10s", "<DIR>");
    } else {
      std::snprintf(size, sizeof size, "%10u", static_cast<unsigned>(entry.size));
    }
    std::cout << stamp << "  " << size << "  " << fat::AttributeLetters(entry.attributes) << "  "
              << ForStdout(shownName) << (entry.deleted ? "  (deleted)" : "") << "\n";
  }

  void Folder(const FatEntry* folder, const std::string& path, const std::string& prefix, int depth) {
    fat::FolderContents contents = volume.ReadFolder(folder, withDeleted);
    for (const std::string& problem : contents.problems) Failed(path + ": " + problem);
    for (const FatEntry& entry : contents.entries) {
      const std::string shown = prefix.empty() ? entry.name : prefix + "/" + entry.name;
      Line(entry, shown);
      if (!recursive || !entry.IsFolder() || entry.deleted) continue;
      const std::string inner = disk::JoinedPath(path, entry.name);
      if (Enters(inner, depth + 1)) Folder(&entry, inner, shown, depth + 1);
    }
  }
};

int Ls(const Command& command, const Arguments& arguments) {
  Disk disk;
  std::variant<FatVolume, int> opened = OpenDisk(command, arguments.positional[0], disk);
  if (const int* status = std::get_if<int>(&opened)) return *status;
  FatVolume& volume = std::get<FatVolume>(opened);

  const bool withDeleted = arguments.Has("--deleted");
  Result<Found> found = Resolve(volume, arguments.positional.size() > 1 ? arguments.positional[1] : "", withDeleted);
  if (!found) return Fail("vnk ls: " + core::EscapeControls(found.message()));

  Lister lister(command, volume);
  lister.failed = !disk.unreadable.empty();
  lister.recursive = arguments.Has("-R");
  lister.withDeleted = withDeleted;
  lister.json = arguments.Has("--json");
  const int depth = static_cast<int>(found->names.size());
  const std::string label = volume.Label();
  if (lister.json) {
    JsonObject head;
    head.String("source", arguments.positional[0]).String("path", found->path).StringOrNull("label", label);
    std::cout << head.Unclosed() << ",\"entries\":[";  // the entries follow as they are read
  } else if (!found->entry && !label.empty()) {
    std::cerr << "Volume label: " << core::EscapeControls(label) << "\n";
  }
  if (!found->entry) {
    lister.Folder(nullptr, "/", "", depth);
  } else if (found->entry->IsFolder()) {
    lister.Folder(&*found->entry, found->path, lister.recursive ? found->entry->name : "", depth);
  } else {
    lister.Line(*found->entry, found->entry->name);
  }
  if (lister.json) std::cout << "]}\n";
  return lister.failed ? kExitFailure : kExitSuccess;
}

// cat

// One file's bytes on stdout, unchanged: to a terminal too, as cat does. A
// folder is refused, and a file that does not read whole writes nothing.
int Cat(const Command& command, const Arguments& arguments) {
  Disk disk;
  std::variant<FatVolume, int> opened = OpenDisk(command, arguments.positional[0], disk);
  if (const int* status = std::get_if<int>(&opened)) return *status;
  FatVolume& volume = std::get<FatVolume>(opened);

  Result<Found> found = Resolve(volume, arguments.positional[1], false);
  if (!found) return Fail("vnk cat: " + core::EscapeControls(found.message()));
  if (!found->entry || found->entry->IsFolder()) {
    return Fail("vnk cat: \"" + core::EscapeControls(found->path) +
                "\" is a folder: 'vnk ls' lists it, 'vnk extract' copies it");
  }
  fat::FileContents contents = volume.ReadFile(*found->entry);
  if (!contents.problem.empty()) {
    return Fail("vnk cat: " + core::EscapeControls(found->path) +
                " is damaged, nothing written: " + core::EscapeControls(contents.problem));
  }
  // An empty file has no bytes to hand fwrite, not even a place for them.
  if (!contents.bytes.empty()) std::fwrite(contents.bytes.data(), 1, contents.bytes.size(), stdout);
  // A sector of the drive that could not be read was named; the file did not lie on it.
  return disk.unreadable.empty() ? kExitSuccess : kExitFailure;
}

// extract

// A name that is safe as one component of a path under DEST: no '/', no
// control character, neither empty nor "." nor "..".
std::string SafeName(const std::string& name) {
  std::string safe;
  for (char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    safe += (byte < 0x20 || byte == 0x7F || c == '/') ? '_' : c;
  }
  if (safe.empty() || safe == "." || safe == "..") safe = std::string(std::max<std::size_t>(safe.size(), 1), '_');
  return safe;
}

// An entry's short name as a file is written under it: for a deleted file
// '_' for the lost first letter.
std::string ShortWrittenName(const FatEntry& entry) {
  std::string name = entry.shortName;
  if (entry.deleted && !name.empty()) name[0] = '_';
  return name;
}

// The name a file is written under: its own, or for a deleted file its short
// name.
std::string WrittenName(const FatEntry& entry) { return entry.deleted ? ShortWrittenName(entry) : entry.name; }

// The local time an entry was last changed.
std::time_t ModifiedTime(const FatEntry& entry) {
  return fat::LocalMoment(fat::DecodeFatDateTime(entry.date, entry.time));
}

using files::FolderRef;

struct Extractor : FolderWalk {
  Extractor(const Command& c, FatVolume& v, files::FolderWriter& w) : FolderWalk(c, v), writer(w) {}
  files::FolderWriter& writer;
  bool force = false;
  // Only looks for an existing file under an output's name that is the file
  // being read; writes nothing. `refused` says whether one was found.
  bool checking = false;
  bool refused = false;

  // The local name for `entry` in a folder where `used` are taken: its own,
  // its short name where the file system cannot take the long one, made safe
  // and told apart from a name already written in this folder.
  std::string LocalName(const std::string& diskPath, const FatEntry& entry, std::set<std::string>& used) {
    std::string wanted = WrittenName(entry);
    const bool tooLong = wanted.size() > writer.NameLimit();
    if (tooLong) wanted = ShortWrittenName(entry);
    std::string local = SafeName(wanted);
    const std::string safe = local;
    for (int n = 2; used.count(local) != 0; ++n) local = safe + "~" + std::to_string(n);
    used.insert(local);
    if (tooLong) {
      Failed(diskPath + ": written as \"" + local + "\", as the name is longer than the " +
             std::to_string(writer.NameLimit()) + " bytes this file system takes");
    } else if (local != WrittenName(entry) && !silent) {
      Warn(command, diskPath + ": written as \"" + local + "\" (the name is not safe or is taken)");
    }
    return local;
  }

  void File(const FatEntry& entry, const std::string& diskPath, const FolderRef& folder, const std::string& local) {
    if (checking) {
      if (Status own = writer.CheckNotReading(*folder, local); !own) {
        Warn(command, own.message());
        refused = true;
      }
      return;
    }
    fat::FileContents contents = volume.ReadFile(entry);
    if (entry.deleted && !contents.problem.empty()) {
      Warn(command, diskPath + " (deleted) cannot be recovered: " + contents.problem);
      return;
    }
    Status written = writer.WriteFile(folder, local, contents.bytes, ModifiedTime(entry), force);
    if (!written) Failed(written.message());
    if (!contents.problem.empty()) Failed(diskPath + " is damaged: " + contents.problem);
  }

  // The folder `local` in `parent`: made, or while checking only opened
  // where it exists.
  std::optional<FolderRef> SubFolder(const FolderRef& parent, const std::string& local) {
    if (checking) {
      core::UniqueFd fd(::openat(parent->Fd(), local.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (!fd.valid()) return std::nullopt;  // nothing there to write over
      return std::make_shared<files::OutputFolder>(std::move(fd), parent->PathOf(local));
    }
    Result<FolderRef> made = writer.MakeFolder(parent, local);
    if (!made) {
      Failed(made.message());
      return std::nullopt;
    }
    return *made;
  }

  // Writes the file `entry` as `local` in `parent`, or makes the folder
  // `local` with all that `entry` holds; `depth` folders lie above it.
  void Write(const FatEntry& entry, const std::string& diskPath, const FolderRef& parent, const std::string& local,
             int depth) {
    if (!entry.IsFolder()) return File(entry, diskPath, parent, local);
    if (!Enters(diskPath, depth + 1)) return;
    std::optional<FolderRef> folder = SubFolder(parent, local);
    if (!folder) return;
    Folder(&entry, diskPath, *folder, depth + 1);
    if (checking) return;
    if (Status dated = writer.SetTime(**folder, ModifiedTime(entry)); !dated) Failed(dated.message());
  }

  void Folder(const FatEntry* folder, const std::string& diskPath, const FolderRef& target, int depth) {
    fat::FolderContents contents = volume.ReadFolder(folder, withDeleted);
    for (const std::string& problem : contents.problems) Failed(diskPath + ": " + problem);
    std::set<std::string> used;
    auto extractOne = [&](const FatEntry& entry) {
      const std::string entryPath = disk::JoinedPath(diskPath, entry.name);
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

  // Extracts each of `targets` into `dest`.
  void All(const std::vector<Found>& targets, const FolderRef& dest) {
    std::set<std::string> used;
    for (const Found& found : targets) {
      const int depth = static_cast<int>(found.names.size());
      if (!found.entry) {
        Folder(nullptr, "/", dest, depth);
      } else {
        Write(*found.entry, found.path, dest, LocalName(found.path, *found.entry, used), depth - 1);
      }
    }
    volume.ForgetClaims();
  }
};

// The PATHs to extract, each file and folder once: a PATH that another names
// again, or that lies in a folder another names, is left out.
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

int Extract(const Command& command, const Arguments& arguments) {
  Disk disk;
  std::variant<FatVolume, int> opened = OpenDisk(command, arguments.positional[0], disk);
  if (const int* status = std::get_if<int>(&opened)) return *status;
  FatVolume& volume = std::get<FatVolume>(opened);

  const bool withDeleted = arguments.Has("--deleted");
  std::vector<std::string> paths(arguments.positional.begin() + 2, arguments.positional.end());
  if (paths.empty()) paths.push_back("/");
  std::vector<Found> named;
  for (const std::string& path : paths) {
    Result<Found> found = Resolve(volume, path, withDeleted);
    if (!found) return Fail("vnk extract: " + core::EscapeControls(found.message()));
    named.push_back(found.value());
  }
  const std::vector<Found> targets = TakenOnce(named);

  files::FolderWriter writer(disk.file);
  Extractor extractor(command, volume, writer);
  extractor.force = arguments.Has("--force");
  extractor.withDeleted = withDeleted;
  const std::string& dest = arguments.positional[1];

  // Only a replacement could write over the file being read: before anything
  // is written, each file that would be replaced is looked at.
  if (extractor.force && disk.file) {
    core::UniqueFd top(::open(dest.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (top.valid()) {
      extractor.checking = extractor.silent = true;
      extractor.All(targets, std::make_shared<files::OutputFolder>(std::move(top), dest));
      extractor.checking = extractor.silent = false;
      if (extractor.refused) return kExitFailure;
    }
  }

  bool made = false;
  Result<FolderRef> top = writer.OpenTop(dest, made);
  if (!top) return Fail("vnk extract: " + top.message());
  extractor.failed = !disk.unreadable.empty();
  extractor.All(targets, *top);
  for (const std::string& problem : writer.Finish()) extractor.Failed(problem);
  return extractor.failed ? kExitFailure : kExitSuccess;
}

const Command kFileCommands[] = {
    {"ls", "ls SOURCE [PATH] [-R] [--deleted] [--json]", "List the files and folders on a disk, with sizes and dates",
     "SOURCE is an image file (a Vornak image, compressed or not, or a raw floppy\n"
     "image) or a drive (A: or B:). PATH is a folder or file on the disk (the root\n"
     "without one), long or short names, / or \\ between them, letters in any case.\n"
     "One line per entry: the date and time of its last change, its size in bytes\n"
     "(<DIR> for a folder), its attributes (R read-only, H hidden, S system,\n"
     "A archive) and its name, the long name where it has one. The volume label\n"
     "of the root folder goes to stderr.\n"
     "-R          lists the folders within, each entry with its path\n"
     "--deleted   lists deleted entries too, marked \"(deleted)\", with '?' for the\n"
     "            first letter of the name that the disk no longer holds\n"
     "--json      prints one JSON object instead: source, path, label (or null)\n"
     "            and entries, each with path, name, shortName, folder, size,\n"
     "            attributes, modified and deleted; see vnk(1)\n"
     "A damaged folder is listed as far as it reads, and the exit status is 1; so\n"
     "it is when a sector of a drive cannot be read (it is taken as zeros), and\n"
     "for a folder deeper than 255 folders or 4095 bytes of path, which is not read.",
     {{"-R", false}, {"--deleted", false}, {"--json", false}}, 1, 2, Ls},
    {"cat", "cat SOURCE PATH", "Write one file of a disk to stdout",
     "SOURCE and PATH are as for ls; PATH names a file, not a folder. Its bytes go\n"
     "to stdout unchanged, to a terminal too (a file from an unknown disk may hold\n"
     "terminal controls: 'vnk cat A: X.TXT | less' shows them safely).\n"
     "A damaged file writes nothing: a message names the damage and the exit\n"
     "status is 1; so it is when a sector of a drive cannot be read.",
     {}, 2, 2, Cat},
    {"extract", "extract SOURCE DEST [PATH...] [--force] [--deleted]",
     "Copy files and folders from a disk into a folder",
     "Writes every file and folder of the disk (or only each PATH) under DEST,\n"
     "which is made when it does not exist, with long names and the dates of\n"
     "their last change. SOURCE is as for ls.\n"
     "--force     replaces files that are already there (never without it)\n"
     "--deleted   also recovers deleted files whose clusters are still free,\n"
     "            taken to be consecutive; '_' stands for the lost first letter\n"
     "Nothing is written outside DEST: a name with '/' or control characters, or\n"
     "one that is empty, \".\" or \"..\", is made safe and reported; a name too long\n"
     "for the local file system is replaced by the short name (exit status 1).\n"
     "A file named by several PATHs is taken once. --force never replaces the\n"
     "image or drive file being read. A damaged file is written as far as it\n"
     "reads and named in a message; the exit status is 1.",
     {{"--force", false}, {"--deleted", false}}, 2, 1000, Extract},
};

}  // namespace

std::span<const Command> FileCommands() { return kFileCommands; }

}  // namespace vornak::cli

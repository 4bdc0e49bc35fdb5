// vnk commands that work on the files inside a disk: ls, cat, extract. The disk
// comes from an image file (a Vornak image or a raw floppy image) or from a
// drive, and is read whole into memory first.

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <variant>

#include "cli/command.h"
#include "cli/json.h"
#include "cli/terminal.h"
#include "image/image_format.h"
#include "core/codepage.h"
#include "disk/extraction.h"
#include "disk/file_tree.h"
#include "disk/whole_disk.h"
#include "drives/drive_table.h"
#include "fat/fat_volume.h"
#include "files/folder_writer.h"
#include "transfer/questions.h"
#include "transfer/transfer_drive.h"

namespace vornak::cli {
namespace {

using disk::Found;
using disk::Resolve;
using disk::TakenOnce;
using fat::FatEntry;
using fat::FatVolume;

// A message on stderr, its text from the disk escaped.
void Warn(const Command& command, const std::string& text) {
  std::cerr << "vnk " << command.name << ": " << core::EscapeControls(text) << "\n";
}

// The disk SOURCE names (a drive or an image file), read whole.
using Disk = disk::SourceDisk;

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

// A walk of ls through the disk's folders: what it meets that is damaged is
// said on stderr and makes the exit status 1.
struct FolderWalk {
  FolderWalk(const Command& c, FatVolume& v) : command(c), volume(v) {}
  const Command& command;
  FatVolume& volume;
  bool withDeleted = false;
  bool failed = false;

  void Failed(const std::string& text) {
    Warn(command, text);
    failed = true;
  }

  // Whether the folder at `path`, `depth` folders below the root, is to be
  // entered; if not, says where the walk is cut.
  bool Enters(const std::string& path, int depth) {
    if (disk::MayEnter(path, depth)) return true;
    Failed(path + ": " + disk::TooDeep());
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
    const std::string stamp = fat::DateTimeText(fat::DecodeFatDateTime(entry.date, entry.time));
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
  disk::Extractor extractor(volume, writer, [&](const std::string& text, bool) { Warn(command, text); });
  extractor.replace = arguments.Has("--force");
  extractor.withDeleted = withDeleted;
  const std::string& dest = arguments.positional[1];

  // Only a replacement could write over the file being read: before anything
  // is written, each file that would be replaced is looked at.
  if (extractor.replace && disk.file && extractor.Check(targets, dest).refused) return kExitFailure;

  extractor.failed = !disk.unreadable.empty();
  if (Status done = extractor.Extract(targets, dest); !done) return Fail("vnk extract: " + done.message());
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

#pragma once

// Test helpers: temporary folders, running programs, and FAT12 disks made by
// mkfs.fat and mtools or built entry by entry.

#include <cstdint>
#include <ctime>
#include <initializer_list>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace vornak::test {

using Bytes = std::vector<uint8_t>;

// A fresh folder, removed with everything in it at the end of the test.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string File(std::string_view name) const { return path_ + "/" + std::string(name); }

 private:
  std::string path_;
};

Bytes ReadBytes(const std::string& path);

// A file or folder found under a folder: a file's bytes, and the time of
// its last change (a folder's only when asked for).
struct TreeEntry {
  Bytes bytes;
  int64_t mtime = -1;
  bool folder = false;
  bool operator==(const TreeEntry&) const = default;
};
// Every file and folder under `root`, by its path relative to `root`.
std::map<std::string, TreeEntry> Tree(const std::string& root, bool folderTimes = false);
void WriteBytes(const std::string& path, const Bytes& bytes);
Bytes BytesOf(std::string_view text);
// The parts one after the other.
Bytes Join(std::initializer_list<Bytes> parts);
std::string TextOf(const Bytes& bytes);
// Reproducible pseudo-random bytes.
Bytes RandomBytes(std::size_t size, uint32_t seed);

struct CommandResult {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// Runs a program (found on PATH or in the sbin folders) with `stdinText` on its
// stdin and collects its output.
CommandResult Run(const std::vector<std::string>& argv, const std::string& stdinText = "");
// Runs vnk with the given arguments.
CommandResult Vnk(const std::vector<std::string>& arguments, const std::string& stdinText = "");
// Runs vnk under `timeout`, so that a command that blocks or loops fails the
// test (status 124) instead of hanging it.
CommandResult VnkWithin(int seconds, const std::vector<std::string>& arguments);

// Where a tool lives, or empty when the machine does not have it.
std::string ToolPath(std::string_view name);

// Creates a FAT12 disk image of `kb` KB with mkfs.fat (fixed serial, so the
// bytes are reproducible) and an optional volume label.
void MakeFatDisk(const std::string& path, int kb, const std::string& label = "");
// Runs an mtools command on a disk image: Mtools("mcopy", {"-i", disk, src, "::NAME"}).
void Mtools(const std::string& tool, const std::vector<std::string>& arguments);
// Copies `contents` onto the disk under `dosName` (a name such as "::DOCS/A.TXT").
void PutFile(const std::string& disk, const std::string& dosName, const Bytes& contents);
// The same, replacing a file of that name, with `modified` as its time of last change.
void PutDatedFile(const std::string& disk, const std::string& dosName, const Bytes& contents, time_t modified);

// The local time of a date and time on the clock.
time_t LocalTime(int year, int month, int day, int hour, int minute, int second);
// A disk of `kb` KB with nested folders, long and accented names, files of 0,
// 1, 512 bytes and of many clusters, a fragmented file, dates across the
// years, and DELME.BIN deleted last with its clusters still free (it takes
// the directory slot of HOLE.BIN, deleted before, whose clusters the
// fragmented file took); returns DELME.BIN's bytes.
Bytes MakeRichDisk(const std::string& disk, int kb);
// A 360 KB disk whose root holds GONE.BIN deleted, its clusters since taken
// by DOCS/TAKER.BIN: a deleted file that cannot come back.
void MakeDiskWithALostFile(const std::string& disk);

// "PATH|SIZE|deleted" for each line of `vnk ls -R --deleted DISK`: the path
// from the root, the size (0 for a folder), and "deleted" or nothing.
std::set<std::string> ListedEntries(const std::string& disk);

// An entry line of an mdir listing cut into its parts: the short name's
// columns (NAME and EXT; a letter may take several bytes), the size or
// "<DIR>", the date, the time ("5:06" or "15:06") and the long name, if any.
struct MdirLine {
  std::string columns;
  std::string size;
  std::string date;
  std::string time;
  std::string longName;

  // The name the line shows: the long name where there is one, else the
  // short name as NAME.EXT.
  std::string Name() const;
};
// Nothing for a line that is no entry (headings, totals, blank lines).
std::optional<MdirLine> ParseMdirLine(const std::string& line);

// A short directory entry: an 11-byte name (8 + 3, blank-filled) and attributes.
Bytes ShortEntry(std::string_view name11, uint8_t attributes = 0x20);
// The long-name entries for `name`, in directory order (the last part first).
std::vector<Bytes> LongNameEntries(std::string_view name);
// A disk image of `sectors` zero sectors whose root directory at `offset`
// holds `entries` one after the other.
Bytes DiskWithRootEntries(std::size_t sectors, std::size_t offset,
                          const std::vector<Bytes>& entries);

}  // namespace vornak::test

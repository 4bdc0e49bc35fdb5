/*
 * Implements the test helpers: scratch folders that remove themselves, byte helpers, running a
 * program with its stdin fed from a file and its stdout and stderr caught in files, and building
 * FAT12 images either with mkfs.fat and mtools or from raw directory entries. Run is the one path
 * to outside programs: Vnk, VnkWithin, MakeFatDisk and Mtools each build an argv and go through
 * it, and ListedEntries reads vnk's listing back into strings a test can compare as a set. The
 * disk builders call mtools in a fixed order, because each deletion and each later copy decides
 * which clusters and directory slots the next file gets.
 */
#include "tests/support/fixtures.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <stdexcept>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

// The process environment, passed whole to each spawned program, so settings made here with setenv
// (as Mtools does) reach the child.
extern char** environ;

namespace vornak::test {
namespace fs = std::filesystem;

// mkdtemp replaces the trailing XXXXXX in place and creates the folder readable only by its owner;
// a failure throws, so a TempDir always has a folder.
TempDir::TempDir() {
  std::string pattern = (fs::temp_directory_path() / "vornak-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

// Owner permissions are added back to the top folder first, so a test that left it read-only or
// unreadable does not stop remove_all; errors are dropped because a destructor must not throw.
TempDir::~TempDir() {
  std::error_code ignored;
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
  fs::remove_all(path_, ignored);
}

// Reads the whole file as raw bytes; a file that cannot be opened throws rather than reading as
// empty.
Bytes ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The stream state checked after the write covers both a failed open and a failed write.
void WriteBytes(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

Bytes BytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}
std::string TextOf(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// mt19937 is fully specified by the standard, so a seed gives the same bytes with every library;
// each byte is the low 8 bits of one 32-bit output. RandomBytes(512, 1) is the same 512 bytes on
// every run.
Bytes RandomBytes(std::size_t size, uint32_t seed) {
  std::mt19937 generator(seed);
  Bytes bytes(size);
  for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(generator());
  return bytes;
}

// Tries each folder of PATH, then the fixed sbin and bin folders appended here, and returns the
// first executable match. Empty segments ("::" or a leading ':') are skipped rather than taken as
// the current folder: for PATH "/a::/b" the candidates are /a/NAME, /b/NAME, /usr/sbin/NAME and so
// on.
std::string ToolPath(std::string_view name) {
  std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
  path += ":/usr/sbin:/sbin:/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find(':', start);
    if (end == std::string::npos) end = path.size();
    std::string candidate = path.substr(start, end - start) + "/" + std::string(name);
    if (end > start && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return "";
}

// stdin comes from a file holding stdinText, and stdout and stderr go to files that are read once
// the child has ended; all three live in a scratch folder removed on return. A name without a
// slash is resolved with ToolPath, since posix_spawn does not search PATH.
CommandResult Run(const std::vector<std::string>& argv, const std::string& stdinText) {
  TempDir scratch;
  const std::string inPath = scratch.File("in"), outPath = scratch.File("out"),
                    errPath = scratch.File("err");
  WriteBytes(inPath, BytesOf(stdinText));

  std::string program = argv.at(0);
  if (program.find('/') == std::string::npos) program = ToolPath(program);
  if (program.empty()) throw std::runtime_error("no such program: " + argv[0]);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, inPath.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<char*> args;
  for (const std::string& word : argv) args.push_back(const_cast<char*>(word.c_str()));
  args.push_back(nullptr);

  pid_t pid = 0;
  // posix_spawn returns an error number instead of setting errno, hence the test against 0.
  int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) throw std::runtime_error("cannot start " + program);
  int status = 0;
  // Retries until the child is reaped, so an interrupted wait does not lose its status.
  while (::waitpid(pid, &status, 0) < 0) {
  }
  CommandResult result;
  // A child ended by a signal is reported as 128 plus its number, as shells do: SIGKILL (9) gives
  // 137.
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.out = TextOf(ReadBytes(outPath));
  result.err = TextOf(ReadBytes(errPath));
  return result;
}

CommandResult Vnk(const std::vector<std::string>& arguments, const std::string& stdinText) {
  std::vector<std::string> argv{VNK_PATH};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return Run(argv, stdinText);
}

// vnk becomes the argument of timeout, so exitCode is timeout's: vnk's own status normally, 124
// when the time runs out.
CommandResult VnkWithin(int seconds, const std::vector<std::string>& arguments) {
  std::vector<std::string> argv{"timeout", std::to_string(seconds), VNK_PATH};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return Run(argv);
}

// mkfs.fat -C creates the image and refuses one that already exists, hence the unlink first.
// ASSERT_EQ in a void helper returns only from this function, so the caller goes on after a
// failure.
void MakeFatDisk(const std::string& path, int kb, const std::string& label) {
  std::vector<std::string> argv{"mkfs.fat", "-C", "-i", "1234ABCD"};
  if (!label.empty()) argv.insert(argv.end(), {"-n", label});
  argv.insert(argv.end(), {path, std::to_string(kb)});
  ::unlink(path.c_str());
  CommandResult made = Run(argv);
  ASSERT_EQ(made.exitCode, 0) << made.err;
}

// setenv changes this process's own environment, which Run passes on, so both settings stay set
// for every program run afterwards.
void Mtools(const std::string& tool, const std::vector<std::string>& arguments) {
  ::setenv("MTOOLS_SKIP_CHECK", "1", 1);
  // mtools reads names in the locale's character set: UTF-8 for our tests.
  ::setenv("LC_ALL", "C.UTF-8", 1);
  std::vector<std::string> argv{tool};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  CommandResult done = Run(argv);
  ASSERT_EQ(done.exitCode, 0) << tool << ": " << done.err;
}

// mcopy copies from a host file, so the contents are written to a scratch file first.
void PutFile(const std::string& disk, const std::string& dosName, const Bytes& contents) {
  TempDir scratch;
  WriteBytes(scratch.File("file"), contents);
  Mtools("mcopy", {"-i", disk, scratch.File("file"), dosName});
}

// utime sets the access and modification times of the scratch file; mcopy -m keeps that
// modification time on the disk and -o overwrites an existing entry without asking. A failed utime
// returns before the copy.
void PutDatedFile(const std::string& disk, const std::string& dosName, const Bytes& contents, time_t modified) {
  TempDir scratch;
  WriteBytes(scratch.File("file"), contents);
  struct utimbuf times {modified, modified};
  ASSERT_EQ(::utime(scratch.File("file").c_str(), &times), 0);
  Mtools("mcopy", {"-o", "-m", "-i", disk, scratch.File("file"), dosName});
}

// Splits the line into space-separated words and takes the first k where word k is a date, word
// k+1 a time and word k-1 a size or <DIR>. For the words "ONE", "TXT", "1", "1999-12-31", "23:59"
// that gives k = 3: columns is the line up to the end of "TXT", size "1", and the long name is
// whatever follows the time.
std::optional<MdirLine> ParseMdirLine(const std::string& line) {
  auto isDigits = [](std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  auto isDate = [&](std::string_view s) {
    return s.size() == 10 && s[4] == '-' && s[7] == '-' && isDigits(s.substr(0, 4)) &&
           isDigits(s.substr(5, 2)) && isDigits(s.substr(8, 2));
  };
  // One or two hour digits, a colon and exactly two minute digits: "5:06" and "15:06" pass,
  // "123:00" and "5:6" do not.
  auto isTime = [&](std::string_view s) {
    const std::size_t colon = s.find(':');
    return colon != std::string_view::npos && colon >= 1 && colon <= 2 && isDigits(s.substr(0, colon)) &&
           s.size() == colon + 3 && isDigits(s.substr(colon + 1));
  };
  // The words of the line with where each begins and ends.
  std::vector<std::pair<std::size_t, std::size_t>> words;
  for (std::size_t i = 0; i < line.size();) {
    if (line[i] == ' ') {
      ++i;
      continue;
    }
    const std::size_t end = std::min(line.find(' ', i), line.size());
    words.emplace_back(i, end);
    i = end;
  }
  auto word = [&](std::size_t k) { return std::string_view(line).substr(words[k].first, words[k].second - words[k].first); };
  // k starts at 1 and stops before the last word, so the size and time words always exist.
  for (std::size_t k = 1; k + 1 < words.size(); ++k) {
    if (!isDate(word(k)) || !isTime(word(k + 1)) || !(word(k - 1) == "<DIR>" || isDigits(word(k - 1)))) continue;
    if (k < 2) return std::nullopt;  // no name in front of the size
    MdirLine parsed;
    // Cut from the start of the line so the spacing between NAME and EXT stays, which Name()
    // relies on.
    parsed.columns = line.substr(0, words[k - 2].second);
    parsed.size = word(k - 1);
    parsed.date = word(k);
    parsed.time = word(k + 1);
    // When nothing follows the time, find_first_not_of gives npos and min clamps it to the line
    // length, leaving longName empty.
    const std::size_t rest = std::min(line.find_first_not_of(' ', words[k + 1].second), line.size());
    parsed.longName = line.substr(rest);
    // On an empty name npos + 1 wraps to 0, so nothing is erased.
    parsed.longName.erase(std::min(parsed.longName.find_last_not_of(' ') + 1, parsed.longName.size()));
    return parsed;
  }
  return std::nullopt;
}

// Counts characters rather than bytes: a byte of the form 10xxxxxx continues a UTF-8 character.
// split becomes the byte where the tenth character starts (eight name characters, then the blank),
// so in "ÉTÉ      TXT" the extension starts at byte 11, not 9. Columns shorter than ten characters
// leave split at the end and give no extension.
std::string MdirLine::Name() const {
  if (!longName.empty()) return longName;
  // The short name stands in two columns: eight characters, a blank, three.
  std::size_t characters = 0, split = columns.size();
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if ((columns[i] & 0xC0) != 0x80 && characters++ == 9) split = i;
  }
  auto trimmed = [](std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  };
  const std::string base = trimmed(columns.substr(0, std::min(split, columns.size())));
  const std::string extension = split < columns.size() ? trimmed(columns.substr(split)) : "";
  return extension.empty() ? base : base + "." + extension;
}

// A 32-byte entry with the name blank-padded or cut to 11 bytes and the attributes at byte 11
// (0x20 is the archive bit); every other byte, start cluster and size included, is zero.
Bytes ShortEntry(std::string_view name11, uint8_t attributes) {
  Bytes entry(32, 0);
  for (std::size_t i = 0; i < 11; ++i) entry[i] = i < name11.size() ? name11[i] : ' ';
  entry[11] = attributes;
  return entry;
}

// Each entry holds 13 UTF-16 code units at the fixed offsets in kCharacters; each name byte
// becomes one code unit of the same value. After the name comes one 0x0000, then 0xFFFF padding. A
// 20-byte name needs (20 + 12) / 13 = 2 entries: first 0x42 (part 2, last-part bit 0x40) with
// bytes 13 to 19, the terminator and six 0xFFFF, then 0x01 with bytes 0 to 12. An empty name gives
// no entries.
std::vector<Bytes> LongNameEntries(std::string_view name) {
  static constexpr std::size_t kCharacters[] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
  const std::size_t count = (name.size() + 12) / 13;
  std::vector<Bytes> entries;
  for (std::size_t part = count; part >= 1; --part) {
    Bytes entry(32, 0);
    entry[0] = static_cast<uint8_t>(part | (part == count ? 0x40 : 0));
    entry[11] = 0x0F;
    for (std::size_t i = 0; i < 13; ++i) {
      std::size_t at = (part - 1) * 13 + i;
      uint16_t character = at < name.size() ? static_cast<uint8_t>(name[at])
                           : at == name.size() ? 0x0000 : 0xFFFF;
      entry[kCharacters[i]] = static_cast<uint8_t>(character);
      entry[kCharacters[i] + 1] = static_cast<uint8_t>(character >> 8);
    }
    entries.push_back(entry);
  }
  return entries;
}

// No boot sector or FAT is written; the entries must fit within sectors * 512 bytes past offset.
Bytes DiskWithRootEntries(std::size_t sectors, std::size_t offset, const std::vector<Bytes>& entries) {
  Bytes disk(sectors * 512, 0);
  std::size_t at = offset;
  for (const Bytes& entry : entries) {
    std::copy(entry.begin(), entry.end(), disk.begin() + static_cast<std::ptrdiff_t>(at));
    at += entry.size();
  }
  return disk;
}

// tm_isdst -1 lets mktime decide whether summer time applies, so the result depends on the TZ of
// the test process.
time_t LocalTime(int year, int month, int day, int hour, int minute, int second) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  tm.tm_isdst = -1;
  return std::mktime(&tm);
}

// Keys are paths relative to root, such as "DOCS/Deep". A folder's mtime stays -1 unless
// folderTimes, so comparing two trees ignores folder times by default.
std::map<std::string, TreeEntry> Tree(const std::string& root, bool folderTimes) {
  std::map<std::string, TreeEntry> tree;
  for (const auto& item : fs::recursive_directory_iterator(root)) {
    TreeEntry entry;
    entry.folder = item.is_directory();
    if (!entry.folder) entry.bytes = ReadBytes(item.path().string());
    if (!entry.folder || folderTimes) {
      struct stat facts {};
      ::stat(item.path().c_str(), &facts);
      entry.mtime = facts.st_mtime;
    }
    tree[fs::relative(item.path(), root).string()] = entry;
  }
  return tree;
}

// Parses fixed columns: 19 characters of date and time, two blanks, the size padded to 10, two
// blanks, the attributes, two blanks, then the name. A deleted 2500-byte file gives
// "DELME.BIN|2500|deleted", a folder "DOCS|0|". EXPECT rather than ASSERT lets the lines still be
// parsed after a failed run.
std::set<std::string> ListedEntries(const std::string& disk) {
  test::CommandResult listed = test::Vnk({"ls", "-R", "--deleted", disk});
  EXPECT_EQ(listed.exitCode, 0) << listed.err;
  std::set<std::string> entries;
  std::istringstream lines(listed.out);
  for (std::string line; std::getline(lines, line);) {
    // "YYYY-MM-DD HH:MM:SS  SIZE  ATTR  NAME[  (deleted)]"
    std::istringstream fields(line.substr(19));
    std::string size;
    std::string attributes;
    fields >> size >> attributes;
    std::string name = line.substr(19 + 2 + 10 + 2 + attributes.size() + 2);
    const bool deleted = name.ends_with("  (deleted)");
    if (deleted) name.resize(name.size() - 11);
    entries.insert(name + "|" + (size == "<DIR>" ? "0" : size) + "|" + (deleted ? "deleted" : ""));
  }
  return entries;
}

Bytes MakeRichDisk(const std::string& disk, int kb) {
  MakeFatDisk(disk, kb, "FILES");
  Mtools("mmd", {"-i", disk, "::DOCS", "::DOCS/Deep", "::DOCS/Deep/Deeper", "::Ünïcødé folder"});
  PutDatedFile(disk, "::zero", {}, LocalTime(1985, 3, 4, 5, 6, 8));
  PutDatedFile(disk, "::ONE.TXT", {'x'}, LocalTime(1999, 12, 31, 23, 59, 58));
  PutDatedFile(disk, "::DOCS/sector.bin", RandomBytes(512, 1), LocalTime(2000, 2, 29, 12, 0, 0));
  PutDatedFile(disk, "::DOCS/Deep/Deeper/Long name with ée and ß.text", RandomBytes(40000, 2),
               LocalTime(2037, 6, 15, 8, 30, 12));
  PutDatedFile(disk, "::Ünïcødé folder/Çà.txt", RandomBytes(3, 3), LocalTime(2010, 1, 1, 0, 0, 0));
  // A hole left by a deleted file, then a larger file that fills it and
  // goes on after the next one: a fragmented chain.
  PutDatedFile(disk, "::HOLE.BIN", RandomBytes(3000, 4), LocalTime(2001, 1, 1, 1, 1, 2));
  PutDatedFile(disk, "::AFTER.BIN", RandomBytes(1500, 5), LocalTime(2002, 2, 2, 2, 2, 2));
  Mtools("mdel", {"-i", disk, "::HOLE.BIN"});
  PutDatedFile(disk, "::DOCS/Fragmented file.bin", RandomBytes(9000, 6), LocalTime(2003, 3, 3, 3, 3, 4));
  // Nothing is written after this file is deleted, so its clusters stay free and these bytes can
  // be compared with what an undelete gives back.
  const Bytes deleted = RandomBytes(2500, 7);
  PutDatedFile(disk, "::DELME.BIN", deleted, LocalTime(2004, 4, 4, 4, 4, 4));
  Mtools("mdel", {"-i", disk, "::DELME.BIN"});
  return deleted;
}

// Both files are 3000 bytes, and TAKER.BIN is copied right after GONE.BIN is deleted, so it needs
// as many clusters as GONE.BIN freed.
void MakeDiskWithALostFile(const std::string& disk) {
  MakeFatDisk(disk, 360);
  Mtools("mmd", {"-i", disk, "::DOCS"});
  PutFile(disk, "::GONE.BIN", RandomBytes(3000, 1));
  Mtools("mdel", {"-i", disk, "::GONE.BIN"});
  PutFile(disk, "::DOCS/TAKER.BIN", RandomBytes(3000, 2));
}

}  // namespace vornak::test

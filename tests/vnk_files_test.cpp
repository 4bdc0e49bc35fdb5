// vnk ls and vnk extract against mtools: disks that mkfs.fat and mtools made
// give the entries mdir lists and the files mcopy copies, from a raw image
// as from a compressed image; deleted files come back; and crafted hostile
// disks end in their messages, never in a loop or in a file outside DEST.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <algorithm>
#include <filesystem>
#include <thread>
#include <map>
#include <set>
#include <sstream>

#include "tests/support/drives.h"
#include "tests/support/fixtures.h"
#include "tests/support/processes.h"

namespace vornak {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::CommandResult;
using test::Vnk;


// The entries mdir -/ lists: "PATH|SIZE or <DIR>|YYYY-MM-DD HH:MM".
std::set<std::string> MdirEntries(const std::string& disk) {
  // mdir's listing is the reference that vnk ls -R must match entry for entry. A failed mdir is
  // reported, but whatever it printed is still parsed, so the comparison in the caller also fails
  // visibly.
  CommandResult listed = test::Run({"mdir", "-/", "-i", disk, "::"});
  EXPECT_EQ(listed.exitCode, 0) << listed.err;
  std::set<std::string> entries;
  std::string folder;
  std::istringstream lines(listed.out);
  for (std::string line; std::getline(lines, line);) {
    // Each folder starts with a header whose path follows the 17 characters of "Directory for
    // ::/". The root gives an empty folder, so its entries get no prefix. "DOCS/Deep" becomes the
    // prefix "DOCS/Deep/".
    if (line.rfind("Directory for ::/", 0) == 0) {
      folder = line.substr(17);
      if (!folder.empty()) folder += "/";
      continue;
    }
    std::optional<test::MdirLine> match = test::ParseMdirLine(line);
    // Lines that do not parse are skipped, and so are lines that begin with a blank even when they
    // parse. This keeps headers and other output out of the set.
    if (!match || line[0] == ' ') continue;
    // The hour is padded to two digits so that it compares equal to vnk's zero-padded time. For
    // example, "5:06" becomes "05:06".
    const std::string time = match->time.size() == 4 ? "0" + match->time : match->time;  // " 5:06"
    const std::string name = match->Name();
    // The dot entries every subfolder carries are left out, since vnk ls -R is expected to match
    // without them.
    if (name == "." || name == "..") continue;
    entries.insert(folder + name + "|" + match->size + "|" + match->date + " " + time);
  }
  return entries;
}

// The same from vnk ls -R, whose lines carry seconds too.
std::set<std::string> LsEntries(const std::string& source) {
  // The result has the same "PATH|SIZE|YYYY-MM-DD HH:MM" form as MdirEntries, so the two sets can
  // be compared directly.
  CommandResult listed = Vnk({"ls", source, "-R"});
  EXPECT_EQ(listed.exitCode, 0) << listed.err;
  std::set<std::string> entries;
  std::istringstream lines(listed.out);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::string date, time, size, attributes;
    // The four fields are read as whitespace-separated words. Everything after the attributes is
    // the name, which may itself contain blanks.
    fields >> date >> time >> size >> attributes;
    std::string name;
    std::getline(fields, name);
    // The first two characters of the remainder are dropped: they are the separator left between
    // the attributes and the name. The time is cut to HH:MM, dropping the seconds mdir does not
    // show. For example, "08:30:00" becomes "08:30".
    entries.insert(name.substr(2) + "|" + size + "|" + date + " " + time.substr(0, 5));
  }
  return entries;
}

using test::Tree;

// The parameter is the disk size handed to MakeRichDisk, so each test in the suite runs once per
// floppy format.
class VnkFiles : public ::testing::TestWithParam<int> {
 protected:
  test::TempDir dir_;
};

TEST_P(VnkFiles, ListsAndExtractsWhatMtoolsSeesFromRawAndCompressedImages) {
  const std::string disk = dir_.File("disk.img");
  // MakeRichDisk returns the bytes of the file it deleted on the disk. Recovery of that file is
  // checked against them at the end.
  const Bytes deleted = test::MakeRichDisk(disk, GetParam());
  CommandResult clusters = test::Run({"mshowfat", "-i", disk, "::DOCS/Fragmented file.bin"});
  // The fragmented file must really be split across separate cluster runs, so that extraction has
  // to follow a broken-up chain rather than a single run.
  EXPECT_NE(clusters.out.find("> <"), std::string::npos) << "not fragmented: " << clusters.out;
  const std::string image = dir_.File("disk.vnk");
  CommandResult imported = Vnk({"import", disk, image});
  ASSERT_EQ(imported.exitCode, 0) << imported.err;
  // The byte at offset 21 of the imported image must be nonzero. Otherwise the loop below would
  // not exercise the compressed path at all.
  ASSERT_NE(test::ReadBytes(image)[21], 0) << "the image is not compressed";

  const std::set<std::string> expected = MdirEntries(disk);
  EXPECT_TRUE(expected.count("DOCS/Deep/Deeper/Long name with ée and ß.text|40000|2037-06-15 08:30"));
  EXPECT_TRUE(expected.count("zero|0|1985-03-04 05:06"));
  const std::string reference = dir_.File("mcopy");
  // mcopy -s -m copies the whole disk recursively and keeps the modification times. The resulting
  // tree is what each vnk extraction must equal.
  test::Mtools("mcopy", {"-s", "-m", "-i", disk, "::", reference});
  const auto referenceTree = Tree(reference);
  ASSERT_TRUE(referenceTree.count("DOCS/Fragmented file.bin"));

  // The raw disk and its imported image go through the same checks, so any difference between the
  // two readers shows up.
  for (const std::string& source : {disk, image}) {
    SCOPED_TRACE(source);
    EXPECT_EQ(LsEntries(source), expected);
    // The output folder is named after the source's extension, giving each source its own DEST.
    // For example, "disk.img" gives "out-img".
    const std::string out = dir_.File("out-" + fs::path(source).extension().string().substr(1));
    CommandResult extracted = Vnk({"extract", source, out});
    EXPECT_EQ(extracted.exitCode, 0) << extracted.err;
    EXPECT_EQ(extracted.err, "");
    EXPECT_EQ(Tree(out), referenceTree);

    // A second extraction refuses to overwrite; --force replaces.
    CommandResult again = Vnk({"extract", source, out, "ONE.TXT"});
    // The refusal exits with 1 and leaves the file alone.
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_NE(again.err.find("already exists (--force replaces it)"), std::string::npos) << again.err;
    test::WriteBytes(out + "/ONE.TXT", {'c', 'h', 'a', 'n', 'g', 'e', 'd'});
    // The path is given in lower case but still names ONE.TXT. With --force, the changed contents
    // are replaced by the disk's single 'x'.
    EXPECT_EQ(Vnk({"extract", source, out, "one.txt", "--force"}).exitCode, 0);
    EXPECT_EQ(test::ReadBytes(out + "/ONE.TXT"), Bytes{'x'});
  }

  // Only the paths given, long or short names, any case.
  const std::string some = dir_.File("some");
  // A chosen folder lands at DEST's top level under its own name, not under its parent. So
  // "docs/deep" gives some/Deep, and the Unicode path gives some/Çà.txt.
  CommandResult chosen = Vnk({"extract", image, some, "docs/deep", "/Ünïcødé FOLDER/Çà.txt"});
  EXPECT_EQ(chosen.exitCode, 0) << chosen.err;
  EXPECT_EQ(test::ReadBytes(some + "/Deep/Deeper/Long name with ée and ß.text"),
            test::ReadBytes(reference + "/DOCS/Deep/Deeper/Long name with ée and ß.text"));
  // Nothing beyond the two chosen paths may appear in DEST.
  EXPECT_EQ(test::FolderEntries(some), (std::vector<std::string>{"Deep", "Çà.txt"}));

  // The deleted file comes back with its bytes, '_' for its first letter.
  CommandResult listed = Vnk({"ls", image, "--deleted"});
  // A deleted entry is listed with '?' standing in for its lost first letter, and is marked
  // "(deleted)".
  EXPECT_NE(listed.out.find("      2500  ---A  ?ELME.BIN  (deleted)\n"), std::string::npos) << listed.out;
  const std::string recovered = dir_.File("recovered");
  // With --deleted, extraction writes the deleted file under '_' plus the rest of its name. It
  // must hold exactly the bytes MakeRichDisk recorded.
  CommandResult undeleted = Vnk({"extract", image, recovered, "--deleted"});
  EXPECT_EQ(undeleted.exitCode, 0) << undeleted.err;
  EXPECT_EQ(test::ReadBytes(recovered + "/_ELME.BIN"), deleted);
}

// 1440 and 720 are the two disk sizes the suite is instantiated with.
INSTANTIATE_TEST_SUITE_P(Sizes, VnkFiles, ::testing::Values(1440, 720));

TEST(VnkFilesDrive, ListsTheDiskInADrive) {
  test::TempDir dir;
  const std::string disk = dir.File("a.img");
  test::MakeFatDisk(disk, 1440, "INDRIVE");
  test::PutFile(disk, "::Report for 1999.txt", test::BytesOf("hello"));
  // VORNAK_DRIVE_A makes the drive name "a:" read the image file. XDG_DATA_HOME points vnk's data
  // folder into the temporary folder for the test's duration.
  test::ScopedEnvironment environment({{"VORNAK_DRIVE_A", disk}, {"XDG_DATA_HOME", dir.File("data")}});
  CommandResult listed = Vnk({"ls", "a:"});
  EXPECT_EQ(listed.exitCode, 0) << listed.err;
  // The volume label goes to stderr only, so stdout holds just the entries.
  EXPECT_EQ(listed.err, "Volume label: INDRIVE\n");
  EXPECT_NE(listed.out.find("         5  ---A  Report for 1999.txt\n"), std::string::npos) << listed.out;
  // The drive is named here as "A:", where the listing used "a:". Both spellings must reach the
  // same disk.
  CommandResult extracted = Vnk({"extract", "A:", dir.File("out")});
  EXPECT_EQ(extracted.exitCode, 0) << extracted.err;
  EXPECT_EQ(test::ReadBytes(dir.File("out/Report for 1999.txt")), test::BytesOf("hello"));
}

TEST(VnkFilesDrive, ASectorThatCannotBeReadIsNamedAndLeftZero) {
  test::TempDir dir;
  const std::string disk = dir.File("a.img");
  test::MakeFatDisk(disk, 1440);
  // 2000 random bytes take four 512-byte clusters. The 9 is handed to RandomBytes along with the
  // length.
  const Bytes contents = test::RandomBytes(2000, 9);
  test::PutFile(disk, "::FIRST.BIN", contents);  // clusters 2 to 5: sectors 33 to 36
  // The EIO shim is preloaded so that reads of sector 34 from this file fail. The ASAN option lets
  // the preloaded shim coexist with a sanitizer build.
  test::ScopedEnvironment environment({{"VORNAK_DRIVE_A", disk},
                                       {"XDG_DATA_HOME", dir.File("data")},
                                       {"LD_PRELOAD", EIO_SHIM_PATH},
                                       {"VORNAK_TEST_EIO_FILE", disk},
                                       {"VORNAK_TEST_EIO_SECTORS", "34"},
                                       {"ASAN_OPTIONS", "verify_asan_link_order=0"}});
  // VnkWithin bounds the run at 30, so a read that retried forever would fail the test instead of
  // hanging it.
  CommandResult extracted = test::VnkWithin(30, {"extract", "A:", dir.File("out")});
  // The damaged file still counts as a failure in the exit status, even though extraction carries
  // on.
  EXPECT_EQ(extracted.exitCode, 1);
  EXPECT_NE(extracted.err.find("sector 34 of A: cannot be read"), std::string::npos) << extracted.err;
  EXPECT_NE(extracted.err.find("FIRST.BIN is damaged: its sector 34 could not be read"), std::string::npos)
      << extracted.err;
  Bytes expected = contents;
  // Sector 34 is the file's second cluster, so its bytes 512 to 1023 are expected as zeros. The
  // rest of the file must arrive intact.
  std::fill_n(expected.begin() + 512, 512, 0);
  EXPECT_EQ(test::ReadBytes(dir.File("out/FIRST.BIN")), expected);

  // The catalogue of the drive names the same sector among the disk's problems.
  const std::string json = dir.File("catalog.json");
  // The catalogue is written to a JSON file, and that file must report the same unreadable sector.
  CommandResult catalogued = test::VnkWithin(30, {"catalog", "--format", "json", "A:", "-o", json});
  EXPECT_NE(test::TextOf(test::ReadBytes(json)).find("sector 34 cannot be read ("), std::string::npos)
      << catalogued.err;
}

// Crafted disks: a fresh 1.44 MB file system (one sector per cluster, data
// from sector 33) with entries and FAT values written by hand.
class CraftedDisk {
 public:
  // The freshly formatted disk is held in memory. Every edit below changes only bytes_, and
  // nothing reaches the file until Save.
  explicit CraftedDisk(const test::TempDir& dir) : path_(dir.File("crafted.img")) {
    test::MakeFatDisk(path_, 1440);
    bytes_ = test::ReadBytes(path_);
  }
  // Sets the FAT entry of `cluster` in both copies.
  void Fat(uint16_t cluster, uint16_t value) {
    for (std::size_t copy = 0; copy < 2; ++copy) {
      // The first FAT starts at byte 512, after the boot sector. The second follows nine sectors
      // later. Each FAT12 entry takes a byte and a half. For example, cluster 3 sits at 512 + 4 in
      // the first copy, and at 512 + 4608 + 4 in the second.
      const std::size_t at = 512 + copy * 9 * 512 + cluster * 3 / 2;
      if (cluster & 1) {
        // An odd cluster owns the high nibble of its first byte and all of the next byte, so the
        // low nibble, which belongs to the even neighbour, is kept. For example, value 0xFFF at
        // cluster 3 sets byte 516's high nibble to F and byte 517 to 0xFF.
        bytes_[at] = static_cast<uint8_t>((bytes_[at] & 0x0F) | (value << 4));
        bytes_[at + 1] = static_cast<uint8_t>(value >> 4);
      } else {
        // An even cluster owns the whole first byte and the low nibble of the next. The next
        // byte's high nibble belongs to the odd neighbour and is preserved.
        bytes_[at] = static_cast<uint8_t>(value);
        bytes_[at + 1] = static_cast<uint8_t>((bytes_[at + 1] & 0xF0) | ((value >> 8) & 0x0F));
      }
    }
  }
  // Chains `count` clusters from `first` on, one after the other.
  void Chain(uint16_t first, uint16_t count) {
    for (uint16_t cluster = first; cluster < first + count; ++cluster) {
      // The last cluster gets 0xFFF as its end of chain. For example, Chain(3, 2) sets 3→4 and
      // 4→0xFFF, and Chain(5, 1) marks cluster 5 alone as a one-cluster chain.
      Fat(cluster, cluster + 1 < first + count ? static_cast<uint16_t>(cluster + 1) : uint16_t{0xFFF});
    }
  }
  // Puts 32-byte entries into the root folder (folder 0) or a cluster.
  void Entries(uint16_t cluster, const std::vector<Bytes>& entries) {
    // The root folder begins at sector 19, after the boot sector and the two 9-sector FATs.
    // Cluster n begins at sector 33 + n − 2. Entries are copied in order, 32 bytes apart, and
    // nothing checks that they stay within one sector, which holds 16 of them.
    std::size_t at = cluster == 0 ? 19 * 512 : (33 + cluster - 2) * std::size_t{512};
    for (const Bytes& entry : entries) {
      std::copy(entry.begin(), entry.end(), bytes_.begin() + static_cast<std::ptrdiff_t>(at));
      at += 32;
    }
  }
  // Cuts the image short, as a raw image cut off in a copy.
  void Truncate(std::size_t bytes) { bytes_.resize(bytes); }
  // Wipes the first FAT, leaving the second.
  void WipeFirstFat() { std::fill_n(bytes_.begin() + 512, 9 * 512, 0); }
  // Fills all 512 bytes of a data cluster with one value, so a file's contents can be checked byte
  // for byte.
  void Fill(uint16_t cluster, uint8_t value) {
    std::fill_n(bytes_.begin() + (33 + cluster - 2) * 512, 512, value);
  }
  // Writes the edited bytes over the formatted file and returns its path. A case can therefore
  // craft first and then save once.
  const std::string& Save() {
    test::WriteBytes(path_, bytes_);
    return path_;
  }

 private:
  std::string path_;
  Bytes bytes_;
};

// Builds a short directory entry with its first cluster at bytes 26–27 and its size at bytes
// 28–31, both little-endian. A first cluster of 0 is used below for empty files.
Bytes Entry(std::string_view name11, uint8_t attributes, uint16_t cluster, uint32_t size) {
  Bytes entry = test::ShortEntry(name11, attributes);
  entry[26] = static_cast<uint8_t>(cluster);
  entry[27] = static_cast<uint8_t>(cluster >> 8);
  for (int i = 0; i < 4; ++i) entry[28 + i] = static_cast<uint8_t>(size >> (8 * i));
  entry[24] = 0x21;  // 1980-01-01
  return entry;
}

// The long-name entries for `name` carrying the checksum of `shortEntry`
// (or `checksumDelta` away from it).
std::vector<Bytes> LongName(std::string_view name, const Bytes& shortEntry, int checksumDelta = 0) {
  uint8_t sum = 0;
  // This is the FAT long-name checksum: rotate the sum right by one bit and add the next of the 11
  // short-name bytes. The long-name pieces must carry it to be tied to that short entry.
  for (std::size_t i = 0; i < 11; ++i) sum = static_cast<uint8_t>(((sum & 1) << 7) + (sum >> 1) + shortEntry[i]);
  std::vector<Bytes> pieces = test::LongNameEntries(name);
  // Byte 13 of each long-name piece holds the checksum. A nonzero checksumDelta makes the pieces
  // belong to no entry, which is how the impostor case is built.
  for (Bytes& piece : pieces) piece[13] = static_cast<uint8_t>(sum + checksumDelta);
  return pieces;
}

// The long-name pieces must come directly before their short entry, so the short entry is appended
// last.
std::vector<Bytes> With(std::vector<Bytes> first, const Bytes& last) {
  first.push_back(last);
  return first;
}

// One crafted disk, the vnk command run on it, and what must come out.
struct HostileCase {
  const char* fault;
  void (*craft)(CraftedDisk&);
  std::vector<std::string> command;  // after the image; "DEST" stands for the folder
  int exitCode;
  // The leading '>' is not part of the text searched for; it only selects stdout.
  const char* message;  // in stderr, or (for ls) in stdout when it starts with '>'
};

// Each case has to end in its message within the time bound, and must leave nothing outside DEST.
const HostileCase kHostile[] = {
    {"chain that loops",
     [](CraftedDisk& d) {
       // A 5000-byte file whose chain runs 2→3→2. The message expects 1024 bytes, the two clusters
       // read before the loop is seen.
       d.Entries(0, {Entry("LOOP    BIN", 0x20, 2, 5000)});
       d.Fat(2, 3);
       d.Fat(3, 2);
     },
     {"extract", "DEST"}, 1, "LOOP.BIN is damaged: its cluster chain loops back to cluster 2: 1024 of its 5000 bytes read"},
    {"chain past the disk",
     [](CraftedDisk& d) {
       d.Entries(0, {Entry("FAR     BIN", 0x20, 2, 1024)});
       // 0xF00, shown as 3840 in the message, must be rejected as not naming a data cluster rather
       // than being followed.
       d.Fat(2, 0xF00);
     },
     {"extract", "DEST"}, 1, "FAR.BIN is damaged: its cluster chain leads to cluster 3840, which is not a data cluster"},
    {"chain into a reserved value",
     [](CraftedDisk& d) {
       d.Entries(0, {Entry("RESERVEDBIN", 0x20, 2, 1024)});
       // 0xFF2 falls in FAT12's reserved range rather than the end-of-chain range. Only cluster
       // 2's 512 bytes are read.
       d.Fat(2, 0xFF2);
     },
     {"extract", "DEST"}, 1, "runs into a reserved value after cluster 2: 512 of its 1024 bytes read"},
    {"image cut short before a file's clusters",
     [](CraftedDisk& d) {
       d.Entries(0, {Entry("CUT     BIN", 0x20, 10, 512)});
       d.Fat(10, 0xFFF);
       // 40 sectors are kept, but cluster 10 starts at sector 33 + 8 = 41, so the file's only
       // cluster lies beyond the image's end.
       d.Truncate(40 * 512);
     },
     {"extract", "DEST"}, 1, "CUT.BIN is damaged: its cluster 10 lies past the end of the disk"},
    {"first cluster in the reserved area",
     [](CraftedDisk& d) { d.Entries(0, {Entry("LOW     BIN", 0x20, 1, 10)}); },
     {"extract", "DEST"}, 1, "leads to cluster 1, which is not a data cluster"},
    {"size larger than its chain",
     [](CraftedDisk& d) {
       d.Entries(0, {Entry("SHORT   BIN", 0x20, 2, 100000)});
       // The chain is one cluster long, so only 512 of the claimed 100000 bytes exist.
       d.Fat(2, 0xFFF);
     },
     {"extract", "DEST"}, 1, "SHORT.BIN is damaged: its cluster chain ends early: 512 of its 100000 bytes read"},
    {"two files on one chain",
     [](CraftedDisk& d) {
       // Both entries start at cluster 2. The first to be read owns it, and the second is
       // reported.
       d.Entries(0, {Entry("FIRST   BIN", 0x20, 2, 10), Entry("SECOND  BIN", 0x20, 2, 10)});
       d.Fat(2, 0xFFF);
     },
     {"extract", "DEST"}, 1, "SECOND.BIN is damaged: its cluster 2 belongs to another file or folder already read"},
    {"first FAT wiped",
     [](CraftedDisk& d) {
       d.Entries(0, {Entry("WHOLE   BIN", 0x20, 2, 1000)});
       d.Fat(2, 3);
       d.Fat(3, 0xFFF);
       // Wiping the first FAT leaves the chain 2→3 only in the second copy. Extraction succeeds
       // with exit 0 and says which copy it used.
       d.WipeFirstFat();
     },
     {"extract", "DEST"}, 0, "the first FAT is damaged; copy 2 is read"},
    {"folder that contains itself",
     [](CraftedDisk& d) {
       d.Entries(0, {Entry("SUB        ", 0x10, 2, 0)});
       // The subfolder's only entry points back at its own cluster 2, so a recursive listing would
       // never end if it were followed.
       d.Entries(2, {Entry("SELF       ", 0x10, 2, 0)});
       d.Fat(2, 0xFFF);
     },
     {"ls", "-R"}, 1, "SUB/SELF: it is a folder already read (cluster 2), so it is not read again"},
    {"folder that contains its parent",
     [](CraftedDisk& d) {
       d.Entries(0, {Entry("A          ", 0x10, 2, 0)});
       d.Entries(2, {Entry("B          ", 0x10, 3, 0)});
       // The loop here spans two levels: A holds B, and B holds BACK, which points at A's cluster.
       d.Entries(3, {Entry("BACK       ", 0x10, 2, 0)});
       d.Fat(2, 0xFFF);
       d.Fat(3, 0xFFF);
     },
     {"extract", "DEST"}, 1, "A/B/BACK: it is a folder already read (cluster 2)"},
    {"folder chain that loops",
     [](CraftedDisk& d) {
       d.Entries(0, {Entry("RING       ", 0x10, 2, 0)});
       // Here the folder's own cluster chain loops, rather than an entry pointing back.
       d.Fat(2, 3);
       d.Fat(3, 2);
     },
     {"ls", "-R"}, 1, "RING: its cluster chain loops back to cluster 2"},
    {"long name with a slash and dots",
     [](CraftedDisk& d) {
       const Bytes file = Entry("EVIL    TXT", 0x20, 0, 0);
       // The long name holds slashes and dots. It must be written as one name inside DEST, with
       // each '/' turned into '_'.
       d.Entries(0, With(LongName("../../evil", file), file));
     },
     {"extract", "DEST"}, 0, "../../evil: written as \".._.._evil\""},
    {"long name \"..\"",
     [](CraftedDisk& d) {
       const Bytes folder = Entry("DOTS       ", 0x10, 2, 0);
       // A folder whose long name is ".." is written as "__", so its contents stay under DEST.
       d.Entries(0, With(LongName("..", folder), folder));
       d.Entries(2, {Entry("INSIDE  TXT", 0x20, 0, 0)});
       d.Fat(2, 0xFFF);
     },
     {"extract", "DEST"}, 0, "..: written as \"__\""},
    {"control characters in a short name",
     [](CraftedDisk& d) { d.Entries(0, {Entry("\x1b[2JX   TXT", 0x20, 0, 0)}); },
     {"extract", "DEST"}, 0, "\\x1B[2JX.TXT: written as \"_[2JX.TXT\""},
    {"a name of blanks",
     [](CraftedDisk& d) { d.Entries(0, {Entry("           ", 0x20, 0, 0)}); },
     {"extract", "DEST"}, 0, ": written as \"_\""},
    {"long name whose checksum is another name's",
     [](CraftedDisk& d) {
       const Bytes file = Entry("REAL    TXT", 0x20, 0, 0);
       // The checksum is off by one, so the long name must be ignored and the entry listed by its
       // short name.
       d.Entries(0, With(LongName("Impostor name.txt", file, 1), file));
     },
     {"ls"}, 0, ">         0  ---A  REAL.TXT\n"},
    {"deleted file whose clusters are taken again",
     [](CraftedDisk& d) {
       // 0xE5 as the first byte marks the entry deleted. 600 bytes need clusters 2 and 3, and the
       // live file NEW.TXT holds cluster 3.
       Bytes gone = Entry("\xE5OST    TXT", 0x20, 2, 600);
       d.Entries(0, {gone, Entry("NEW     TXT", 0x20, 3, 10)});
       d.Fat(3, 0xFFF);
     },
     {"extract", "DEST", "--deleted"}, 0, "?OST.TXT (deleted) cannot be recovered: its cluster 3 is in use again"},
    {"deleted file whose cluster a live file listed after it holds, that cluster marked free",
     [](CraftedDisk& d) {
       Bytes gone = Entry("\xE5OST    TXT", 0x20, 2, 600);
       // The same disk, but without marking cluster 3 in the FAT. The overlap has to be found from
       // the live entry alone.
       d.Entries(0, {gone, Entry("NEW     TXT", 0x20, 3, 10)});
     },
     {"extract", "DEST", "--deleted"}, 0, "?OST.TXT (deleted) cannot be recovered: its cluster 3 is in use again"},
};

TEST(VnkFilesHostile, EveryCraftedDiskEndsInItsMessageAndWritesOnlyUnderDest) {
  for (const HostileCase& hostile : kHostile) {
    SCOPED_TRACE(hostile.fault);
    // Each case gets its own temporary folder, so cases cannot affect one another.
    test::TempDir dir;
    CraftedDisk disk(dir);
    hostile.craft(disk);
    const std::string image = disk.Save();
    const std::string dest = dir.File("dest");
    // The image always follows the command word, and every "DEST" placeholder is replaced by the
    // case's own folder.
    std::vector<std::string> arguments{hostile.command[0], image};
    for (std::size_t i = 1; i < hostile.command.size(); ++i) {
      arguments.push_back(hostile.command[i] == "DEST" ? dest : hostile.command[i]);
    }
    CommandResult result = test::VnkWithin(30, arguments);
    EXPECT_EQ(result.exitCode, hostile.exitCode) << result.err;
    const std::string message = hostile.message;
    // A message starting with '>' is looked for in stdout without its marker. Any other message is
    // looked for in stderr.
    if (message[0] == '>') {
      EXPECT_NE(result.out.find(message.substr(1)), std::string::npos) << result.out;
    } else {
      EXPECT_NE(result.err.find(message), std::string::npos) << result.err;
    }
    // Only the image and DEST in the test's folder, and DEST's files all
    // regular files or folders.
    std::vector<std::string> expected{"crafted.img"};
    // ls must create nothing at all, and extract only DEST. A file escaping through "../" would
    // show up as an extra entry here.
    if (hostile.command[0] == "extract") expected.push_back("dest");
    EXPECT_EQ(test::FolderEntries(dir.path()), expected);
    if (hostile.command[0] == "extract") {
      // Symbolic links or special files inside DEST would fail this check.
      for (const auto& item : fs::recursive_directory_iterator(dest)) {
        EXPECT_TRUE(item.is_regular_file() || item.is_directory()) << item.path();
      }
    }
  }
}

TEST(VnkFilesHostile, ADamagedFileIsWrittenAsFarAsItReads) {
  test::TempDir dir;
  CraftedDisk disk(dir);
  // 2000 bytes, of which only clusters 2 ('a') and 3 ('b') are chained before the break.
  disk.Entries(0, {Entry("PART    BIN", 0x20, 2, 2000)});
  disk.Fill(2, 'a');
  disk.Fill(3, 'b');
  disk.Fat(2, 3);
  disk.Fat(3, 0);  // marked free: the chain breaks off
  CommandResult result = test::VnkWithin(30, {"extract", disk.Save(), dir.File("dest")});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_NE(result.err.find("PART.BIN is damaged: its cluster chain breaks off after cluster 3"), std::string::npos)
      << result.err;
  // The expected output is the 1024 bytes read before the break, not zero-padded to 2000.
  Bytes expected(512, 'a');
  expected.insert(expected.end(), 512, 'b');
  EXPECT_EQ(test::ReadBytes(dir.File("dest/PART.BIN")), expected);
}

TEST(VnkFilesHostile, ASymbolicLinkInDestIsNeitherFollowedNorReplaced) {
  test::TempDir dir;
  CraftedDisk disk(dir);
  disk.Entries(0, {Entry("SUB        ", 0x10, 2, 0), Entry("FILE    TXT", 0x20, 0, 0)});
  disk.Entries(2, {Entry("INNER   TXT", 0x20, 0, 0)});
  disk.Fat(2, 0xFFF);
  const std::string image = disk.Save();
  const std::string dest = dir.File("dest");
  const std::string outside = dir.File("outside");
  ASSERT_EQ(::mkdir(dest.c_str(), 0777), 0);
  ASSERT_EQ(::mkdir(outside.c_str(), 0777), 0);
  test::WriteBytes(outside + "/target", test::BytesOf("keep"));
  // SUB and FILE.TXT already exist in DEST as links to outside. Even with --force, vnk must
  // neither write through them nor replace them.
  ASSERT_EQ(::symlink(outside.c_str(), (dest + "/SUB").c_str()), 0);
  ASSERT_EQ(::symlink((outside + "/target").c_str(), (dest + "/FILE.TXT").c_str()), 0);
  CommandResult result = test::VnkWithin(30, {"extract", image, dest, "--force"});
  EXPECT_EQ(result.exitCode, 1);
  // One message covers the folder whose name is taken, and the other covers the file that is not
  // regular.
  EXPECT_NE(result.err.find("something else has that name"), std::string::npos) << result.err;
  EXPECT_NE(result.err.find("exists and is not a regular file"), std::string::npos) << result.err;
  // The folder outside must keep only its original file, with its original contents.
  EXPECT_EQ(test::FolderEntries(outside), std::vector<std::string>{"target"});
  EXPECT_EQ(test::ReadBytes(outside + "/target"), test::BytesOf("keep"));
}


// The image being read lies in DEST under the name of a file on its disk:
// by that name, through a symbolic link, as another hard link, or as the
// file behind drive A:. --force refuses before it writes anything.
TEST(VnkFilesHostile, TheFileBeingReadIsNeverWrittenOver) {
  enum class Way { Direct, SymbolicLink, HardLink, Drive };
  for (Way way : {Way::Direct, Way::SymbolicLink, Way::HardLink, Way::Drive}) {
    SCOPED_TRACE(static_cast<int>(way));
    test::TempDir dir;
    CraftedDisk disk(dir);
    // AAA.TXT comes before DISK.IMG on the disk. An empty AAA.TXT in DEST would show that
    // something was written before the refusal.
    disk.Entries(0, {Entry("AAA     TXT", 0x20, 0, 0), Entry("DISK    IMG", 0x20, 2, 3)});
    disk.Fill(2, 'x');
    disk.Fat(2, 0xFFF);
    const std::string image = disk.Save();
    const Bytes original = test::ReadBytes(image);
    const std::string dest = dir.File("dest");
    ASSERT_EQ(::mkdir(dest.c_str(), 0777), 0);
    const std::string inDest = dest + "/DISK.IMG";
    std::string source = inDest;
    if (way == Way::HardLink) {
      // The hard link gives the image a second name inside DEST while vnk reads it by its original
      // name.
      ASSERT_EQ(::link(image.c_str(), inDest.c_str()), 0);
      source = image;
    } else {
      // In every other way the image itself moves into DEST, and is read from there directly or
      // through what follows.
      ASSERT_EQ(::rename(image.c_str(), inDest.c_str()), 0);
    }
    if (way == Way::SymbolicLink) {
      source = dir.File("link.img");
      // The link outside DEST is read, while its target is the file in DEST that would be written
      // over.
      ASSERT_EQ(::symlink(inDest.c_str(), source.c_str()), 0);
    }
    std::optional<test::ScopedEnvironment> drive;
    if (way == Way::Drive) {
      // The optional environment is emplaced only in the drive case, and it stays in force until
      // the end of this iteration.
      drive.emplace(std::vector<std::pair<std::string, std::optional<std::string>>>{
          {"VORNAK_DRIVE_A", inDest}, {"XDG_DATA_HOME", dir.File("data")}});
      source = "A:";
    }
    CommandResult result = test::VnkWithin(30, {"extract", source, dest, "--force"});
    EXPECT_EQ(result.exitCode, 1);
    // The message names the path inside DEST, whichever name vnk was given.
    EXPECT_NE(result.err.find("\"" + inDest + "\" is the disk being read; it is not written over"),
              std::string::npos)
        << result.err;
    EXPECT_EQ(test::ReadBytes(inDest), original);
    // DEST holds only the image, which is proof that no file, including AAA.TXT, was written.
    EXPECT_EQ(test::FolderEntries(dest), std::vector<std::string>{"DISK.IMG"});
  }
}

// Another process swaps a folder vnk has just made for a symbolic link to a
// folder outside DEST, while vnk writes the files that belong in it (slowed).
TEST(VnkFilesHostile, AFolderSwappedForALinkMeanwhileLeadsNoFileOutsideDest) {
  test::TempDir dir;
  CraftedDisk disk(dir);
  disk.Entries(0, {Entry("SUB        ", 0x10, 2, 0)});
  disk.Fat(2, 0xFFF);
  std::vector<Bytes> inner;
  for (char letter = 'A'; letter < 'A' + 12; ++letter) {
    // Twelve one-byte files, A to L, at clusters 3 to 14, each a one-cluster chain. This gives vnk
    // many writes to make after it creates SUB.
    inner.push_back(Entry(std::string(1, letter) + "       TXT", 0x20, static_cast<uint16_t>(3 + letter - 'A'), 1));
    disk.Fat(static_cast<uint16_t>(3 + letter - 'A'), 0xFFF);
  }
  disk.Entries(2, inner);
  const std::string image = disk.Save();
  const std::string dest = dir.File("dest");
  const std::string outside = dir.File("outside");
  ASSERT_EQ(::mkdir(outside.c_str(), 0777), 0);
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    // Each round starts from an absent DEST, so vnk has to create SUB anew for the swapper to
    // catch.
    std::filesystem::remove_all(dest);
    std::atomic<bool> done{false};
    std::atomic<bool> swapped{false};
    std::thread swapper([&] {
      const std::string sub = dest + "/SUB";
      // The thread spins until it has swapped once or vnk has finished. It renames the real SUB
      // out of the way and puts a link to the outside folder in its place.
      while (!done && !swapped) {
        struct stat facts {};
        if (::lstat(sub.c_str(), &facts) == 0 && S_ISDIR(facts.st_mode) &&
            ::rename(sub.c_str(), (dest + "/moved").c_str()) == 0) {
          swapped = ::symlink(outside.c_str(), sub.c_str()) == 0;
        }
      }
    });
    // The file-calls shim slows vnk's writes under DEST, which widens the window in which the swap
    // lands.
    test::ScopedEnvironment slow({{"LD_PRELOAD", FILE_CALLS_SHIM_PATH},
                                  {"VORNAK_TEST_SLOW_FOLDER", dest},
                                  {"VORNAK_TEST_SLOW_WRITES", "3000"},
                                  {"ASAN_OPTIONS", "verify_asan_link_order=0"}});
    CommandResult result = test::VnkWithin(30, {"extract", image, dest});
    // The swapper stops only once vnk has returned. A swap that never happened fails the assertion
    // below instead of hanging the test.
    done = true;
    swapper.join();
    ASSERT_TRUE(swapped) << "the folder was never made: " << result.err;
    // Whatever vnk reported, none of the twelve files may have reached the outside folder through
    // the link.
    EXPECT_EQ(test::FolderEntries(outside), std::vector<std::string>{}) << result.err;
  }
}

// A disk of 2,800 folders, each inside the one before: with names as long
// as a folder's cluster holds, or with short ones. vnk runs with little
// memory; the walk is cut where the path or the depth ends, and says where.
TEST(VnkFilesHostile, ANestedFolderTreeIsCutWhereAPathEnds) {
  struct Case {
    const char* names;
    std::string first;  // the first folder's name
    const char* cut;    // in the message
  };
  // A 190-letter base plus a 4-digit number gives 194 characters. That is 15 long-name pieces plus
  // the short entry, filling a 512-byte cluster with exactly 16 entries.
  const std::string longName(190, 'n');
  for (const Case& c : {Case{"long", longName + "0001", "bytes of path"}, Case{"short", "F0001", "255 folders"}}) {
    SCOPED_TRACE(c.names);
    test::TempDir dir;
    CraftedDisk disk(dir);
    constexpr int kFolders = 2800;
    for (int i = 0; i < kFolders; ++i) {
      char number[8];
      // "%04d" gives each folder a fixed-width number, so "F0001" plus six blanks fills the
      // 11-byte short name.
      std::snprintf(number, sizeof number, "%04d", i + 1);
      // Folder i lives in cluster 2 + i and is held by the previous folder's cluster 1 + i, or by
      // the root for i = 0. Each folder is therefore nested inside the one before.
      const Bytes folder = Entry("F" + std::string(number) + "      ", 0x10, static_cast<uint16_t>(2 + i), 0);
      const uint16_t holder = i == 0 ? 0 : static_cast<uint16_t>(1 + i);
      if (c.names == std::string("long")) {
        disk.Entries(holder, With(LongName(longName + number, folder), folder));
      } else {
        disk.Entries(holder, {folder});
      }
      disk.Fat(static_cast<uint16_t>(2 + i), 0xFFF);
    }
    const std::string image = disk.Save();
    // 200 MB of address space: the whole listing at once needs gigabytes.
    auto limited = [&](std::vector<std::string> arguments) {
      // prlimit caps vnk's address space at 200 MB. An attempt to build the whole tree in memory
      // would then end in bad_alloc rather than succeeding.
      std::vector<std::string> argv{"prlimit", "--as=200000000", VNK_PATH};
      argv.insert(argv.end(), arguments.begin(), arguments.end());
      return test::Run(argv);
    };
    // GTEST_SKIP here skips the whole test, both cases included, when the limit cannot be applied.
    if (test::ToolPath("prlimit").empty()) GTEST_SKIP() << "prlimit (util-linux) is missing";
    CommandResult tried = limited({"help"});
    if (tried.exitCode != 0) GTEST_SKIP() << "vnk does not run under a memory limit here: " << tried.err;

    CommandResult listed = limited({"ls", image, "-R"});
    EXPECT_EQ(listed.exitCode, 1) << listed.err;
    // The listing must still begin with the first folder, so output is produced before the walk is
    // cut.
    EXPECT_EQ(listed.out.rfind("1980-01-01 00:00:00       <DIR>  ----  " + c.first + "\n", 0), 0u)
        << listed.out.substr(0, 300);
    EXPECT_NE(listed.err.find(c.cut), std::string::npos) << listed.err.substr(0, 300);
    // Running out of memory must not be the way the walk ends.
    EXPECT_EQ(listed.err.find("bad_alloc"), std::string::npos);
    CommandResult extracted = limited({"extract", image, dir.File("dest")});
    EXPECT_EQ(extracted.exitCode, 1) << extracted.err.substr(0, 300);
    EXPECT_NE(extracted.err.find(c.cut), std::string::npos) << extracted.err.substr(0, 300);
    // Extraction writes the folders it reached before the cut.
    EXPECT_TRUE(std::filesystem::is_directory(dir.File("dest/" + c.first)));
  }
}

// A drive whose file ends early (its reads past the end find nothing) stops
// the read once, with one message, instead of a warning for every sector.
TEST(VnkFilesDrive, ADriveFileCutShortStopsTheReadOnce) {
  test::TempDir dir;
  const std::string disk = dir.File("a.img");
  test::MakeFatDisk(disk, 1440);
  std::string lost;
  // The failing sectors are passed as one comma-separated list: "1000,1001,…,1099".
  for (int sector = 1000; sector < 1100; ++sector) lost += (lost.empty() ? "" : ",") + std::to_string(sector);
  test::ScopedEnvironment environment({{"VORNAK_DRIVE_A", disk},
                                       {"XDG_DATA_HOME", dir.File("data")},
                                       {"LD_PRELOAD", EIO_SHIM_PATH},
                                       {"VORNAK_TEST_EIO_FILE", disk},
                                       {"VORNAK_TEST_EIO_SECTORS", lost},
                                       {"VORNAK_TEST_EIO_ERRNO", std::to_string(ENOSPC)},
                                       {"ASAN_OPTIONS", "verify_asan_link_order=0"}});
  for (const std::string command : {"ls", "extract"}) {
    SCOPED_TRACE(command);
    std::vector<std::string> arguments{command, "A:"};
    if (command == "extract") arguments.push_back(dir.File("out"));
    CommandResult result = test::VnkWithin(30, arguments);
    EXPECT_EQ(result.exitCode, 1);
    // The whole of stderr must be one line, beginning with this prefix, even though a hundred
    // sectors fail.
    EXPECT_EQ(result.err.rfind("vnk " + command + ": A: stopped answering at sector 1000: ", 0), 0u) << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    // Stopping happens before anything is written, so not even DEST is created.
    EXPECT_FALSE(std::filesystem::exists(dir.File("out")));
  }
}

// PATHs that name one file twice, or a file inside a folder also named:
// each file is taken once, whole. A PATH that is not on the disk leaves no
// DEST behind.
TEST(VnkFilesHostile, EachFileIsTakenOnceHoweverManyPathsNameIt) {
  struct Case {
    std::vector<std::string> paths;
    int exitCode;
    std::vector<std::string> written;  // under DEST, with folders
  };
  // The disk holds DOCS (cluster 2) containing BIG.BIN (1000 bytes, clusters 3–4), and README.TXT
  // (10 bytes, cluster 5). A file named on its own goes to DEST's top level, while one reached
  // through its folder keeps the folder.
  const Case cases[] = {
      {{"DOCS", "DOCS/BIG.BIN"}, 0, {"DOCS", "DOCS/BIG.BIN"}},
      {{"docs/big.bin", "DOCS"}, 0, {"DOCS", "DOCS/BIG.BIN"}},
      {{"README.TXT", "readme.txt"}, 0, {"README.TXT"}},
      {{"DOCS/BIG.BIN", "/"}, 0, {"DOCS", "DOCS/BIG.BIN", "README.TXT"}},
      {{"DOCS/BIG.BIN", "README.TXT"}, 0, {"BIG.BIN", "README.TXT"}},
      {{"README.TXT", "NOPE"}, 1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.paths));
    test::TempDir dir;
    CraftedDisk disk(dir);
    disk.Entries(0, {Entry("DOCS       ", 0x10, 2, 0), Entry("README  TXT", 0x20, 5, 10)});
    disk.Entries(2, {Entry("BIG     BIN", 0x20, 3, 1000)});
    disk.Chain(2, 1);
    disk.Chain(3, 2);
    // Each Chain call ends its chain with 0xFFF. BIG.BIN's chain runs 3→4.
    disk.Chain(5, 1);
    disk.Fill(3, 'b');
    disk.Fill(4, 'b');
    disk.Fill(5, 'r');
    const std::string dest = dir.File("dest");
    std::vector<std::string> arguments{"extract", disk.Save(), dest};
    arguments.insert(arguments.end(), c.paths.begin(), c.paths.end());
    CommandResult result = test::VnkWithin(30, arguments);
    EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
    if (c.exitCode != 0) {
      EXPECT_NE(result.err.find("no file or folder \"NOPE\" on the disk"), std::string::npos) << result.err;
      EXPECT_FALSE(std::filesystem::exists(dest));
      continue;
    }
    EXPECT_EQ(result.err, "");
    const auto tree = Tree(dest);
    std::vector<std::string> written;
    // Tree is iterated in path order, so the collected list can be compared with the expected one
    // as written.
    for (const auto& [path, entry] : tree) {
      written.push_back(path);
      if (path.ends_with("BIG.BIN")) {
        // A partial copy, or two copies written one over the other, would differ from the full
        // 1000 bytes.
        EXPECT_EQ(entry.bytes, Bytes(1000, 'b'));
      } else if (path.ends_with("README.TXT")) {
        EXPECT_EQ(entry.bytes, Bytes(10, 'r'));
      }
    }
    EXPECT_EQ(written, c.written);
  }
}

// Long names the local file system cannot take: more than 255 bytes in
// UTF-8 (204 accented letters), or 31 pieces. The file is written under its
// short name, whole, and the exit status says it was not written as named;
// so too when it is asked for by its long name.
TEST(VnkFilesHostile, ANameTooLongForTheFileSystemIsWrittenUnderItsShortName) {
  struct Case {
    const char* fault;
    std::string longName;  // one byte a letter, as the long name stores it
    std::string typed;     // the same in UTF-8
  };
  const Case cases[] = {
      {"accented", std::string(204, '\xE9'), [] {
         std::string utf8;
         for (int i = 0; i < 204; ++i) utf8 += "\xC3\xA9";
         return utf8;
       }()},
      {"31 pieces", std::string(403, 'a'), std::string(403, 'a')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    for (bool byPath : {false, true}) {
      SCOPED_TRACE(byPath ? "asked for by path" : "the whole disk");
      test::TempDir dir;
      CraftedDisk disk(dir);
      const Bytes file = Entry("LONG~1  TXT", 0x20, 2, 5);
      disk.Entries(0, With(LongName(c.longName, file), file));
      disk.Fat(2, 0xFFF);
      disk.Fill(2, 'z');
      const std::string image = disk.Save();
      const std::string dest = dir.File("dest");
      CommandResult listed = Vnk({"ls", image});
      // ls must still show the full long name, since listing writes no file.
      EXPECT_NE(listed.out.find("  " + c.typed + "\n"), std::string::npos) << listed.out;
      std::vector<std::string> arguments{"extract", image, dest};
      // Asked for by its long name, the file is still matched, and still written under the short
      // name.
      if (byPath) arguments.push_back(c.typed);
      CommandResult result = test::VnkWithin(30, arguments);
      // The file is written whole, but the exit status is 1 because it was not written as named.
      EXPECT_EQ(result.exitCode, 1);
      EXPECT_NE(result.err.find(": written as \"LONG~1.TXT\", as the name is longer than the 255 bytes"),
                std::string::npos)
          << result.err;
      EXPECT_EQ(test::FolderEntries(dest), std::vector<std::string>{"LONG~1.TXT"});
      EXPECT_EQ(test::ReadBytes(dest + "/LONG~1.TXT"), Bytes(5, 'z'));
    }
  }
}

// The files are synced once at the end: a sync that fails there still names
// the file and fails the command; so does a date that cannot be set. Where a file cannot be made without a name,
// new and replaced files alike appear whole under their names and no scratch
// file is left.
TEST(VnkFilesHostile, EveryFileIsSyncedBeforeSuccessAndAFailedSyncOrDateIsNamed) {
  test::TempDir dir;
  CraftedDisk disk(dir);
  disk.Entries(0, {Entry("SUB        ", 0x10, 2, 0), Entry("TOP     TXT", 0x20, 3, 3)});
  disk.Entries(2, {Entry("INNER   TXT", 0x20, 4, 2)});
  // Each of clusters 2, 3 and 4 becomes a one-cluster chain ending in 0xFFF.
  for (uint16_t cluster : {2, 3, 4}) disk.Chain(cluster, 1);
  disk.Fill(3, 't');
  disk.Fill(4, 'i');
  const std::string image = disk.Save();
  const std::string dest = dir.File("dest");
  {
    // The output-faults shim makes syncs fail only under SUB. The error must name INNER.TXT and
    // must not mention TOP.TXT.
    test::ScopedEnvironment failing({{"LD_PRELOAD", OUTPUT_FAULTS_SHIM_PATH},
                                     {"VORNAK_TEST_SYNC_FAILS_UNDER", dest + "/SUB"},
                                     {"ASAN_OPTIONS", "verify_asan_link_order=0"}});
    CommandResult result = test::VnkWithin(30, {"extract", image, dest});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("Cannot write \"" + dest + "/SUB/INNER.TXT\": Input/output error"),
              std::string::npos)
        << result.err;
    EXPECT_EQ(result.err.find("TOP.TXT"), std::string::npos) << result.err;
  }
  {
    // The second run starts from an empty DEST, so the date failures apply to newly made entries.
    std::filesystem::remove_all(dest);
    test::ScopedEnvironment failing({{"LD_PRELOAD", OUTPUT_FAULTS_SHIM_PATH},
                                     {"VORNAK_TEST_DATES_FAIL_UNDER", dest + "/SUB"},
                                     {"ASAN_OPTIONS", "verify_asan_link_order=0"}});
    CommandResult result = test::VnkWithin(30, {"extract", image, dest});
    EXPECT_EQ(result.exitCode, 1);
    // Both the folder and the file inside it must be named, because a failed date on one does not
    // hide a failed date on the other.
    for (const std::string& undated : {dest + "/SUB", dest + "/SUB/INNER.TXT"}) {
      EXPECT_NE(result.err.find("Cannot set the date of \"" + undated + "\": Operation not permitted"),
                std::string::npos)
          << result.err;
    }
    // A failed date still leaves the file's contents complete.
    EXPECT_EQ(test::ReadBytes(dest + "/SUB/INNER.TXT"), Bytes(2, 'i'));
  }
  // TOP.TXT now holds other contents with mode 0640, so the next run replaces an existing file.
  // INNER.TXT is removed so that it is newly made.
  test::WriteBytes(dest + "/TOP.TXT", test::BytesOf("old contents"));
  ASSERT_EQ(::chmod((dest + "/TOP.TXT").c_str(), 0640), 0);
  std::filesystem::remove(dest + "/SUB/INNER.TXT");
  // This scope lasts to the end of the test. The shim keeps vnk from making files without a name,
  // so every file must be made some other way.
  test::ScopedEnvironment named({{"LD_PRELOAD", FILE_CALLS_SHIM_PATH},
                                 {"VORNAK_TEST_NO_UNNAMED_FILES", "1"},
                                 {"ASAN_OPTIONS", "verify_asan_link_order=0"}});
  CommandResult result = test::VnkWithin(30, {"extract", image, dest, "--force"});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(test::ReadBytes(dest + "/TOP.TXT"), Bytes(3, 't'));
  EXPECT_EQ(test::ReadBytes(dest + "/SUB/INNER.TXT"), Bytes(2, 'i'));
  struct stat facts {};
  ASSERT_EQ(::stat((dest + "/TOP.TXT").c_str(), &facts), 0);
  // The replaced file keeps the mode it had before vnk replaced it.
  EXPECT_EQ(facts.st_mode & 07777, 0640u);
  // Only the expected names remain in DEST and SUB, so no scratch file was left behind.
  EXPECT_EQ(test::FolderEntries(dest), (std::vector<std::string>{"SUB", "TOP.TXT"}));
  EXPECT_EQ(test::FolderEntries(dest + "/SUB"), std::vector<std::string>{"INNER.TXT"});
}

}  // namespace
}  // namespace vornak

// vnk catalog: one catalogue of every file of every image of a collection,
// in DFXML, CSV or JSON. Each image is read once, whole, and catalogued in
// memory; a damaged or hostile one becomes a record with its message and the
// catalogue goes on.

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <variant>

#include "catalog/catalog.h"
#include "catalog/catalog_writer.h"
#include "cli/command.h"
#include "disk/whole_disk.h"
#include "image/image_format.h"
#include "core/codepage.h"
#include "core/version.h"
#include "files/files.h"
#include "transfer/questions.h"
#include "transfer/transfer_drive.h"

namespace vornak::cli {
namespace {

namespace fs = std::filesystem;
using catalog::ImageRecord;

// The most bytes of an image file read: the header, the longest payload a
// reader takes, and room for a description after it.
constexpr uint64_t kLargestImageFile = kImageHeaderSize + kMaxPayloadRead + 4096;

// The names a folder's images end in, compared in any case.
constexpr std::string_view kImageExtensions[] = {".vnk", ".img", ".ima", ".dsk", ".flp", ".vfd"};

// One image to catalogue: a file, or the disk in a drive.
struct Source {
  std::string name;
  std::optional<drives::DriveLetter> drive;
};

bool IsImageName(const fs::path& path) {
  std::string extension = path.extension().string();
  std::ranges::transform(extension, extension.begin(), [](char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  });
  return std::ranges::find(kImageExtensions, extension) != std::end(kImageExtensions);
}

// The images in `folder`, by name, and with `recursive` those of the folders
// within (symbolic links to folders are not followed). Hidden names are left
// out: a scratch file of a write in progress is one.
Status AddFolder(const fs::path& folder, bool recursive, std::vector<Source>& sources) {
  std::error_code error;
  std::vector<fs::directory_entry> entries;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    entries.push_back(*it);
  }
  if (error) return Failure{"cannot read the folder " + folder.string() + ": " + error.message()};
  std::ranges::sort(entries, {}, [](const fs::directory_entry& entry) { return entry.path().filename().string(); });
  for (const fs::directory_entry& entry : entries) {
    if (entry.path().filename().string().starts_with(".")) continue;
    std::error_code kindError;
    if (entry.is_directory(kindError) && !entry.is_symlink(kindError)) {
      if (!recursive) continue;
      if (Status added = AddFolder(entry.path(), recursive, sources); !added) return added;
    } else if (IsImageName(entry.path()) && entry.is_regular_file(kindError)) {
      sources.push_back({entry.path().string(), std::nullopt});
    }
  }
  return Ok();
}

// Reads the disk in drive `letter` a call at a time, sector by sector where a
// call fails; a sector that cannot be read is taken as zeros and named in the
// record, so that the disk's checksums are never taken for good ones.
void CatalogDrive(drives::DriveLetter letter, bool withDeleted, ImageRecord& record) {
  record.kind = catalog::kDriveDisk;
  const drives::Medium medium = SystemDrive(letter).Inspect();
  if (medium.state == drives::MediaState::NoDisk || medium.state == drives::MediaState::Unreadable) {
    record.error = "no readable disk" + (medium.detail.empty() ? "" : " (" + medium.detail + ")");
    return;
  }
  if (medium.bytes < kSectorSize || medium.bytes > catalog::kLargestRawImage) {
    record.error = "it holds " + std::to_string(medium.bytes) + " bytes, which is no floppy disk";
    return;
  }
  const auto sectors = static_cast<int32_t>(medium.bytes / kSectorSize);
  record.sectorCount = static_cast<uint32_t>(sectors);
  if (const DiskFormat* format = FindDiskFormatByBytes(uint64_t(sectors) * kSectorSize)) {
    record.formatName = format->FormatName;
  }
  std::vector<uint8_t> disk(std::size_t(sectors) * kSectorSize, 0);
  std::vector<std::string> unreadable;
  const std::optional<disk::DriveStopped> stopped =
      disk::ReadDriveSectors(SystemDrive(letter), disk, disk::MissingSector::Unreadable, [&](uint32_t sector, const std::string& detail) {
        unreadable.push_back("sector " + std::to_string(sector) + " cannot be read (" + detail + "); it is taken as zeros");
      });
  if (stopped) {
    record.error = "the drive stopped answering at sector " + std::to_string(stopped->sector) + ": " + stopped->detail;
    return;
  }
  catalog::CatalogDisk(disk, withDeleted, record);
  record.problems.insert(record.problems.begin(), unreadable.begin(), unreadable.end());
}

ImageRecord CatalogSource(const Source& source, bool withDeleted) {
  if (source.drive) {
    ImageRecord record;
    record.name = source.name;
    CatalogDrive(*source.drive, withDeleted, record);
    return record;
  }
  Result<std::vector<uint8_t>> bytes = files::ReadWholeFile(source.name, kLargestImageFile);
  if (!bytes) {
    ImageRecord record;
    record.name = source.name;
    record.error = bytes.message();
    return record;
  }
  return catalog::CatalogImageFile(source.name, *bytes, withDeleted);
}

std::string UtcNow() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char text[40];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

std::string CommandLine(const Arguments& arguments) {
  std::string line = "vnk catalog";
  for (const auto& [option, value] : arguments.options) line += " " + option + (value.empty() ? "" : " " + value);
  for (const std::string& word : arguments.positional) line += " " + word;
  return line;
}

// Every message about an image on stderr, its text from the disk escaped.
void Report(const ImageRecord& image) {
  auto say = [&](const std::string& text) {
    std::cerr << "vnk catalog: " << core::EscapeControls(image.name + ": " + text) << "\n";
  };
  if (!image.error.empty()) say(image.error);
  for (const std::string& problem : image.problems) say(problem);
  for (const catalog::FileRecord& file : image.files) {
    if (!file.deleted && !file.damage.empty()) say(file.path + " is damaged: " + file.damage);
  }
}

int Catalog(const Command& command, const Arguments& arguments) {
  const std::string formatWord = arguments.Value("--format").value_or("dfxml");
  const std::optional<catalog::CatalogFormat> format = catalog::ParseCatalogFormat(formatWord);
  if (!format) return UsageError(command, "no catalogue format \"" + formatWord + "\": dfxml, csv or json");
  const bool recursive = arguments.Has("-R");
  const bool withDeleted = arguments.Has("--deleted");
  const std::optional<std::string> output = arguments.Value("-o");

  std::vector<Source> sources;
  for (const std::string& word : arguments.positional) {
    if (ParseDriveLetter(word)) {
      std::variant<DriveChoice, int> drive = ChooseDrive(command, word);
      if (const int* status = std::get_if<int>(&drive)) return *status;
      const drives::DriveLetter letter = std::get<DriveChoice>(drive).letter;
      sources.push_back({DriveText(letter), letter});
    } else if (files::RealFileSystem().Kind(word) == files::EntryKind::Folder) {
      if (Status added = AddFolder(word, recursive, sources); !added) return Fail("vnk catalog: " + added.message());
    } else {
      sources.push_back({word, std::nullopt});
    }
  }
  if (output) {
    for (const Source& source : sources) {
      if (source.drive) continue;
      if (std::optional<int> refused = RefuseOwnInput(source.name, *output)) return *refused;
    }
  }

  std::vector<std::string> names;
  for (const Source& source : sources) names.push_back(source.name);
  const catalog::Creator creator{"vnk", std::string(core::ProgramVersion()), CommandLine(arguments), UtcNow()};
  std::unique_ptr<catalog::CatalogWriter> writer = catalog::MakeCatalogWriter(*format, creator);

  // Into a file the catalogue goes whole, once it is complete; to stdout
  // image by image.
  std::string held;
  auto emit = [&](const std::string& text) {
    if (output) {
      held += text;
    } else {
      std::cout << text << std::flush;
    }
  };
  bool damaged = false;
  emit(writer->Begin(names));
  for (const Source& source : sources) {
    const ImageRecord image = CatalogSource(source, withDeleted);
    Report(image);
    damaged = damaged || image.Damaged();
    emit(writer->Image(image));
  }
  emit(writer->End());
  if (output) {
    Status written = files::WriteWholeFile(
        *output, std::span(reinterpret_cast<const uint8_t*>(held.data()), held.size()));
    if (!written) return Fail("vnk catalog: " + written.message());
  }
  return damaged ? kExitFailure : kExitSuccess;
}

const Command kCatalogCommands[] = {
    {"catalog", "catalog [--format dfxml|csv|json] [-R] [--deleted] [-o FILE] SOURCE...",
     "Catalogue every file of every image, with digests, in DFXML, CSV or JSON",
     "SOURCE is an image file (a Vornak image, compressed or not, or a raw floppy\n"
     "image), a drive (A: or B:), or a folder: its files ending in .vnk, .img,\n"
     ".ima, .dsk, .flp or .vfd, by name (hidden files left out).\n"
     "--format F  dfxml (the default, as fiwalk writes it), csv (RFC 4180, a header\n"
     "            line, one row per file or folder) or json (an array, one object\n"
     "            per image)\n"
     "-R          also takes the images in the folders within a folder\n"
     "--deleted   also lists deleted entries, with the digests of what is still\n"
     "            there on consecutive free clusters\n"
     "-o FILE     writes the catalogue to FILE, replaced only once it is complete,\n"
     "            instead of stdout\n"
     "Per image: its name, kind and format, sector count, compression, description,\n"
     "the MD5, SHA-1 and SHA-256 of its sectors, volume label and serial number.\n"
     "Per file and folder: path, short name, size, the times of modification,\n"
     "creation and access the disk holds, attributes, first cluster, MD5, SHA-1 and\n"
     "SHA-256 of its bytes, and whether it is deleted or damaged. DFXML gives times\n"
     "as fiwalk does (the disk's time taken in this machine's time zone, in UTC);\n"
     "CSV and JSON as the disk stores them. Control characters in names and\n"
     "descriptions are written as \\xNN and a backslash as \\\\.\n"
     "An image that cannot be read, or a damaged file, folder or file system in\n"
     "one, is a record with its message (also on stderr) and the catalogue goes\n"
     "on; the exit status is then 1.",
     {{"--format", true}, {"-R", false}, {"--deleted", false}, {"-o", true}}, 1, 100000, Catalog},
};

}  // namespace

std::span<const Command> CatalogCommands() { return kCatalogCommands; }

}  // namespace vornak::cli

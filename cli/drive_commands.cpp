// vnk commands that work on the floppy drives: drives, dir, format.

#include <unistd.h>

#include <cstdio>
#include <variant>
#include <iostream>
#include <sstream>

#include "cli/command.h"
#include "cli/json.h"
#include "cli/terminal.h"
#include "image/image_format.h"
#include "drives/drive_table.h"
#include "fat/fat12.h"
#include "transfer/questions.h"

namespace vornak::cli {
namespace {

using drives::Drive;
using drives::MediaState;

// The drive a command names in its only word (A: without one), or the exit
// status when it names none the machine has.
std::variant<DriveChoice, int> DriveOf(const Command& command, const Arguments& arguments) {
  // With no word, ChooseDrive gets nullopt and picks the default; otherwise only the first
  // positional word is looked at, and the command table lets dir and format take at most one.
  if (arguments.positional.empty()) return ChooseDrive(command, std::nullopt);
  return ChooseDrive(command, arguments.positional[0]);
}

// Walks the drive letters in table order, skips any letter with no drive behind it, and inspects
// each disk. With --json it gathers one object per drive and prints them together after the loop;
// otherwise it prints one tab-separated line per drive as it goes. A missing or unreadable disk
// shows up in its state and detail, and the command still exits with success.
int Drives(const Command&, const Arguments& arguments) {
  drives::DriveTable& table = drives::SystemDriveTable();
  drives::DriveServices& services = drives::SystemDrives();
  const bool json = arguments.Has("--json");
  std::vector<std::string> listed;
  for (const drives::DriveLetter letter : drives::kDriveLetters) {
    Drive* drive = table.At(letter);
    if (drive == nullptr) continue;
    const drives::Medium medium = drive->Inspect();
    std::optional<std::string> format;
    // The capacity is asked for only when a disk is present and readable; otherwise format stays
    // empty and prints as "-" or as JSON null.
    if (medium.state != MediaState::NoDisk && medium.state != MediaState::Unreadable) {
      const int64_t capacity = services.DiskCapacity(letter);
      // A negative capacity means the services found no file system on the disk, so it shows as
      // "unformatted"; any other capacity is named by the disk format it maps to.
      format = capacity < 0 ? "unformatted" : std::string(DiskFormatForCapacity(capacity).FormatName);
    }
    if (json) {
      JsonObject one;
      one.String("drive", DriveText(letter))
          .String("path", drive->Path())
          .String("kind", drives::DriveKindName(drive->Kind()))
          .String("state", drives::MediaStateName(medium.state))
          .StringOrNull("format", format.value_or(""))
          .StringOrNull("detail", medium.detail);
      // Each drive's object is kept as finished text and spliced in raw after the loop, so nothing
      // reaches stdout until every drive has been inspected; continue skips the tab-separated
      // line.
      listed.push_back(one.Text());
      continue;
    }
    // The five fields go to stdout; the drive's detail goes to stderr on its own line, so every
    // stdout line keeps the same fields.
    std::cout << DriveText(letter) << '\t' << drive->Path() << '\t' << drives::DriveKindName(drive->Kind())
              << '\t' << drives::MediaStateName(medium.state) << '\t' << format.value_or("-") << '\n';
    if (!medium.detail.empty()) std::cerr << DriveText(letter) << ' ' << medium.detail << '\n';
  }
  // One object whose "drives" array holds each drive's object, in the order the letters were
  // visited.
  if (json) std::cout << JsonObject().Raw("drives", JsonArray(listed)).Text() << '\n';
  return kExitSuccess;
}

// Declared ahead so the command table below can name the handlers; their bodies follow it.
int Dir(const Command& command, const Arguments& arguments);
int Format(const Command& command, const Arguments& arguments);

// Each entry gives the name, the usage line, a summary, the help text, the options (whether each
// takes a value, and an optional short letter such as 'y' for --yes), then the least and most
// positional words, then the handler.
const Command kDriveCommands[] = {
    {"drives", "drives [--json]", "List the floppy drives, what backs them and the disk in each",
     "One line per drive, fields separated by tabs: the letter, the device or image\n"
     "file behind it, its kind (device or virtual), the state of its disk (ready,\n"
     "write-protected, no disk, unknown media, unreadable) and the format the disk's\n"
     "file system reports. VORNAK_DRIVE_A and VORNAK_DRIVE_B choose the drives; see\n"
     "the README.\n"
     "--json      prints one JSON object instead: drives, each with drive, path,\n"
     "            kind, state, format (or null) and detail (or null); see vnk(1)",
     {{"--json", false}}, 0, 0, Drives},
    {"dir", "dir [DRIVE]", "List the root directory of the disk in a drive (A: by default)",
     "Prints the entries in the order the disk holds them, long names where there\n"
     "are some; a folder ends in \"   <Dir>\". Prints nothing for an empty disk.",
     {}, 0, 1, Dir},
    {"format", "format [DRIVE] [--size 1440|1200|720|360] [--label TEXT] [--full] [--yes]",
     "Format the disk in a drive (A: by default) with a fresh FAT12 file system",
     "--size KB     the capacity: 1440, 1200, 720 or 360 (default: the disk's own,\n"
     "              else 1440); a virtual drive's image file takes the new size\n"
     "--label TEXT  the volume label, up to 11 characters\n"
     "--full        writes every sector before the file system (with progress)\n"
     "--yes         formats without asking (needed when stdin is no terminal)\n"
     "Everything on the disk is lost: on a terminal vnk asks first. A device is\n"
     "only written when it holds a floppy-sized disk and is not mounted.",
     {{"--size", true}, {"--label", true}, {"--full", false}, {"--yes", false, 'y'}}, 0, 1, Format},
};

int Dir(const Command& command, const Arguments& arguments) {
  std::variant<DriveChoice, int> drive = DriveOf(command, arguments);
  if (const int* status = std::get_if<int>(&drive)) return *status;
  const drives::DriveLetter letter = std::get<DriveChoice>(drive).letter;
  drives::DriveServices& services = drives::SystemDrives();
  // A negative capacity is taken to mean there is no FAT12 disk to list. The drive is inspected
  // again only so that its detail can be added to the message, in parentheses and only when it is
  // not empty.
  if (services.DiskCapacity(letter) < 0) {
    const drives::Medium medium = SystemDrive(letter).Inspect();
    return Fail("vnk dir: " + DriveText(letter) + " holds no readable FAT12 disk" +
                (medium.detail.empty() ? std::string() : " (" + medium.detail + ")"));
  }
  std::ostringstream out;
  // When ListRootDirectory gives no value, the loop sees an empty list, so nothing is printed and
  // the exit status is success, the same as for an empty disk.
  for (const fat::DiskEntry& entry : services.ListRootDirectory(letter).value_or(std::vector<fat::DiskEntry>{})) {
    // Every line is passed through ForStdout and gathered in a stream, then written in one go
    // after the loop.
    out << ForStdout(fat::ListingLine(entry)) << '\n';
  }
  std::cout << out.str();
  return kExitSuccess;
}

// Builds a FormatRequest from the drive, the size, the label and --full, then asks for
// confirmation before anything is written. It then runs the format with a progress callback and
// reports the outcome on stderr.
int Format(const Command& command, const Arguments& arguments) {
  std::variant<DriveChoice, int> drive = DriveOf(command, arguments);
  if (const int* status = std::get_if<int>(&drive)) return *status;
  drives::DriveServices& services = drives::SystemDrives();

  drives::FormatRequest request;
  request.drive = std::get<DriveChoice>(drive).letter;
  // The default size comes from the services for this drive; --size below overrides it.
  request.capacityKb = services.StandardCapacityKb(request.drive);
  if (auto size = arguments.Value("--size")) {
    const fat::FloppyLayout* layout = nullptr;
    // The typed text is compared with the decimal form of each layout's capacity, so "720" matches
    // but "0720" or "720K" does not.
    for (const fat::FloppyLayout& candidate : fat::kFloppyLayouts) {
      if (std::to_string(candidate.capacityKb) == *size) layout = &candidate;
    }
    if (layout == nullptr) return UsageError(command, "--size is 1440, 1200, 720 or 360, not '" + *size + "'");
    request.capacityKb = layout->capacityKb;
  }
  if (auto label = arguments.Value("--label")) {
    // VolumeLabelField is used only to accept or refuse the label, and its error becomes a usage
    // error. The request keeps the label exactly as typed, not the field.
    if (Result<std::string> field = fat::VolumeLabelField(*label); !field) {
      return UsageError(command, field.message());
    }
    request.label = *label;
  }
  request.quick = !arguments.Has("--full");

  // The path is fetched before the question so that both the prompt and the final message name the
  // device or image file.
  const std::string path = SystemDrive(request.drive).Path();
  // ConfirmErasing returns an exit status when the format must not go ahead, for example when the
  // user says no; nullopt means go on.
  if (std::optional<int> stopped =
          ConfirmErasing(command, arguments, "--yes",
                         "Everything on the disk in " + DriveText(request.drive) + " (" + path +
                             ") will be erased",
                         "Format it to " + std::to_string(request.capacityKb) + " KB?")) {
    return *stopped;
  }

  // The percentage only on a terminal; a pipe or a log gets the last line alone.
  const bool showProgress = !request.quick && ::isatty(STDERR_FILENO) == 1;
  // Starting at -1 makes the first call print, even when it reports 0%.
  int shown = -1;
  auto progress = [&](int done, int total) {
    // Integer percentage: 720 done of 2880 gives 25. A total of zero counts as finished, which
    // avoids a division by zero.
    const int percent = total > 0 ? done * 100 / total : 100;
    // The line is redrawn only when the whole percentage changes, and the \r rewrites it in place
    // on the terminal.
    if (showProgress && percent != shown) {
      std::cerr << "\rFormatting " << DriveText(request.drive) << ' ' << percent << '%' << std::flush;
    }
    shown = percent;
    // Returns true on every call.
    return true;
  };
  Status formatted = services.Format(request, progress);
  // Ends the \r progress line so the next message starts on a line of its own.
  if (showProgress) std::cerr << '\n';
  if (!formatted) return Fail("vnk format: " + formatted.message());
  // Success is reported on stderr, so stdout stays empty.
  std::cerr << "Formatted " << DriveText(request.drive) << " (" << path << ") to "
            << request.capacityKb << " KB\n";
  return kExitSuccess;
}

}  // namespace

std::span<const Command> DriveCommands() { return kDriveCommands; }

}  // namespace vornak::cli

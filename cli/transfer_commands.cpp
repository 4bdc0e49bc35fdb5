// vnk commands that move a whole disk: save, restore, verify. They run the
// window's engine with the same checks and texts, on a terminal.

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <variant>

#include "cli/command.h"
#include "cli/terminal.h"
#include "description/description.h"
#include "image/checksums.h"
#include "image/image_format.h"
#include "drives/drive_table.h"
#include "drives/drive_services.h"
#include "transfer/mapfile.h"
#include "transfer/questions.h"
#include "transfer/rescue.h"
#include "transfer/sector_transfer.h"
#include "transfer/transfer_drive.h"

namespace vornak::cli {
namespace {

using core::Button;
using core::DialogKind;

volatile std::sig_atomic_t interrupted = 0;

// The stop flag of the transfer that Ctrl-C stops; null outside one.
StopFlag* volatile stopOnInterrupt = nullptr;

void OnInterrupt(int) {
  interrupted = 1;
  if (StopFlag* stop = stopOnInterrupt) stop->Raise();
}

// Ctrl-C raises `stop` while the object lives. System calls go on
// (SA_RESTART), so an interrupted read is not taken for a bad sector.
class InterruptAsStop {
 public:
  explicit InterruptAsStop(StopFlag& stop) {
    interrupted = 0;
    stopOnInterrupt = &stop;
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, &previous_);
  }
  ~InterruptAsStop() {
    ::sigaction(SIGINT, &previous_, nullptr);
    stopOnInterrupt = nullptr;
  }

 private:
  struct sigaction previous_ {};
};

// Ends vnk by SIGINT after Ctrl-C stopped a transfer and `kept` has said what
// is left, so that a shell sees a command ended by the signal (status 130)
// and a loop over disks stops as it does for any other program.
[[noreturn]] void EndByInterrupt(const Command& command, const std::string& kept) {
  std::cout.flush();
  std::cerr << "vnk " << command.name << ": interrupted: " << kept << std::endl;
  ::signal(SIGINT, SIG_DFL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, SIGINT);
  ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
  ::raise(SIGINT);
  std::_Exit(128 + SIGINT);
}

// The questions and messages of `command` on the terminal, each said as
// "vnk CMD: text" like vnk's other messages.
class CommandDialogs final : public core::Dialogs {
 public:
  explicit CommandDialogs(const Command& command) : command_(command) {}

  Button Ask(const core::Question& question) override {
    core::Question said = question;
    said.text = "vnk " + std::string(command_.name) + ": " + question.text;
    return terminal_.Ask(said);
  }
  std::optional<std::string> ChooseFile(const core::FileDialogRequest&) override { return std::nullopt; }

 private:
  const Command& command_;
  TerminalDialogs terminal_;
};

// A transfer on a terminal: progress as a line on stderr when stderr is a
// terminal (nothing in a pipe), bad sectors and recovered sectors on stderr,
// questions on the terminal. After Ctrl-C the question whether to stop is
// answered Yes.
class TerminalObserver final : public TransferObserver {
 public:
  // `passes`: the most passes the transfer may make over the disk, named on
  // the progress line when more than one.
  TerminalObserver(const Command& command, const StopFlag& stop, int passes = 1)
      : command_(command), dialogs_(command), stop_(stop), drawBar_(::isatty(STDERR_FILENO) == 1), passes_(passes) {}
  ~TerminalObserver() override { FinishLine(); }

  void PassStarted(int pass, int total) override {
    pass_ = pass;
    range_ = total;
    position_ = 0;
    start_ = std::chrono::steady_clock::now();
    Draw();
  }
  // A stopped transfer moves its progress no further.
  void Progress(int done, int) override {
    if (stop_.Raised()) return;
    position_ = done;
    Draw();
  }
  void BadSector(int32_t sector) override { Line(std::string(kBadSectorLine) + std::to_string(sector)); }
  void SectorRecovered(int32_t sector, int pass) override { Line(RecoveredSectorLine(sector, pass)); }
  bool ConfirmStop(TransferKind kind) override {
    FinishLine();
    if (interrupted) {
      std::cerr << "vnk " << command_.name << ": " << TerminateQuestion(kind) << " Yes\n";
      return true;
    }
    return dialogs_.Ask({DialogKind::Confirmation, "", std::string(TerminateQuestion(kind)),
                         {Button::Yes, Button::No}}) == Button::Yes;
  }
  bool RetryWriteProtected() override {
    FinishLine();
    return dialogs_.Ask({DialogKind::Warning, "", std::string(kDiskWriteProtected),
                         {Button::Retry, Button::Cancel}}) == Button::Retry;
  }

  // The end of a transfer: a finished one fills its bar; then why it ended
  // as "vnk CMD: ...", and the count of a save's bad sectors (one bad sector
  // in the singular).
  void Ended(TransferKind kind, std::string_view driveText, const TransferReport& report) {
    if (report.Finished() && !stop_.Raised()) {
      position_ = range_;
      Draw();
    }
    FinishLine();
    if (std::optional<std::string> end = EndMessage(kind, driveText, report)) {
      std::cerr << "vnk " << command_.name << ": " << *end << "\n";
    }
    if (kind != TransferKind::Save || report.badSectors == 0) return;
    std::cerr << (report.badSectors == 1 ? std::string(kBadSectorSummaryStart) + "1 bad sector."
                                         : BadSectorSummary(report.badSectors))
              << "\n";
  }

  // Ends the progress line, so that what follows starts a line of its own.
  void FinishLine() {
    if (barOnScreen_) std::cerr << '\n' << std::flush;
    barOnScreen_ = false;
  }

 private:
  void Line(const std::string& line) {
    FinishLine();
    std::cerr << line << '\n';
  }

  // "[#####.....]  45%  pass 2/3  36.0 KB/s  0:12 left": the percent of this
  // pass, its rate since it began and the time the rest of it takes at that rate.
  void Draw() {
    if (!drawBar_) return;
    constexpr int kWidth = 30;
    const int64_t done = range_ > 0 ? std::clamp<int64_t>(position_, 0, range_) : 0;
    const int64_t percent = range_ > 0 ? done * 100 / range_ : 100;
    const int filled = static_cast<int>(percent * kWidth / 100);
    char line[160];
    int length = std::snprintf(line, sizeof line, "\r[%s%s] %3d%%", std::string(filled, '#').c_str(),
                               std::string(kWidth - filled, '.').c_str(), static_cast<int>(percent));
    if (passes_ > 1) length += std::snprintf(line + length, sizeof line - length, "  pass %d/%d", pass_, passes_);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    if (seconds > 0 && done > 0) {
      const double sectorsPerSecond = double(done) / seconds;
      const auto left = static_cast<long>(double(range_ - done) / sectorsPerSecond + 0.5);
      length += std::snprintf(line + length, sizeof line - length, "  %.1f KB/s  %ld:%02ld left",
                              sectorsPerSecond * kSectorSize / 1024, left / 60, left % 60);
    }
    std::cerr << std::string_view(line, static_cast<std::size_t>(std::max(length, 0))) << "   " << std::flush;
    barOnScreen_ = true;
  }

  const Command& command_;
  CommandDialogs dialogs_;
  const StopFlag& stop_;
  bool drawBar_;
  int passes_;
  int pass_ = 1;
  bool barOnScreen_ = false;
  int range_ = 0;
  int position_ = 0;
  std::chrono::steady_clock::time_point start_;
};

struct Target {
  drives::DriveLetter drive = drives::DriveLetter::A;
  std::string image;
};

// [DRIVE] IMAGE, or the exit status of a usage error or a missing drive. An
// image that names a drive ("vnk save A:") is a forgotten argument, not a
// file called "A:".
std::variant<Target, int> TargetOf(const Command& command, const Arguments& arguments) {
  std::optional<std::string_view> word;
  if (arguments.positional.size() == 2) word = arguments.positional[0];
  if (const std::string& image = arguments.positional.back(); ParseDriveLetter(image)) {
    return UsageError(command, "no image file: " + image + " names a drive (./" + image + " names a file)");
  }
  std::variant<DriveChoice, int> drive = ChooseDrive(command, word);
  if (const int* status = std::get_if<int>(&drive)) return *status;
  return Target{std::get<DriveChoice>(drive).letter, arguments.positional.back()};
}

// The image file behind a virtual drive is not to be saved into (as the
// image or its map) or restored from itself; nothing when they are different files.
std::optional<int> RefuseDriveFile(const Target& target, bool saving, const std::optional<std::string>& map = {}) {
  const drives::Drive* drive = drives::SystemDriveTable().At(target.drive);
  if (drive == nullptr) return std::nullopt;
  if (!saving) return RefuseOwnInput(target.image, drive->Path());
  if (map) {
    if (std::optional<int> refused = RefuseOwnInput(drive->Path(), *map)) return refused;
  }
  return RefuseOwnInput(drive->Path(), target.image);
}

// The disk check of the window: the disk's format into `header`, asking for a
// formatted disk on the terminal while there is none.
bool CheckDisk(const Command& command, const Target& target, ImageHeader& header) {
  // A drive without a readable disk is named with its reason; with no
  // terminal to ask for another disk on, that ends the command.
  if (drives::SystemDrives().DiskCapacity(target.drive) < 0) {
    const drives::Medium medium = SystemDrive(target.drive).Inspect();
    std::cerr << "vnk " << command.name << ": " << DriveText(target.drive) << " ("
              << SystemDrive(target.drive).Path() << ") holds no readable disk"
              << (medium.detail.empty() ? std::string() : ": " + medium.detail) << "\n";
    if (!CanAskQuestions()) return false;
  }
  CommandDialogs dialogs(command);
  const bool beep = ::isatty(STDERR_FILENO) == 1;
  return CheckDiskInDrive(drives::SystemDrives(), dialogs, [beep] { if (beep) std::cerr << '\a'; },
                          target.drive, header);
}

// The sizes --size takes, in KB, as the usage and the messages name them.
constexpr std::string_view kSizeChoices = "1440|1200|720|360";

// The format of a disk of `kb` KB; nothing for a size that is none of the four.
const DiskFormat* FormatOfSize(const std::string& kb) {
  for (const DiskFormat& format : kDiskFormats) {
    if (std::to_string(format.Bytes() / 1024) == kb) return &format;
  }
  return nullptr;
}

// A disk read as `header` says must hold that many sectors: the exit status
// after saying what the drive holds and which sizes fit, nothing when it does.
std::optional<int> RefuseShortDisk(const Command& command, const Target& target, const ImageHeader& header) {
  const drives::Medium medium = SystemDrive(target.drive).Inspect();
  if (medium.state == drives::MediaState::NoDisk || medium.state == drives::MediaState::Unreadable) {
    return FailIn(command, "There is no disk to read in " + DriveText(target.drive) + ": " + medium.detail);
  }
  const uint64_t needed = uint64_t(header.SectorCount) * kSectorSize;
  if (medium.bytes >= needed) return std::nullopt;
  std::string fitting;
  for (const DiskFormat& format : kDiskFormats) {
    if (format.Bytes() <= medium.bytes) fitting += (fitting.empty() ? "" : ", ") + std::to_string(format.Bytes() / 1024);
  }
  return FailIn(command, "The disk in " + DriveText(target.drive) + " holds " + std::to_string(medium.bytes) +
              " bytes, fewer than the " + std::to_string(needed) + " of a " + header.FormatNameText() +
              ": --size takes " + std::string(kSizeChoices) + " and " +
              (fitting.empty() ? "none of them fits" : "it holds " + fitting));
}

// The state of every sector of `image` after the save that wrote `map`, once
// the map is known to be the one written with that image's sectors.
Result<std::vector<SectorState>> ReadMap(const std::string& map, const std::string& imageName, const Image& image) {
  Result<std::vector<uint8_t>> bytes = files::ReadWholeFile(map, 1 << 20);
  if (!bytes) return bytes.failure();
  Result<RescueMap> parsed = ParseMapFile(std::string(bytes->begin(), bytes->end()), image.header.SectorCount);
  if (!parsed) return Failure{map + ": " + parsed.message()};
  const std::string startAgain =
      " Nothing was read or written. To start again, save without --resume (under another name to keep " +
      imageName + ").";
  if (parsed->imageSha256.empty()) {
    return Failure{map + " names no image: a resume trusts only the map vnk wrote with " + imageName + "." +
                   startAgain};
  }
  if (parsed->imageSha256 != Sha256Of(image.sectors.bytes())) {
    return Failure{map + " is not the map of " + imageName +
                   ": it was written with other sectors (the image was replaced after the map, or the map is "
                   "another image's)." + startAgain};
  }
  return std::move(parsed->states);
}

// Whether `output` can be written where it is named, before a disk is read for
// it: its folder (that of the file a symbolic link leads to) exists and takes
// new files, and the name is free, not a folder, or may be replaced
// (`replacing`: --force or a yes on the terminal; a resume rewrites its own
// files). Nothing when it can, else the exit status after naming the path and why.
std::optional<int> RefuseUnwritableOutput(const Command& command, const Arguments& arguments,
                                          const std::string& output, bool replacing) {
  Result<std::string> followed = files::RealFileSystem().FollowLinks(output);
  const std::string file = followed ? *followed : output;
  const auto cannot = [&](const std::string& why) {
    return Fail("vnk " + std::string(command.name) + ": cannot write " + output + ": " + why);
  };
  struct stat facts {};
  if (::stat(file.c_str(), &facts) == 0 && S_ISDIR(facts.st_mode)) return cannot("it is a folder");
  std::string folder = std::filesystem::path(file).parent_path().string();
  if (folder.empty()) folder = ".";
  if (::stat(folder.c_str(), &facts) != 0) return cannot("its folder " + folder + ": " + std::strerror(errno));
  if (!S_ISDIR(facts.st_mode)) return cannot(folder + " is not a folder");
  if (::access(folder.c_str(), W_OK | X_OK) != 0) return cannot("its folder " + folder + ": " + std::strerror(errno));
  if (replacing) return std::nullopt;
  return ConfirmReplacing(command, arguments, output);
}

// A reader's failure on `image`, refused before the disk in `drive` (of
// format `disk`) is touched, in vnk's words: "vnk CMD: what failed: why",
// with the command that helps where there is one.
int FailReadingImage(const Command& command, const std::string& image, const std::string& message,
                     const ImageHeader& disk, drives::DriveLetter drive) {
  std::string text = message;
  if (message.rfind(kErrorOpeningFile, 0) == 0) {
    Result<std::unique_ptr<files::ReadableFile>> opened = files::RealFileSystem().OpenForReading(image);
    text = opened ? "cannot read " + image : opened.message();
  } else if (message == kNotAnImageFile) {
    text = "\"" + image + "\" is no Vornak image: its header or its sectors are not those of one; " +
           "a raw floppy image becomes one with: vnk import " + image + " NEW.vnk";
  } else if (message == kNotSameFormat) {
    // The format is compared first: a file that is no image at all (a raw
    // disk image starts with a boot sector) is told as that.
    Result<Image> whole = ReadImageFile(image);
    if (!whole) return FailReadingImage(command, image, whole.message(), disk, drive);
    if (const DiskFormat* format = FindDiskFormatByCode(whole->header.FormatCode)) {
      text = image + " holds a " + std::string(format->FormatName) + ", the disk in " + DriveText(drive) + " is a " +
             disk.FormatNameText() + "; vnk format " + DriveText(drive) + " --size " +
             std::to_string(format->Bytes() / 1024) + " makes it the image's format (erasing it)";
    }
  }
  return Fail("vnk " + std::string(command.name) + ": " + text);
}

// The SHA-256 of the sectors now in the image file `fileName`.
Result<std::string> SavedSha256(const std::string& fileName) {
  Result<Image> saved = ReadImageFile(fileName);
  if (!saved) return saved.failure();
  return Sha256Of(saved->sectors.bytes());
}

// What one save of one disk to one file came to.
struct SaveOutcome {
  SaveOutcome(int exitStatus) : status(exitStatus) {}  // NOLINT: every early return is a status

  int status;
  std::string sha256;  // of the sectors in the file written; empty when none was
  std::string format;
  int badSectors = 0;
  // After Ctrl-C: what is left, for the caller to say before ending by the signal.
  std::optional<std::string> interruptedKept;
};

// Saves the disk in t.drive to t.image (and its map), with every check and
// message of `vnk save`; the SHA-256 goes to stdout when `printSha256`.
SaveOutcome SaveToFile(const Command& command, const Arguments& arguments, const Target& t,
                       const std::optional<std::string>& map, std::string description, bool includeDescription,
                       bool printSha256) {
  const bool resume = arguments.Has("--resume");
  const std::optional<std::string> size = arguments.Value("--size");
  SaveOptions options;
  options.fileName = t.image;
  if (auto retries = arguments.Value("--retries")) {
    const bool digits = !retries->empty() && retries->size() <= 3 &&
                        retries->find_first_not_of("0123456789") == std::string::npos;
    if (!digits) return UsageError(command, "--retries takes a number of passes from 0 to 999, not '" + *retries + "'");
    options.retries = std::stoi(*retries);
  }
  if (resume && !map) return UsageError(command, "--resume needs the --map of the save it goes on from");
  if (resume && size) return UsageError(command, "--resume keeps the format of IMAGE: --size is for a new save");
  if (map && (*map == t.image || files::SameFile(*map, t.image))) {
    return UsageError(command, "the map and the image must be two files");
  }
  if (std::optional<int> refused = RefuseDriveFile(t, true, map)) return *refused;
  // Every output is known to be writable before the first sector is read:
  // a dying disk may not survive a second reading.
  for (const std::optional<std::string>& file : {std::optional<std::string>(t.image), map}) {
    if (!file) continue;
    if (std::optional<int> refused = RefuseUnwritableOutput(command, arguments, *file, resume)) return *refused;
  }
  // The image and its map are this save's alone from the first read to the last rename.
  std::vector<files::WriteLock> locks;
  for (const std::optional<std::string>& file : {std::optional<std::string>(t.image), map}) {
    if (!file) continue;
    Result<files::WriteLock> lock = files::LockForWriting(*file);
    if (!lock) return FailIn(command, lock.message());
    locks.push_back(std::move(*lock));
  }

  ImageHeader& header = options.header;
  std::optional<Image> earlier;
  if (resume) {
    Result<Image> image = ReadImageFile(t.image);
    if (!image) return FailIn(command, image.message());
    Result<std::vector<SectorState>> states = ReadMap(*map, t.image, *image);
    if (!states) return FailIn(command, states.message());
    header = image->header;
    if (std::optional<int> refused = RefuseShortDisk(command, t, header)) return *refused;
    earlier = std::move(*image);
    options.states = std::move(*states);
    options.earlier = earlier->sectors.bytes();
    if (!includeDescription) {
      description = ReadDescription(t.image);
      includeDescription = !description.empty();
    }
  } else {
    if (size) {
      const DiskFormat* format = FormatOfSize(*size);
      if (format == nullptr) return UsageError(command, "--size takes " + std::string(kSizeChoices) + ", not '" + *size + "'");
      header = format->Header();
      if (std::optional<int> refused = RefuseShortDisk(command, t, header)) return *refused;
    } else {
      const drives::MediaState state = SystemDrive(t.drive).Inspect().state;
      if (state != drives::MediaState::NoDisk && drives::SystemDrives().DiskCapacity(t.drive) < 0) {
        return FailIn(command, "The file system of the disk in " + DriveText(t.drive) +
                    " cannot be read (a blank, unformatted or damaged boot sector): --size " +
                    std::string(kSizeChoices) + " saves it as that format whatever it holds.");
      }
      if (!CheckDisk(command, t, header)) return kExitFailure;
    }
  }

  options.description = description;
  options.includeDescription = includeDescription;
  StopFlag stop;
  InterruptAsStop interrupt(stop);
  TerminalObserver observer(command, stop, options.retries + 1);
  const MappedSave saved = SaveDiskImageWithMap(SystemDrive(t.drive), options, map, observer, stop);
  const TransferReport& report = saved.report;
  observer.Ended(TransferKind::Save, DriveText(t.drive), report);
  if (!report.imageWritten && interrupted) {
    SaveOutcome ended(kExitFailure);
    ended.interruptedKept = files::FileExists(t.image) ? "no image was written; " + t.image + " is as it was"
                                                          : "no image was written";
    return ended;
  }
  // A save that stopped for any reason but the user's has said why and wrote nothing.
  if (!report.Finished() && report.end != TransferEnd::Stopped) return kExitFailure;
  if (!report.imageWritten) return FailIn(command, "Cancelled: no file was written.");
  earlier.reset();
  if (!saved.map) return FailIn(command, MapNotWrittenText(saved.map, t.image));
  if (resume) {
    std::string recovered;
    for (std::size_t sector = 0; sector < report.states.size() && sector < options.states.size(); ++sector) {
      if (options.states[sector] != SectorState::Read && report.states[sector] == SectorState::Read) {
        recovered += (recovered.empty() ? "" : ", ") + std::to_string(sector);
      }
    }
    std::cerr << (recovered.empty() ? "No sector was recovered" : "Recovered sectors: " + recovered) << "\n";
  }
  const bool stopped = report.end == TransferEnd::Stopped;
  if (!stopped) {
    std::cerr << "Saved " << DriveText(t.drive) << " (" << header.FormatNameText() << ") to " << t.image << "\n";
  }
  Result<std::string> sha256 = SavedSha256(t.image);
  if (!sha256) return FailIn(command, sha256.message());
  if (printSha256) std::cout << *sha256 << std::endl;
  SaveOutcome outcome(report.badSectors > 0 ? kExitBadSectors : kExitSuccess);
  outcome.sha256 = *sha256;
  outcome.format = header.FormatNameText();
  outcome.badSectors = report.badSectors;
  if (stopped) {
    const std::string kept = KeptOnStopText(t.image, *map) + " (--resume reads them)";
    outcome.status = kExitFailure;
    if (interrupted) outcome.interruptedKept = kept;
    else FailIn(command, "Cancelled: " + kept);
    return outcome;
  }
  if (interrupted) outcome.interruptedKept = "the whole disk was saved to " + t.image;
  return outcome;
}

// The description --description gives, or the exit status of a usage error.
std::variant<std::string, int> DescriptionOption(const Command& command, const Arguments& arguments) {
  std::string description;
  if (auto typed = arguments.Value("--description")) {
    Result<std::string> text = DescriptionText(*typed);
    if (!text) return UsageError(command, text.message());
    description = *text;
  }
  return description;
}

int SaveBatch(const Command& command, const Arguments& arguments);

int Save(const Command& command, const Arguments& arguments) {
  if (arguments.Has("--batch")) return SaveBatch(command, arguments);
  if (arguments.positional.empty()) return UsageError(command, "missing arguments");
  if (arguments.Has("--describe-each")) return UsageError(command, "--describe-each goes with --batch");
  auto target = TargetOf(command, arguments);
  if (const int* status = std::get_if<int>(&target)) return *status;
  const Target& t = std::get<Target>(target);
  std::variant<std::string, int> description = DescriptionOption(command, arguments);
  if (const int* status = std::get_if<int>(&description)) return *status;

  const SaveOutcome outcome = SaveToFile(command, arguments, t, arguments.Value("--map"),
                                         std::get<std::string>(description), arguments.Has("--description"), true);
  if (outcome.interruptedKept) EndByInterrupt(command, *outcome.interruptedKept);
  return outcome.status;
}

// A --batch or --map PATTERN: the text around its one run of '#', which
// numbers the files from 1 with as many digits as the run has '#'.
struct NumberedName {
  std::string before, after;
  int width = 0;

  std::string Name(int number) const {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%0*d", width, number);
    return before + digits + after;
  }
  int Last() const {
    int last = 1;
    for (int i = 0; i < width && last < 100000000; ++i) last *= 10;
    return last - 1;
  }
  // The batch's log: "log" in place of the run, and ".csv" in place of the
  // extension ("box12-###.vnk" keeps its log in "box12-log.csv").
  std::string Log() const {
    const std::size_t dot = after.rfind('.');
    const bool extension = dot != std::string::npos && after.find('/', dot) == std::string::npos;
    return before + "log" + (extension ? after.substr(0, dot) : after) + ".csv";
  }
};

// `text` as a NumberedName, or the message saying what is wrong with it.
std::variant<NumberedName, std::string> ParseNumberedName(std::string_view option, const std::string& text) {
  const std::size_t first = text.find('#');
  const std::size_t end = first == std::string::npos ? first : text.find_first_not_of('#', first);
  const std::size_t width = (end == std::string::npos ? text.size() : end) - first;
  if (first == std::string::npos || (end != std::string::npos && text.find('#', end) != std::string::npos)) {
    return std::string(option) + " takes a file name with one run of # to number the files (box-###.vnk), not '" +
           text + "'";
  }
  if (text.find('/', first) != std::string::npos) {
    return std::string(option) + " numbers the file name, not a folder: '" + text + "'";
  }
  if (width > 9) return std::string(option) + " takes at most 9 # in a row, not " + std::to_string(width);
  return NumberedName{text.substr(0, first), end == std::string::npos ? "" : text.substr(end), int(width)};
}

constexpr std::string_view kBatchLogHeader = "number,file,format,sha256,bad_sectors,description,time";

// `field` as RFC 4180 writes it: quoted when it holds a comma, a quote or a line break.
std::string CsvField(const std::string& field) {
  if (field.find_first_of(",\"\r\n") == std::string::npos) return field;
  std::string quoted = "\"";
  for (const char c : field) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

// The fields of one CSV line.
std::vector<std::string> CsvFields(std::string_view line) {
  std::vector<std::string> fields(1);
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted && c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
      fields.back() += '"';
      ++i;
    } else if (c == '"') {
      quoted = !quoted;
    } else if (c == ',' && !quoted) {
      fields.emplace_back();
    } else {
      fields.back() += c;
    }
  }
  return fields;
}

// A batch's log as it is on disk: its text, and the last disk it records.
struct BatchLog {
  std::string text;
  int lastNumber = 0;
  std::string lastFile, lastSha256;
};

Result<BatchLog> ReadBatchLog(const std::string& path) {
  BatchLog log;
  if (!files::FileExists(path)) {
    log.text = std::string(kBatchLogHeader) + "\n";
    return log;
  }
  Result<std::vector<uint8_t>> bytes = files::ReadWholeFile(path, 64 << 20);
  if (!bytes) return bytes.failure();
  log.text.assign(bytes->begin(), bytes->end());
  if (log.text.rfind(std::string(kBatchLogHeader) + "\n", 0) != 0) {
    return Failure{path + " is not the log of a batch: its first line is not " + std::string(kBatchLogHeader)};
  }
  if (log.text.back() != '\n') log.text += '\n';
  std::size_t start = kBatchLogHeader.size() + 1;
  for (int line = 2; start < log.text.size(); ++line) {
    const std::size_t end = log.text.find('\n', start);
    const std::vector<std::string> fields = CsvFields(std::string_view(log.text).substr(start, end - start));
    start = end + 1;
    const std::string& number = fields[0];
    if (fields.size() != 7 || number.empty() || number.size() > 9 ||
        number.find_first_not_of("0123456789") != std::string::npos) {
      return Failure{path + ", line " + std::to_string(line) + ": not a row of a batch's log"};
    }
    log.lastNumber = std::max(log.lastNumber, std::stoi(number));
    log.lastFile = fields[1];
    log.lastSha256 = fields[3];
  }
  return log;
}

// The time now in UTC, as ISO 8601 writes it.
std::string UtcNow() {
  const std::time_t now = std::time(nullptr);
  std::tm parts {};
  ::gmtime_r(&now, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return text;
}

// What Ctrl-C says while vnk waits at a prompt, made before the wait: the
// handler may only write it and end vnk by the signal.
std::string promptInterruptLine;

void EndAtPrompt(int) {
  [[maybe_unused]] const ssize_t written =
      ::write(STDERR_FILENO, promptInterruptLine.data(), promptInterruptLine.size());
  ::signal(SIGINT, SIG_DFL);
  ::raise(SIGINT);
}

// A line typed on stdin after `prompt` on stderr; nothing at the end of the
// input. Ctrl-C ends vnk by the signal at once, after "interrupted: `kept`".
std::optional<std::string> AskLine(const Command& command, const std::string& prompt, const std::string& kept) {
  std::cout.flush();
  promptInterruptLine = "\nvnk " + std::string(command.name) + ": interrupted: " + kept + "\n";
  struct sigaction action {}, previous {};
  action.sa_handler = EndAtPrompt;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGINT, &action, &previous);
  std::cerr << prompt << std::flush;
  std::string line;
  const bool read = static_cast<bool>(std::getline(std::cin, line));
  ::sigaction(SIGINT, &previous, nullptr);
  if (!read) return std::nullopt;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

std::string CountText(int count, const std::string& thing) {
  return std::to_string(count) + " " + thing + (count == 1 ? "" : "s");
}

// save --batch PATTERN: one disk after another into the first free numbers
// of PATTERN, each recorded in the batch's log once it is on disk.
int SaveBatch(const Command& command, const Arguments& arguments) {
  if (arguments.positional.size() > 1) {
    return UsageError(command, "--batch PATTERN takes the place of IMAGE: give at most a drive");
  }
  for (const std::string_view option : {"--resume", "--force"}) {
    if (arguments.Has(option)) {
      return UsageError(command, std::string(option) + " does not go with --batch: a batch never replaces a file");
    }
  }
  std::variant<NumberedName, std::string> images = ParseNumberedName("--batch", *arguments.Value("--batch"));
  if (const std::string* message = std::get_if<std::string>(&images)) return UsageError(command, *message);
  const NumberedName& pattern = std::get<NumberedName>(images);
  std::optional<NumberedName> maps;
  if (std::optional<std::string> map = arguments.Value("--map")) {
    std::variant<NumberedName, std::string> parsed = ParseNumberedName("--map with --batch", *map);
    if (const std::string* message = std::get_if<std::string>(&parsed)) return UsageError(command, *message);
    maps = std::get<NumberedName>(parsed);
    if (maps->width != pattern.width) return UsageError(command, "--map needs as many # as --batch");
    if (maps->Name(1) == pattern.Name(1) || maps->Name(1) == pattern.Log()) {
      return UsageError(command, "the maps, the images and the log must be files of their own");
    }
  }
  std::optional<std::string_view> word;
  if (!arguments.positional.empty()) word = arguments.positional[0];
  std::variant<DriveChoice, int> drive = ChooseDrive(command, word);
  if (const int* status = std::get_if<int>(&drive)) return *status;
  std::variant<std::string, int> typed = DescriptionOption(command, arguments);
  if (const int* status = std::get_if<int>(&typed)) return *status;

  // The log is this batch's alone while it runs: a second batch on the same
  // PATTERN is refused rather than numbering disks twice.
  const std::string logName = pattern.Log();
  if (std::optional<int> refused = RefuseUnwritableOutput(command, arguments, logName, true)) return *refused;
  Result<files::WriteLock> logLock = files::LockForWriting(logName);
  if (!logLock) return FailIn(command, logLock.message());
  Result<BatchLog> log = ReadBatchLog(logName);
  if (!log) return Fail("vnk save: " + log.message());

  std::vector<std::string> saved;
  bool failed = false, badSectors = false;
  const auto savedText = [&] {
    if (saved.empty()) return std::string("the batch saved no image");
    std::string names;
    for (const std::string& name : saved) names += (names.empty() ? "" : ", ") + name;
    return "the batch saved " + names + " (log: " + logName + ")";
  };
  int next = log->lastNumber + 1;
  while (true) {
    int number = next;
    while (number <= pattern.Last() &&
           (files::FileExists(pattern.Name(number)) || (maps && files::FileExists(maps->Name(number))))) {
      ++number;
    }
    if (number > pattern.Last()) {
      Fail("vnk save: " + pattern.Name(pattern.Last()) + " is the last name --batch numbers");
      failed = true;
      break;
    }
    const Target target{std::get<DriveChoice>(drive).letter, pattern.Name(number)};
    std::string description = std::get<std::string>(typed);
    if (arguments.Has("--describe-each")) {
      std::optional<std::string> line;
      while ((line = AskLine(command, "Description of " + target.image + " (Enter for none): ", savedText()))) {
        Result<std::string> text = DescriptionText(*line);
        if (text) break;
        std::cerr << text.message() << "\n";
      }
      if (!line) break;
      if (!line->empty()) description = *DescriptionText(*line);
    }
    const bool includeDescription = arguments.Has("--description") || !description.empty();
    const std::optional<std::string> map = maps ? std::optional(maps->Name(number)) : std::nullopt;
    const SaveOutcome outcome =
        SaveToFile(command, arguments, target, map, description, includeDescription, false);
    if (outcome.status == kExitUsage) return kExitUsage;
    if (!outcome.sha256.empty()) {
      log->text += std::to_string(number) + "," + CsvField(target.image) + "," + CsvField(outcome.format) + "," +
                   outcome.sha256 + "," + std::to_string(outcome.badSectors) + "," + CsvField(description) + "," +
                   UtcNow() + "\n";
      Status written = files::WriteWholeFile(
          logName, {reinterpret_cast<const uint8_t*>(log->text.data()), log->text.size()});
      saved.push_back(target.image);
      if (!written) {
        FailIn(command, written.message() + " (" + target.image + " was saved; the log does not name it)");
        if (outcome.interruptedKept) EndByInterrupt(command, savedText());
        return kExitFailure;
      }
      std::cout << target.image << ": SHA-256 " << outcome.sha256 << ", "
                << CountText(outcome.badSectors, "bad sector") << std::endl;
      if (outcome.sha256 == log->lastSha256) {
        std::cerr << "warning: " << target.image << " has the SHA-256 of " << log->lastFile << ": the same disk as "
                  << log->lastFile << "?\n";
      }
      log->lastFile = target.image;
      log->lastSha256 = outcome.sha256;
      next = number + 1;
    }
    if (outcome.interruptedKept) EndByInterrupt(command, *outcome.interruptedKept + "; " + savedText());
    failed = failed || outcome.status == kExitFailure;
    badSectors = badSectors || outcome.status == kExitBadSectors;
    const std::optional<std::string> answer =
        AskLine(command, "Insert the next disk and press Enter (q to stop): ", savedText());
    if (!answer || *answer == "q") break;
  }
  std::cerr << "\n" << savedText() << "\n";
  return failed ? kExitFailure : badSectors ? kExitBadSectors : kExitSuccess;
}

int Restore(const Command& command, const Arguments& arguments) {
  auto target = TargetOf(command, arguments);
  if (const int* status = std::get_if<int>(&target)) return *status;
  const Target& t = std::get<Target>(target);

  if (std::optional<int> refused = RefuseDriveFile(t, false)) return *refused;
  const bool ask = !arguments.Has("--yes");
  if (ask && !CanAskQuestions()) {
    return UsageError(command, "stdin is not a terminal to confirm on: --yes confirms the restore");
  }
  ImageHeader disk;
  if (!CheckDisk(command, t, disk)) return kExitFailure;
  // The whole file is read and checked before the question: one that cannot
  // be read or is no image of the disk's format is refused before anything
  // is asked or written, and what is written is what was checked.
  Result<Image> file = ReadImageFile(t.image, disk.FormatCode);
  if (!file) return FailReadingImage(command, t.image, file.message(), disk, t.drive);
  if (ask) {
    TerminalDialogs dialogs;
    const std::string text =
        RestoreConfirmationText(t.image, DriveText(t.drive), file->header.FormatNameText());
    if (dialogs.Ask({DialogKind::Application, "Vornak", text, {Button::Ok, Button::Cancel}}) != Button::Ok) {
      return kExitFailure;
    }
  }

  StopFlag stop;
  InterruptAsStop interrupt(stop);
  TerminalObserver observer(command, stop);
  const TransferReport report = RestoreDiskImage(SystemDrive(t.drive), *file, observer, stop);
  observer.Ended(TransferKind::Restore, DriveText(t.drive), report);
  if (interrupted && report.end != TransferEnd::DiskRefused) {
    const int32_t sectorCount = file->header.SectorCount;
    const int32_t written = report.sectorsWritten;
    if (written == 0) EndByInterrupt(command, "no sector was written; the disk in " + DriveText(t.drive) + " is as it was");
    EndByInterrupt(command, std::to_string(written) + " of " + std::to_string(sectorCount) +
                                " sectors were written, and the disk in " + DriveText(t.drive) +
                                (written < sectorCount ? " now holds a mix of " + t.image + " and what it held before"
                                                       : " holds the whole image"));
  }
  if (report.end == TransferEnd::Stopped || report.end == TransferEnd::WriteProtected) {
    return FailIn(command, "Cancelled.");
  }
  if (!report.Finished()) return kExitFailure;
  std::cerr << "Restored " << t.image << " to " << DriveText(t.drive) << "\n";
  return kExitSuccess;
}

// `text` as a JSON string.
std::string JsonString(std::string_view text) {
  std::string quoted = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') {
      quoted += '\\';
      quoted += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(static_cast<unsigned char>(c)));
      quoted += escaped;
    } else {
      quoted += c;
    }
  }
  return quoted + "\"";
}

// Sector numbers as a JSON array.
std::string JsonSectors(const std::vector<int32_t>& sectors) {
  std::string array = "[";
  for (std::size_t i = 0; i < sectors.size(); ++i) array += (i ? ", " : "") + std::to_string(sectors[i]);
  return array + "]";
}

// verify --sha256 HEX [DRIVE]: reads the whole disk and compares its checksum.
int VerifySha256(const Command& command, const Arguments& arguments, std::string expected) {
  if (arguments.positional.size() > 1) return UsageError(command, "--sha256 takes the place of IMAGE: give at most a drive");
  for (char& c : expected) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (expected.size() != 64 || expected.find_first_not_of("0123456789abcdef") != std::string::npos) {
    return UsageError(command, "--sha256 takes 64 hexadecimal digits, not '" + expected + "'");
  }
  std::optional<std::string_view> word;
  if (!arguments.positional.empty()) word = arguments.positional[0];
  std::variant<DriveChoice, int> drive = ChooseDrive(command, word);
  if (const int* status = std::get_if<int>(&drive)) return *status;
  const Target t{std::get<DriveChoice>(drive).letter, ""};

  ImageHeader disk;
  if (!CheckDisk(command, t, disk)) return kExitFailure;
  std::optional<ByteBuffer> sectors = ByteBuffer::Allocate(std::size_t(disk.SectorCount) * kSectorSize);
  if (!sectors) return FailIn(command, std::string(kMemoryAllocationError));
  StopFlag stop;
  InterruptAsStop interrupt(stop);
  TerminalObserver observer(command, stop);
  const TransferReport report = ReadWholeDisk(SystemDrive(t.drive), sectors->bytes(), observer, stop);
  observer.Ended(TransferKind::Read, DriveText(t.drive), report);
  if (interrupted && !report.Finished()) EndByInterrupt(command, "the disk was not read to its end; nothing was compared");
  if (report.end == TransferEnd::Stopped) return FailIn(command, "Cancelled.");
  if (!report.Finished()) return kExitFailure;
  std::vector<int32_t> unread;
  for (std::size_t sector = 0; sector < report.states.size(); ++sector) {
    if (report.states[sector] != SectorState::Read) unread.push_back(static_cast<int32_t>(sector));
  }
  const std::string actual = Sha256Of(sectors->bytes());
  if (arguments.Has("--json")) {
    std::cout << "{\"drive\": " << JsonString(DriveText(t.drive)) << ", \"sector_count\": " << disk.SectorCount
              << ", \"expected_sha256\": " << JsonString(expected) << ", \"sha256\": " << JsonString(actual)
              << ", \"matches\": " << (actual == expected ? "true" : "false")
              << ", \"unreadable\": " << JsonSectors(unread) << "}" << std::endl;
  }
  if (actual == expected) {
    std::cerr << "The SHA-256 of the " << disk.SectorCount << " sectors of " << DriveText(t.drive) << " matches: "
              << actual << "\n";
    return kExitSuccess;
  }
  std::cerr << "The SHA-256 of " << DriveText(t.drive) << " does not match"
            << (unread.empty() ? "" : " (" + std::to_string(unread.size()) + " sectors could not be read)") << "\n"
            << "expected: " << expected << "\n"
            << "disk:     " << actual << "\n";
  return kExitFailure;
}

int Verify(const Command& command, const Arguments& arguments) {
  if (std::optional<std::string> sha256 = arguments.Value("--sha256")) return VerifySha256(command, arguments, *sha256);
  if (arguments.positional.empty()) return UsageError(command, "no image file (or --sha256 HEX)");
  auto target = TargetOf(command, arguments);
  if (const int* status = std::get_if<int>(&target)) return *status;
  const Target& t = std::get<Target>(target);

  ImageHeader disk;
  if (!CheckDisk(command, t, disk)) return kExitFailure;
  Result<Image> image = ReadImageFile(t.image, disk.FormatCode);
  if (!image) return FailReadingImage(command, t.image, image.message(), disk, t.drive);

  StopFlag stop;
  InterruptAsStop interrupt(stop);
  TerminalObserver observer(command, stop);
  const TransferReport report = VerifyDiskImage(SystemDrive(t.drive), image->sectors.bytes(), observer, stop);
  observer.Ended(TransferKind::Verify, DriveText(t.drive), report);
  if (interrupted && !report.Finished()) EndByInterrupt(command, "the verify stopped before the last sector");
  if (report.end == TransferEnd::Stopped) return FailIn(command, "Cancelled.");
  if (!report.Finished()) return kExitFailure;
  const std::vector<SectorMismatch>& mismatches = report.mismatches;
  const int sectorCount = image->header.SectorCount;
  if (arguments.Has("--json")) {
    std::vector<int32_t> differing, unreadable;
    for (const SectorMismatch& mismatch : mismatches) (mismatch.unreadable ? unreadable : differing).push_back(mismatch.sector);
    std::cout << "{\"drive\": " << JsonString(DriveText(t.drive)) << ", \"image\": " << JsonString(t.image)
              << ", \"sector_count\": " << sectorCount << ", \"matches\": " << (mismatches.empty() ? "true" : "false")
              << ", \"differing\": " << JsonSectors(differing) << ", \"unreadable\": " << JsonSectors(unreadable)
              << "}" << std::endl;
  } else {
    for (const SectorMismatch& mismatch : mismatches) {
      std::cout << "sector " << mismatch.sector << (mismatch.unreadable ? " cannot be read\n" : " differs\n");
    }
  }
  if (mismatches.empty()) {
    std::cerr << "All " << sectorCount << " sectors of " << DriveText(t.drive) << " match " << t.image << "\n";
    return kExitSuccess;
  }
  std::cerr << mismatches.size() << " of " << sectorCount << " sectors of " << DriveText(t.drive)
            << " do not match " << t.image << "\n";
  return kExitFailure;
}

const Command kTransferCommands[] = {
    {"save",
     "save [DRIVE] {IMAGE | --batch PATTERN} [--describe-each] [--description TEXT] [--force] [--size KB] "
     "[--retries N] [--map FILE [--resume]]",
     "Save the disk in a drive (A: by default) to an image file",
     "Reads every sector, going on past sectors that cannot be read (each is named on\n"
     "stderr and stored as zeros), and writes IMAGE once the whole disk is in. A disk\n"
     "that goes away (taken out, a device pulled out, an image file cut short) stops\n"
     "the save. The file is written beside its final name and renamed into place: a\n"
     "failed, stopped or cancelled save (Ctrl-C, without --map) leaves no file and any\n"
     "older file of that name as it was. The SHA-256 of the sectors saved is printed\n"
     "on stdout, alone on its line. IMAGE and the map are checked before the first read: a missing or\n"
     "unwritable folder, or a file that may not be replaced, is refused at once.\n"
     "--description TEXT  store TEXT with the image (at most 256 characters)\n"
     "--force             replace an existing IMAGE (and map) without asking; without\n"
     "                    it the save asks on a terminal and refuses elsewhere\n"
     "--size KB           1440, 1200, 720 or 360: save the disk as that format whatever\n"
     "                    its boot sector says (blank, zeroed, damaged); without it a\n"
     "                    disk whose file system cannot be read is refused\n"
     "--retries N         after the first pass, up to N more passes over the sectors\n"
     "                    still unread, each after a drive reset\n"
     "--map FILE          write a GNU ddrescue mapfile of the sectors read (+), unread\n"
     "                    (-) and not tried (?); Ctrl-C then keeps what was read\n"
     "--resume            with --map and an existing IMAGE: read only the sectors the\n"
     "                    map marks unread, fill in those that now read, and rewrite\n"
     "                    IMAGE and the map; a map not written with IMAGE's sectors\n"
     "                    (it names their SHA-256) is refused\n"
     "Another program writing IMAGE or the map makes the save refuse at once.\n"
     "--batch PATTERN     save a stack of disks, one after another, into the names\n"
     "                    PATTERN numbers with its one run of # (box-###.vnk gives\n"
     "                    box-001.vnk, box-002.vnk, ...), each the first free number\n"
     "                    after the batch's last: nothing is ever replaced. After each\n"
     "                    disk it prints the image's name, SHA-256 and bad sectors on\n"
     "                    stdout, warns when the SHA-256 is the previous disk's, and\n"
     "                    asks on stderr for the next disk: Enter saves it, q or the\n"
     "                    end of the input stops. Each disk saved is added to a CSV\n"
     "                    log beside the images (box-log.csv: # run as \"log\", .csv\n"
     "                    as extension) with the columns number, file, format, sha256,\n"
     "                    bad_sectors, description and time (UTC); the same PATTERN\n"
     "                    goes on with a stopped batch. --map then takes a PATTERN\n"
     "                    with as many # (box-###.map): one map per image. Exit\n"
     "                    status: 1 when a save failed, else 3 when a disk had bad\n"
     "                    sectors, else 0; after Ctrl-C it says what the batch saved\n"
     "                    and ends by SIGINT whatever the disks before\n"
     "--describe-each     with --batch: ask on stderr and read from stdin a\n"
     "                    description for each disk before saving it (Enter for\n"
     "                    --description's text or none)\n"
     "Ctrl-C ends vnk by the signal, as a shell loop over disks expects, after a line\n"
     "saying what was kept.\n"
     "Exit status: 0 saved, 1 failed or stopped, 2 usage, 3 saved with bad sectors;\n"
     "ended by SIGINT (130 in a shell) after Ctrl-C.",
     {{"--description", true}, {"--force", false}, {"--size", true}, {"--retries", true}, {"--map", true},
      {"--resume", false}, {"--batch", true}, {"--describe-each", false}},
     0, 2, Save},
    {"restore", "restore [DRIVE] IMAGE [--yes]",
     "Write an image file onto the disk in a drive (A: by default)",
     "The disk must have the image's format and room for all its sectors; a smaller\n"
     "disk is refused before anything is written. The whole image is read and\n"
     "checked first: one that is damaged or cannot be read to its end writes nothing.\n"
     "Asks before writing when stdin is a terminal; otherwise --yes is needed. A\n"
     "write-protected disk is asked about on the terminal (without one, the restore\n"
     "stops). Ctrl-C stops after the current 100 sectors, says how many sectors were\n"
     "written (the disk then holds a mix of the image and what it held before) and\n"
     "ends vnk by the signal.\n"
     "Exit status: 0 every sector written, 1 failed or cancelled, 2 usage; ended by\n"
     "SIGINT (130 in a shell) after Ctrl-C.",
     {{"--yes", false}}, 1, 2, Restore},
    {"verify", "verify [DRIVE] {IMAGE | --sha256 HEX} [--json]",
     "Compare the disk in a drive (A: by default) with an image file or a checksum",
     "Reads the whole disk back and prints one line per sector that differs from the\n"
     "image or cannot be read; a disk that goes away stops it. With --sha256 HEX in\n"
     "place of an image, compares the SHA-256 of the disk's sectors with HEX and\n"
     "prints both when they differ.\n"
     "--json    print one JSON object instead of the lines: drive, image (or\n"
     "          expected_sha256 and sha256), sector_count, matches, differing and\n"
     "          unreadable (lists of sector numbers; differing only with IMAGE)\n"
     "Exit status: 0 identical, 1 different or failed; ended by SIGINT (130 in a\n"
     "shell) after Ctrl-C.",
     {{"--sha256", true}, {"--json", false}}, 0, 2, Verify},
};

}  // namespace

std::span<const Command> TransferCommands() { return kTransferCommands; }

}  // namespace vornak::cli

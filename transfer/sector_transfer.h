#pragma once

// The transfer engine: saving a disk to an image file, restoring an image
// file to a disk, and reading a disk back to compare it with an image. Each
// works on the drive it is handed, with one recovery and one retry where a
// call fails; it tells an observer how far it is, asks it what only the user
// can answer, looks at a stop flag between sectors, and returns a report.
// It shows nothing itself: the window and vnk word the report.

#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "image/image_format.h"
#include "drives/drive.h"
#include "files/files.h"

namespace vornak {

// A request to stop a running transfer, raised by the window's Cancel or by
// vnk's SIGINT handler and looked at by the engine between sectors. Unlike a
// std::stop_token it can be taken back: the user may decline to stop. Raising
// it is one lock-free store, safe in a signal handler and from any thread.
class StopFlag {
 public:
  void Raise() noexcept { raised_.store(true, std::memory_order_relaxed); }
  void Clear() noexcept { raised_.store(false, std::memory_order_relaxed); }
  bool Raised() const noexcept { return raised_.load(std::memory_order_relaxed); }

 private:
  static_assert(std::atomic<bool>::is_always_lock_free);
  std::atomic<bool> raised_{false};
};

// Which transfer a question or a report belongs to: a save, a read of the
// whole disk for a checksum, a restore, or a comparison with an image.
enum class TransferKind { Save, Read, Restore, Verify };

// What a running transfer tells the front end, and what it asks. Every call
// comes from the thread the transfer runs on.
class TransferObserver {
 public:
  virtual ~TransferObserver() = default;

  // A pass over `total` sectors begins: the first of every transfer, and
  // each further pass of a rescue (`pass` counts from 1).
  virtual void PassStarted(int /*pass*/, int /*total*/) {}
  // `done` of the pass's `total` sectors are through.
  virtual void Progress(int /*done*/, int /*total*/) {}
  // A sector of a save that the first pass could not read.
  virtual void BadSector(int32_t /*sector*/) {}
  // A sector read on pass `pass` (2 or later) after the passes before failed.
  virtual void SectorRecovered(int32_t /*sector*/, int /*pass*/) {}
  // The stop flag was found raised: true stops the transfer; false takes the
  // request back and goes on.
  virtual bool ConfirmStop(TransferKind /*kind*/) { return true; }
  // The disk refused a write as write protected: true tries again (after the
  // user freed the tab), false stops the restore.
  virtual bool RetryWriteProtected() { return false; }
};

// Why a transfer ended.
enum class TransferEnd {
  Finished,        // every sector was tried
  Stopped,         // the user confirmed the stop
  DiskGone,        // the disk went away at `stopSector`; the drive's reason
  WriteProtected,  // the disk is write protected and the user did not retry
  WriteFailed,     // a write failed for good; the drive's reason
  ImageRefused,    // the image to restore cannot be read or is not sound; why
  DiskRefused,     // the disk cannot take the image (too small, none, unreadable); why
  ImageNotWritten, // the save's image file could not be written; why
  OutOfMemory,     // the disk's buffer could not be allocated
};

// What became of a sector of a save: not tried yet (a save cancelled before
// it, or one resumed from a map), read, or tried and unreadable.
enum class SectorState : uint8_t { Untried, Read, Bad };

// A sector whose bytes on the disk are not the image's.
struct SectorMismatch {
  int32_t sector = 0;
  bool unreadable = false;  // the sector could not be read at all

  bool operator==(const SectorMismatch&) const = default;
};

// What a transfer did and why it ended.
struct TransferReport {
  TransferEnd end = TransferEnd::Finished;
  std::string reason;        // the reason in words where `end` has one
  int32_t stopSector = -1;   // DiskGone: the sector the disk was gone at

  // Save and read: the state of every sector, the sectors tried and still
  // unreadable, those read on a later pass (in order), and the passes that
  // read at least one sector.
  std::vector<SectorState> states;
  int badSectors = 0;
  std::vector<int32_t> recovered;
  int passes = 0;
  // Save: whether the image file now holds the sectors, and their SHA-256
  // (lowercase hex) as written.
  bool imageWritten = false;
  std::string sha256;

  // Restore: sectors written from the first on, however it ended.
  int32_t sectorsWritten = 0;

  // Verify: the sectors that differ or cannot be read.
  std::vector<SectorMismatch> mismatches;

  bool Finished() const { return end == TransferEnd::Finished; }
};

// The messages of the save and the restore.
inline constexpr std::string_view kTerminateImageCopy = "Terminate Image Copy ?";
inline constexpr std::string_view kTerminateImageRestore = "Terminate Image Restore ?";
inline constexpr std::string_view kTerminateVerify = "Terminate the comparison ?";
inline constexpr std::string_view kBadSectorLine = "Bad sector Num.  ";
inline constexpr std::string_view kBadSectorSummaryStart = "Source contained ";
inline constexpr std::string_view kBadSectorSummaryEnd = " bad sectors.";
inline constexpr std::string_view kDiskWriteProtected = "Disk is write protected.";
inline constexpr std::string_view kErrorWritingToDisk = "ERROR writing to disk.";

// The question before a transfer of `kind` stops.
std::string_view TerminateQuestion(TransferKind kind);
// The line of the output area for a sector recovered on a later pass.
std::string RecoveredSectorLine(int32_t sector, int pass);
// Why a transfer of `kind` on drive `driveText` ended, where that is news to
// the user; nothing for one that finished or that the user stopped.
std::optional<std::string> EndMessage(TransferKind kind, std::string_view driveText, const TransferReport& report);
// The count of a save's bad sectors: "Source contained N bad sectors."
std::string BadSectorSummary(int badSectors);
// The messages the window ends a transfer with, in the order it shows them:
// the EndMessage, then the BadSectorSummary of a save with bad sectors.
std::vector<std::string> ReportMessages(TransferKind kind, std::string_view driveText, const TransferReport& report);

// A save: the disk's format in `header` (its SectorCount sectors are read),
// the image file, and what goes into it.
struct SaveOptions {
  ImageHeader header;
  std::string fileName;
  // Appended to the image when `includeDescription`.
  std::string description;
  bool includeDescription = false;
  // vnk's rescue: passes after the first over the sectors still unread, each
  // after a recovery of the drive and with one read of each such sector.
  int retries = 0;
  // A stopped save still writes the image, with what was read so far.
  bool keepOnStop = false;
  // Resuming: what became of each sector of an earlier save and its sectors
  // (both empty for a fresh save). Sectors marked Read are taken from
  // `earlier` and never read again.
  std::vector<SectorState> states;
  std::span<const uint8_t> earlier;
};

// Reads every sector of `drive` one at a time, going on past sectors that
// cannot be read, and writes the image file. A sector that cannot be read is
// reported, counted and stored as zeros; a disk that goes away (the drive is
// empty or gone, or the sector now lies past the end of what is in it) ends
// the save as DiskGone without an image. The file is replaced only once it is
// complete: a stopped save (unless keepOnStop), or one that cannot write,
// leaves any file of that name as it was.
TransferReport SaveDiskImage(drives::Drive& drive, const SaveOptions& options, TransferObserver& observer,
                             StopFlag& stop, files::FileSystem& fs = files::RealFileSystem());

// Whether a save from a drive backed by `drivePath` (nothing: none) into
// `fileName` can write its image, found before the disk is read: the file is
// not the one behind the drive (by device and inode, whatever links lead to
// it), an existing file may be replaced, and its folder (that of the file a
// link leads to) exists and takes a new file. The failure says which and
// names the file or folder; `driveText` names the drive.
Status CheckSaveTarget(const std::optional<std::string>& drivePath, std::string_view driveText,
                       const std::string& fileName, files::FileSystem& fs = files::RealFileSystem());

// Reads every sector of `drive` into `sectors` (its size a whole number of
// sectors) in one pass with the save's recovery and retry, for a checksum.
// The sectors that could not be read are zeros and marked Bad in the report.
TransferReport ReadWholeDisk(drives::Drive& drive, std::span<uint8_t> sectors, TransferObserver& observer,
                             StopFlag& stop);

// Writes the image file `fileName` onto `drive` as the overload below. The
// whole file is read and checked first: that it holds a sound image of
// `formatCode` (the format of the disk in the drive); a file that cannot be
// read or is no such image ends as ImageRefused before anything is written.
TransferReport RestoreDiskImage(drives::Drive& drive, uint8_t formatCode, const std::string& fileName,
                                TransferObserver& observer, StopFlag& stop,
                                files::FileSystem& fs = files::RealFileSystem());

// Writes the sectors of an image already read onto `drive` in chunks of 100
// sectors, once the disk is found large enough for them (DiskRefused
// otherwise, with nothing written).
TransferReport RestoreDiskImage(drives::Drive& drive, const Image& image, TransferObserver& observer,
                                StopFlag& stop);

// Reads `drive` back, 100 sectors at a time (a chunk that cannot be read is
// read again after a recovery, then one sector at a time), and compares every
// sector with `sectors`. A disk that goes away (as for the save) ends it.
TransferReport VerifyDiskImage(drives::Drive& drive, std::span<const uint8_t> sectors,
                               TransferObserver& observer, StopFlag& stop);

}  // namespace vornak

#pragma once

// The transfer engine: saving a disk to an image file, restoring an image
// file to a disk, and reading a disk back to compare it with an image. It
// reads and writes sectors through the drive of the transfer
// (transfer/transfer_drive.h), with one recovery and one retry where a call
// fails, and shows its progress through the host of the window or vnk.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "image/image_format.h"
#include "platform/dialogs.h"
#include "platform/files.h"

namespace vornak {

// What a running save or restore reaches of the program around it: the
// progress dialog, the output area, the "Include Description" check mark, the
// message boxes, and the application's processing of pending window
// messages. The window, vnk and the tests each give their own.
class TransferHost {
 public:
  virtual ~TransferHost() = default;

  // The progress dialog: its bar's range (from 0) and position, the caption
  // of its percentage label, and showing it (modeless, Cancel focused).
  virtual void SetProgressRange(int maximum) = 0;
  virtual void SetProgressPosition(int position) = 0;
  virtual void SetPercentCaption(const std::string& caption) = 0;
  virtual void ShowProgress() = 0;

  // The output area, where bad sectors are reported.
  virtual void ClearOutput() = 0;
  virtual void AppendOutput(const std::string& line) = 0;

  // Whether the save appends the description.
  virtual bool IncludeDescription() = 0;

  virtual platform::Dialogs& Dialogs() = 0;
  virtual void ProcessMessages() = 0;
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

// Reads every sector of drive `drive` (0 = A:, 1 = B:) one at a time, going
// on past sectors that cannot be read, and writes the image file `fileName`
// from `diskHeader` (whose SectorCount and Compressed it rewrites). A sector
// that cannot be read is logged, counted and stored as zeros; a disk that
// goes away (the drive is empty or gone, or the sector now lies past the end
// of what is in it) stops the save with a message and raises
// CancelRequested. The file is replaced only once it is complete: a
// cancelled or stopped save, or one that cannot write, leaves any file of
// that name as it was. Returns false only when the disk's buffer cannot be
// allocated.
bool SaveDiskImage(TransferHost& host, int32_t drive, ImageHeader& diskHeader,
                   const std::string& fileName, const std::string& description,
                   platform::FileSystem& fs = platform::RealFileSystem());

// Whether a save of drive `drive` into `fileName` can write its image, found
// before the disk is read: the file is not the one behind the drive (by
// device and inode, whatever links lead to it), an existing file may be
// replaced, and its folder (that of the file a link leads to) exists and
// takes a new file. The failure says which and names the file or folder.
Status CheckSaveTarget(int32_t drive, const std::string& fileName,
                       platform::FileSystem& fs = platform::RealFileSystem());

// What became of a sector of a save: not tried yet (a save cancelled before
// it, or one resumed from a map), read, or tried and unreadable.
enum class SectorState : uint8_t { Untried, Read, Bad };

// A save that goes further than one pass over the disk (vnk's rescue).
struct RescueOptions {
  // Passes after the first over the sectors still unread, each after a
  // recovery of the drives and with one read of each such sector.
  int retries = 0;
  // A cancelled save still writes the image, with what was read so far.
  bool keepOnCancel = false;
  // Resuming: what became of each sector of an earlier save and its sectors
  // (both empty for a fresh save). Sectors marked Read are taken from
  // `earlier` and never read again.
  std::vector<SectorState> states;
  std::span<const uint8_t> earlier;
};

// What a save did: the state of every sector, how many passes ran, and
// whether the image file now holds it.
struct SaveReport {
  std::vector<SectorState> states;
  int badSectors = 0;  // sectors tried and still unreadable
  int passes = 0;      // passes that read at least one sector
  bool written = false;
  bool cancelled = false;
  // The SHA-256 of the sectors the image was written with (lowercase hex).
  std::string sha256;
};

// SaveDiskImage with the passes, the earlier sectors and the cancelling of
// `options`; what happened goes into `report`. A sector read on a later
// pass is named in the output area ("Sector N read on pass P"). The bad
// sectors of the summary are those still unread at the end.
bool SaveDiskImage(TransferHost& host, int32_t drive, ImageHeader& diskHeader,
                   const std::string& fileName, const std::string& description,
                   const RescueOptions& options, SaveReport& report,
                   platform::FileSystem& fs = platform::RealFileSystem());

// Reads every sector of drive `drive` into `sectors` (its size a whole number
// of sectors) in one pass with the save's recovery and retry, for a checksum.
// The sectors that could not be read are zeros and named in the result; a
// cancelled read or a disk that went away leaves CancelRequested raised.
std::vector<int32_t> ReadWholeDisk(TransferHost& host, int32_t drive, std::span<uint8_t> sectors);

// Writes the image file `fileName` onto drive `drive` in chunks of 100
// sectors. The whole file is read and checked first: that it holds a sound
// image of the format of the disk in the drive (`diskHeader`'s FormatCode);
// a file that cannot be read or is no such image is refused with the reason
// before anything is written. Returns false when it stops before writing
// anything; true once the transfer ran, as the overload below.
bool RestoreDiskImage(TransferHost& host, int32_t drive, const ImageHeader& diskHeader,
                      const std::string& fileName, platform::FileSystem& fs = platform::RealFileSystem(),
                      int32_t* sectorsWritten = nullptr);

// Writes the sectors of an image already read onto drive `drive` in chunks of
// 100 sectors, once the disk is found large enough for them. Returns false
// when it stops before writing anything; true once the transfer ran. A
// cancelled or failed transfer leaves CancelRequested raised; a write that
// fails for good is reported in a message: kErrorWritingToDisk, a blank line
// and the drive's reason. `sectorsWritten`, when given, gets the number of
// sectors written from the first on, however the restore ended.
bool RestoreDiskImage(TransferHost& host, int32_t drive, const Image& image, int32_t* sectorsWritten = nullptr);

// A sector whose bytes on the disk are not the image's.
struct SectorMismatch {
  int32_t sector = 0;
  bool unreadable = false;  // the sector could not be read at all

  bool operator==(const SectorMismatch&) const = default;
};

// Reads drive `drive` back, 100 sectors at a time (a chunk that cannot be
// read is read again after a recovery, then one sector at a time), and
// compares every sector with `sectors`. Shows progress through `host` and
// stops when CancelRequested is raised and the user confirms. A disk that
// goes away (as for the save) stops the comparison with a message and raises
// CancelRequested.
std::vector<SectorMismatch> VerifyDiskImage(TransferHost& host, int32_t drive,
                                            std::span<const uint8_t> sectors);

}  // namespace vornak

#pragma once

// Test helpers for saving and restoring: an observer that records what the
// engine tells it and answers its questions from a script, and a drive table
// of fault-injecting drives over image files.

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "drives/drive.h"
#include "drives/drive_table.h"
#include "tests/support/fault_injecting_drive.h"
#include "tests/support/fixtures.h"
#include "tests/support/scripted_dialogs.h"
#include "transfer/sector_transfer.h"
#include "transfer/transfer_drive.h"

namespace vornak::test {

// Records the passes, the progress and the sectors reported, and the
// questions asked (by their text), answering each with the next scripted
// answer (no: stop nothing, retry nothing when the script is out).
// `onProgress` runs at each progress call (a test raises the stop flag there).
class RecordingObserver final : public TransferObserver {
 public:
  void PassStarted(int pass, int total) override { passes.push_back({pass, total}); }
  void Progress(int done, int total) override {
    progress.push_back(done);
    this->total = total;
    if (onProgress) onProgress(done);
  }
  void BadSector(int32_t sector) override { output.push_back(std::string(kBadSectorLine) + std::to_string(sector)); }
  void SectorRecovered(int32_t sector, int pass) override { output.push_back(RecoveredSectorLine(sector, pass)); }
  bool ConfirmStop(TransferKind kind) override { return Answer(std::string(TerminateQuestion(kind))); }
  bool RetryWriteProtected() override { return Answer(std::string(kDiskWriteProtected)); }

  // Answers the next question.
  void Say(bool yes) { answers.push_back(yes); }

  std::vector<std::pair<int, int>> passes;  // pass, total
  std::vector<int> progress;                // done, at each call
  int total = -1;
  std::vector<std::string> output;          // bad and recovered sectors, as the output area shows them
  std::vector<std::string> asked;
  std::deque<bool> answers;
  std::function<void(int done)> onProgress;
  std::function<void()> onAsk;  // while the question is on screen

 private:
  bool Answer(std::string question) {
    asked.push_back(std::move(question));
    if (onAsk) onAsk();
    if (answers.empty()) return false;
    const bool answer = answers.front();
    answers.pop_front();
    return answer;
  }
};

// The messages a report of `kind` on A: ends with.
inline std::vector<std::string> MessagesOf(TransferKind kind, const TransferReport& report) {
  return ReportMessages(kind, "A:", report);
}

// Drives A: and B: as fault-injecting drives in front of image files in a
// temporary folder, in a drive table of their own.
class FaultyDrives {
 public:
  // `bytes` of each disk; 0 leaves the drive out.
  FaultyDrives(uint64_t bytesA, uint64_t bytesB = 0) {
    const uint64_t sizes[2] = {bytesA, bytesB};
    for (const drives::DriveLetter letter : drives::kDriveLetters) {
      const int i = drives::IndexOf(letter);
      if (sizes[i] == 0) continue;
      paths[i] = dir.File(i == 0 ? "a.img" : "b.img");
      WriteBytes(paths[i], RandomBytes(sizes[i], 100 + i));
      auto drive = test::MakeFaultInjectingDrive(drives::MakeImageFileDrive(paths[i]));
      drives[i] = drive.get();
      table.Install(letter, std::move(drive));
    }
  }

  Bytes Disk(int index) const { return ReadBytes(paths[index]); }
  // Drive `letter` as the engine takes it.
  drives::Drive& Drive(drives::DriveLetter letter) const { return *table.At(letter); }

  TempDir dir;
  std::string paths[2];
  test::FaultInjectingDrive* drives[2] = {};
  drives::DriveTable table;
};

}  // namespace vornak::test

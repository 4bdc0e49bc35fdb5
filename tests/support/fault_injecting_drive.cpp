// The fault-injecting drive of the tests, in front of another drive.

#include <algorithm>

#include "tests/support/fault_injecting_drive.h"

namespace vornak::test {
namespace {

class FaultInjectingDriveImpl final : public FaultInjectingDrive {
 public:
  explicit FaultInjectingDriveImpl(std::unique_ptr<drives::Drive> inner) : inner_(std::move(inner)) {}

  const std::string& Path() const override { return inner_->Path(); }
  drives::DriveKind Kind() const override { return drives::DriveKind::FaultInjecting; }

  // An empty drive reports no disk before the inner drive is asked. Write protection changes only
  // a Ready state, so another state of the inner drive passes through unchanged.
  drives::Medium Inspect() override {
    if (empty_) return {drives::MediaState::NoDisk, 0, Path() + ": no disk in the drive"};
    drives::Medium medium = inner_->Inspect();
    if (writeProtected_ && medium.state == drives::MediaState::Ready) {
      medium.state = drives::MediaState::WriteProtected;
      medium.detail = Path() + ": the disk is write-protected";
    }
    return medium;
  }

  void Close() override {
    ++closes_;
    inner_->Close();
  }
  drives::SectorStatus Reset() override {
    ++resets_;
    return inner_->Reset();
  }
  Status PrepareForFormat(uint64_t bytes) override {
    if (empty_) return Failure{Path() + ": no disk in the drive"};
    if (writeProtected_) return Failure{Path() + ": the disk is write-protected"};
    return inner_->PrepareForFormat(bytes);
  }

  // Each added fault starts unspent, and a duplicate is kept as a second fault.
  void AddFault(const Fault& fault) override { faults_.push_back({fault, false}); }
  void ClearFaults() override { faults_.clear(); }
  void SetWriteProtected(bool on) override { writeProtected_ = on; }
  void SetEmpty(bool on) override { empty_ = on; }
  const std::vector<DriveCall>& Calls() const override { return calls_; }
  // Reads and Writes count recorded calls, failed ones included.
  int Reads() const override { return Count(Operation::Read); }
  int Writes() const override { return Count(Operation::Write); }
  int Resets() const override { return resets_; }
  int Closes() const override { return closes_; }

 protected:
  drives::SectorStatus DoRead(uint32_t first, uint32_t count, std::span<uint8_t> into) override {
    return Record(Operation::Read, first, count, [&](uint32_t n) { return inner_->Read(first, n, into); });
  }

  drives::SectorStatus DoWrite(uint32_t first, uint32_t count, std::span<const uint8_t> from) override {
    // Write protection applies only while a disk is in the drive; an empty drive falls through to
    // Run, which fails with NotReady. A refused write is recorded as failed, consults no planted
    // fault and spends none.
    if (writeProtected_ && !empty_) {
      calls_.push_back({Operation::Write, first, count, false});
      return drives::SectorStatus::Failed(drives::DiskError::WriteProtected, Path() + ": the disk is write-protected");
    }
    return Record(Operation::Write, first, count, [&](uint32_t n) { return inner_->Write(first, n, from); });
  }

 private:
  struct Planted {
    Fault fault;
    bool spent;
  };

  // Runs a call through the planted faults: the sectors before the first
  // faulty one go to the inner drive, then the fault answers.
  template <typename Transfer>
  drives::SectorStatus Record(Operation operation, uint32_t first, uint32_t count, Transfer transfer) {
    drives::SectorStatus status = Run(operation, first, count, transfer);
    calls_.push_back({operation, first, count, status.ok()});
    return status;
  }

  template <typename Transfer>
  drives::SectorStatus Run(Operation operation, uint32_t first, uint32_t count, Transfer transfer) {
    if (empty_) return drives::SectorStatus::Failed(drives::DiskError::NotReady, Path() + ": no disk in the drive");
    Planted* hit = nullptr;
    // Among the unspent faults of this operation inside [first, first + count), the one with the
    // lowest sector wins. The sum is widened to 64 bits so that first + count cannot wrap. For
    // example, a call of first 100 and count 100 with faults at 150 and 120 moves sectors 100 to
    // 119 and then fails at 120.
    for (Planted& planted : faults_) {
      const Fault& fault = planted.fault;
      if (planted.spent || fault.operation != operation || fault.sector < first ||
          fault.sector >= uint64_t{first} + count) {
        continue;
      }
      if (hit == nullptr || fault.sector < hit->fault.sector) hit = &planted;
    }
    if (hit == nullptr) return transfer(count);
    const uint32_t before = hit->fault.sector - first;
    if (before > 0) {
      // If the inner drive fails on the sectors before the fault, its status is returned and the
      // fault stays unspent.
      if (drives::SectorStatus partial = transfer(before); !partial) return partial;
    }
    // A first-attempt-only fault is spent only once it has actually answered a call, so the next
    // call over it reaches the inner drive.
    if (hit->fault.firstAttemptOnly) hit->spent = true;
    return drives::SectorStatus::Failed(hit->fault.error, Path() + ": planted fault at sector " +
                                                      std::to_string(hit->fault.sector));
  }

  int Count(Operation operation) const {
    return static_cast<int>(std::count_if(calls_.begin(), calls_.end(),
                                          [&](const DriveCall& call) { return call.operation == operation; }));
  }

  std::unique_ptr<drives::Drive> inner_;
  std::vector<Planted> faults_;
  std::vector<DriveCall> calls_;
  bool writeProtected_ = false;
  bool empty_ = false;
  int resets_ = 0;
  int closes_ = 0;
};

}  // namespace

std::unique_ptr<FaultInjectingDrive> MakeFaultInjectingDrive(std::unique_ptr<drives::Drive> inner) {
  return std::make_unique<FaultInjectingDriveImpl>(std::move(inner));
}

}  // namespace vornak::test

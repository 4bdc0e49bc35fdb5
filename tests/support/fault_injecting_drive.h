#pragma once

// A drive for tests, in front of another, that fails chosen sectors with
// chosen codes and records every call it is asked.

#include <cstdint>
#include <memory>
#include <vector>

#include "drives/drive.h"

namespace vornak::test {

// A failure planted in a fault-injecting drive.
enum class Operation { Read, Write };
struct Fault {
  Operation operation = Operation::Read;
  uint32_t sector = 0;
  drives::DiskError error = drives::DiskError::ReadFault;
  bool firstAttemptOnly = false;  // fail once, then behave
};

// One call that reached a fault-injecting drive.
struct DriveCall {
  Operation operation;
  uint32_t first;
  uint32_t count;
  bool ok;

  bool operator==(const DriveCall&) const = default;
};

// A drive in front of another that fails chosen sectors with chosen codes and
// counts what it is asked. A call that meets a faulty sector transfers the
// sectors before it, as a drive that stops at the bad sector does.
class FaultInjectingDrive : public drives::Drive {
 public:
  virtual void AddFault(const Fault& fault) = 0;
  virtual void ClearFaults() = 0;
  // While on, writes fail with code 0 and change nothing.
  virtual void SetWriteProtected(bool on) = 0;
  // While on, the drive is empty: every call fails with code 2.
  virtual void SetEmpty(bool on) = 0;

  virtual const std::vector<DriveCall>& Calls() const = 0;
  virtual int Reads() const = 0;
  virtual int Writes() const = 0;
  virtual int Resets() const = 0;
  virtual int Closes() const = 0;
};

std::unique_ptr<FaultInjectingDrive> MakeFaultInjectingDrive(std::unique_ptr<drives::Drive> inner);

}  // namespace vornak::test

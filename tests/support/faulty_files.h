#pragma once

// A file system for tests that passes every operation on to another one,
// numbering and recording them in order, and fails the one numbered `failAt`
// (counting from 1): with an error, or by ending the process on the spot as a
// crash or power cut would. A close that fails loses what was written, as a
// network file system can; only the close's error says so.

#include <string>
#include <vector>

#include "files/files.h"

namespace vornak::test {

class FaultyFileSystem final : public files::FileSystem {
 public:
  enum class Fault { Error, EndProcess };

  // One operation as it was asked for: "open", "create", "write", "flush",
  // "sync", "close", "rename", "remove" or "sync folder", and the file or
  // folder it was on (a scratch file without a name yet: its folder).
  struct Call {
    std::string operation;
    std::string path;
  };

  explicit FaultyFileSystem(files::FileSystem& inner) : inner_(inner) {}

  // Fails operation `failAt`; 0 fails none. Starts a new record.
  void FailAt(int failAt, Fault fault = Fault::Error) {
    failAt_ = failAt;
    fault_ = fault;
    calls_.clear();
  }
  // Operations carried out (or failed) since the last FailAt.
  int count() const { return static_cast<int>(calls_.size()); }
  const std::vector<Call>& calls() const { return calls_; }
  // What operation number `failAt` was, once it has happened: "write", "rename"...
  const std::string& failedOperation() const { return failed_; }

  // The exit status of a process ended by Fault::EndProcess.
  static constexpr int kEndedStatus = 86;

  // Records one operation; the failure to report when it is the chosen one.
  Status Step(const char* operation, const std::string& path);

  Result<std::unique_ptr<files::ReadableFile>> OpenForReading(const std::string& path) override;
  Result<std::unique_ptr<files::WritableFile>> CreateScratch(const std::string& folder,
                                                      const std::optional<files::FileFacts>& like) override;
  Status CheckWritable(const std::string& path) override;
  Status Rename(const std::string& from, const std::string& to) override;
  Status RenameIfAbsent(const std::string& from, const std::string& to) override;
  Status Remove(const std::string& path) override;
  Status SyncFolder(const std::string& folder) override;
  files::FileFacts Facts(const std::string& path) override { return inner_.Facts(path); }
  Result<std::string> FollowLinks(const std::string& path) override { return inner_.FollowLinks(path); }

 private:
  files::FileSystem& inner_;
  int failAt_ = 0;
  Fault fault_ = Fault::Error;
  std::vector<Call> calls_;
  std::string failed_;
};

}  // namespace vornak::test

/*
 * Wraps a file system and the files it opens so that every operation first goes through Step,
 * which records the operation and the path it names and fails the call at which count() equals
 * failAt_. The fault either returns a "Cannot ..." failure or, for Fault::EndProcess, ends the
 * process on the spot with kEndedStatus. Readable files are checked on each read under the path
 * they were opened with. Writable files are checked on write, flush, sync and close under their
 * own path or, while they have none, the folder they were created in.
 */
#include "tests/support/faulty_files.h"

#include <unistd.h>

#include <cstdlib>

namespace vornak::test {
namespace {

class FaultyReadableFile final : public files::ReadableFile {
 public:
  FaultyReadableFile(FaultyFileSystem& fs, std::unique_ptr<files::ReadableFile> inner, std::string path)
      : fs_(fs), inner_(std::move(inner)), path_(std::move(path)) {}
  uint64_t Size() const override { return inner_->Size(); }
  Status ReadAt(uint64_t offset, std::span<uint8_t> bytes) override {
    if (Status step = fs_.Step("read", path_); !step) return step;
    return inner_->ReadAt(offset, bytes);
  }

 private:
  FaultyFileSystem& fs_;
  std::unique_ptr<files::ReadableFile> inner_;
  std::string path_;
};

class FaultyWritableFile final : public files::WritableFile {
 public:
  FaultyWritableFile(FaultyFileSystem& fs, std::unique_ptr<files::WritableFile> inner, std::string folder)
      : fs_(fs), inner_(std::move(inner)), folder_(std::move(folder)) {}
  Status Write(std::span<const uint8_t> bytes) override {
    if (Status step = fs_.Step("write", Shown()); !step) return step;
    return inner_->Write(bytes);
  }
  Status Flush() override {
    if (Status step = fs_.Step("flush", Shown()); !step) return step;
    return inner_->Flush();
  }
  Status Sync() override {
    if (Status step = fs_.Step("sync", Shown()); !step) return step;
    return inner_->Sync();
  }
  // The inner file is closed first, so that a failing close can lose its data.
  Status Close() override {
    // The inner close result is returned only when this step passes.
    Status closed = inner_->Close();
    Status step = fs_.Step("close", Shown());
    if (step) return closed;
    // An injected close failure empties the file that was written; the result of truncate is
    // ignored.
    if (!Path().empty()) (void)::truncate(Path().c_str(), 0);
    return step;
  }
  const std::string& Path() const override { return inner_->Path(); }

 private:
  // A scratch file without a path yet is named by the folder it was created in.
  const std::string& Shown() const { return Path().empty() ? folder_ : Path(); }

  FaultyFileSystem& fs_;
  std::unique_ptr<files::WritableFile> inner_;
  std::string folder_;
};

}  // namespace

Status FaultyFileSystem::Step(const char* operation, const std::string& path) {
  // Every call is recorded, the failing one and those after it included, before count() is
  // compared with failAt_.
  calls_.push_back({operation, path});
  if (count() != failAt_) return Ok();
  failed_ = operation;
  // std::_Exit ends the process at once, without running destructors or atexit handlers.
  if (fault_ == Fault::EndProcess) std::_Exit(kEndedStatus);
  // For operation "write" on path /tmp/x, this reads: Cannot write "/tmp/x": injected failure.
  return Failure{std::string("Cannot ") + operation + " \"" + path + "\": injected failure"};
}

Result<std::unique_ptr<files::ReadableFile>> FaultyFileSystem::OpenForReading(const std::string& path) {
  // The step comes before the inner open, so an injected failure leaves no file opened.
  if (Status step = Step("open", path); !step) return step.failure();
  auto file = inner_.OpenForReading(path);
  if (!file) return file;
  return std::unique_ptr<files::ReadableFile>(
      new FaultyReadableFile(*this, std::move(file).value(), path));
}

Result<std::unique_ptr<files::WritableFile>> FaultyFileSystem::CreateScratch(
    const std::string& folder, const std::optional<files::FileFacts>& like) {
  if (Status step = Step("create", folder); !step) return step.failure();
  auto file = inner_.CreateScratch(folder, like);
  if (!file) return file;
  return std::unique_ptr<files::WritableFile>(
      new FaultyWritableFile(*this, std::move(file).value(), folder));
}

Status FaultyFileSystem::CheckWritable(const std::string& path) {
  // A writability check is recorded and counted as an "open".
  if (Status step = Step("open", path); !step) return step;
  return inner_.CheckWritable(path);
}

Status FaultyFileSystem::Rename(const std::string& from, const std::string& to) {
  // Both renames are recorded under the destination path, not the source.
  if (Status step = Step("rename", to); !step) return step;
  return inner_.Rename(from, to);
}

Status FaultyFileSystem::RenameIfAbsent(const std::string& from, const std::string& to) {
  if (Status step = Step("rename", to); !step) return step;
  return inner_.RenameIfAbsent(from, to);
}

Status FaultyFileSystem::Remove(const std::string& path) {
  if (Status step = Step("remove", path); !step) return step;
  return inner_.Remove(path);
}

Status FaultyFileSystem::SyncFolder(const std::string& folder) {
  if (Status step = Step("sync folder", folder); !step) return step;
  return inner_.SyncFolder(folder);
}

}  // namespace vornak::test

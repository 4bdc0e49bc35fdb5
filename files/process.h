#pragma once

// What both programs set up before anything else, and the scratch files that
// a terminating signal must not leave behind.

#include <string_view>

namespace vornak::files {

// Called first thing by both programs:
// - a file that would grow past the process's file size limit (ulimit -f)
//   fails its write with EFBIG, reported like any failed write, instead of
//   ending the process with SIGXFSZ;
// - SIGTERM, SIGHUP and SIGINT (Ctrl-C) remove the scratch files of the
//   replacements in progress, then end the process as they would have. A
//   signal the process was started with ignored stays ignored.
void PrepareProcess();

// While it lives, a terminating signal removes the file `name` in the folder
// open as `folder` before the process ends. The folder must stay open as long
// as the object lives; `name` is short (a scratch file's name).
class RemovedOnSignal {
 public:
  RemovedOnSignal(int folder, std::string_view name);
  ~RemovedOnSignal();
  RemovedOnSignal(const RemovedOnSignal&) = delete;
  RemovedOnSignal& operator=(const RemovedOnSignal&) = delete;

 private:
  int slot_ = -1;  // -1 when every slot was taken
};

}  // namespace vornak::files

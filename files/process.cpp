#include "files/process.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace vornak::files {
namespace {

// One slot for each scratch file in use at a time. A signal handler may only
// read plain memory and atomics, so the names live in fixed arrays.
constexpr int kSlots = 16;
constexpr std::size_t kNameRoom = 64;

struct Slot {
  std::atomic<bool> taken{false};
  std::atomic<int> folder{-1};  // set last: a slot counts once it is >= 0
  char name[kNameRoom] = {};
};

Slot slots[kSlots];

void RemoveScratchFilesAndEnd(int signal) {
  const int savedErrno = errno;
  for (Slot& slot : slots) {
    const int folder = slot.folder.load(std::memory_order_acquire);
    if (folder >= 0) ::unlinkat(folder, slot.name, 0);
  }
  // Ends the process as the signal would have without us: the signal is
  // blocked while its handler runs, and comes through when it returns.
  struct sigaction standard {};
  standard.sa_handler = SIG_DFL;
  sigemptyset(&standard.sa_mask);
  ::sigaction(signal, &standard, nullptr);
  ::raise(signal);
  errno = savedErrno;
}

}  // namespace

void PrepareProcess() {
  ::signal(SIGXFSZ, SIG_IGN);
  for (int signal : {SIGTERM, SIGHUP, SIGINT}) {
    struct sigaction current {};
    ::sigaction(signal, nullptr, &current);
    if (current.sa_handler == SIG_IGN) continue;
    struct sigaction handler {};
    handler.sa_handler = RemoveScratchFilesAndEnd;
    sigemptyset(&handler.sa_mask);
    ::sigaction(signal, &handler, nullptr);
  }
}

RemovedOnSignal::RemovedOnSignal(int folder, std::string_view name) {
  if (name.size() >= kNameRoom) return;
  for (int i = 0; i < kSlots; ++i) {
    bool expected = false;
    if (!slots[i].taken.compare_exchange_strong(expected, true)) continue;
    std::memcpy(slots[i].name, name.data(), name.size());
    slots[i].name[name.size()] = '\0';
    slots[i].folder.store(folder, std::memory_order_release);
    slot_ = i;
    return;
  }
}

RemovedOnSignal::~RemovedOnSignal() {
  if (slot_ < 0) return;
  slots[slot_].folder.store(-1, std::memory_order_release);
  slots[slot_].taken.store(false, std::memory_order_release);
}

}  // namespace vornak::files

#pragma once

// A virtual PC for tests on the kernel's own drivers: QEMU's PC (TCG, no KVM
// and no privileges needed) with a floppy controller, booting Debian's kernel
// with an initramfs of busybox, vnk with every library it links, the kernel
// modules the scenarios load, the guest's scripts and the test's fixtures.
// The guest reports each step of its scenarios on the serial console.

#include <map>
#include <string>
#include <vector>

namespace vornak::test {

// Debian's kernel and the modules the guest loads, unpacked once into a
// cache folder (the package is fetched with apt-get download).
struct Kernel {
  std::string image;                // vmlinuz
  std::string version;              // the folder name under lib/modules
  std::vector<std::string> modules; // paths relative to lib/modules/VERSION
  std::string moduleRoot;           // lib/modules/VERSION in the cache
};

// The kernel in `cache`, fetched and unpacked there when it is not yet;
// on failure `reason` says why (no network, no apt, ...) and nothing is kept.
bool PrepareKernel(const std::string& cache, Kernel& kernel, std::string& reason);

// Why this machine cannot run a virtual PC (QEMU, a static busybox or cpio
// missing), or empty when it can.
std::string MissingTools();

// One floppy drive of the virtual PC: an image file, read-only for a
// write-protected disk, or no file for an empty drive.
struct FloppyDrive {
  std::string file;
  bool readOnly = false;
};

struct Boot {
  Kernel kernel;
  std::string vnk;                                // the program to run in the guest
  std::string guestFolder;                        // init and scenarios.sh
  std::map<std::string, std::string> fixtures;    // name in /fixtures -> file on the host
  std::vector<FloppyDrive> floppies;              // A: and B:
  std::string monitorFolder;                      // where "{NAME}" in a monitor request points
  int timeoutSeconds = 480;
};

// What one step of the guest's scenarios did.
struct GuestStep {
  int status = -1;
  int milliseconds = 0;
  std::string out;  // its standard output, line by line
  std::string err;  // its standard error
};

struct GuestRun {
  bool finished = false;    // the guest ran every scenario and powered off
  std::string failure;      // why not, when it did not
  double seconds = 0;       // wall time from start to power-off
  std::string console;      // everything the guest printed
  std::map<std::string, GuestStep> steps;
};

// Builds the initramfs, boots the PC, answers the guest's monitor requests
// ("@@monitor COMMAND", with "{NAME}" standing for monitorFolder/NAME) and
// collects the steps it reports.
GuestRun BootVirtualPc(const Boot& boot);

}  // namespace vornak::test

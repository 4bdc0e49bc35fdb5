/*
 * Boots a throwaway QEMU PC that runs the guest's scenario scripts and reports their results
 * through its serial console. PrepareKernel takes a kernel and a small set of modules from
 * Debian's kernel package, unpacking it once into a cache. BuildInitramfs packs those modules into
 * a cpio archive with busybox, vnk and the libraries they link, the guest scripts and the
 * fixtures. BootVirtualPc then starts QEMU and polls the console file every 100 ms until QEMU
 * exits. While it polls, it passes each "@@monitor" line to QEMU's monitor socket; at the end,
 * ParseSteps splits the console into named GuestStep records. Callers check MissingTools and run
 * PrepareKernel before booting.
 */
#include "tests/vm/virtual_pc.h"

#include <fcntl.h>
#include <signal.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "tests/support/fixtures.h"

// Passed to posix_spawnp so that QEMU inherits this process's environment, which includes the PATH
// it is looked up on.
extern char** environ;

namespace vornak::test {
namespace fs = std::filesystem;
namespace {

// The modules the scenarios load, by name; their dependencies come along.
// The two crypto modules are the checksums the SCSI disk driver asks for by
// algorithm name, which no dependency list names.
const char* const kWantedModules[] = {"floppy", "sd_mod", "scsi_debug", "crct10dif_generic",
                                      "crc64_rocksoft_generic"};

// Drops the extension and turns dashes into underscores, so "a-b.ko" becomes "a_b". Names taken
// from file paths and from depends= lists then compare equal.
std::string ModuleName(const fs::path& file) {
  std::string name = file.stem().string();
  for (char& c : name) {
    if (c == '-') c = '_';
  }
  return name;
}

// The modules a module needs, from the "depends=" entry of its .modinfo.
std::vector<std::string> DependenciesOf(const fs::path& file) {
  // The whole .ko file is read as text; depends= sits among other NUL-terminated entries.
  const std::string bytes = TextOf(ReadBytes(file.string()));
  // The length is given so the constructor counts exactly the eight characters of the key.
  const std::size_t at = bytes.find(std::string("depends=", 8));
  if (at == std::string::npos) return {};
  // If no NUL follows, end is npos and substr below takes the rest of the file.
  const std::size_t end = bytes.find('\0', at);
  std::vector<std::string> names;
  std::istringstream list(bytes.substr(at + 8, end - at - 8));
  std::string name;
  // The list is comma-separated. An empty "depends=" gives no names, and empty entries are
  // skipped.
  while (std::getline(list, name, ',')) {
    // ".ko" is appended only so that ModuleName can strip it and apply the same normalisation.
    if (!name.empty()) names.push_back(ModuleName(name + ".ko"));
  }
  return names;
}

// Fills `kernel` from an unpacked package tree under `folder`. It succeeds only when a vmlinuz-
// image, a lib/modules version folder and a floppy module file are all present.
bool FindKernel(const fs::path& folder, Kernel& kernel) {
  std::error_code error;
  if (!fs::is_directory(folder / "lib/modules", error)) return false;
  for (const auto& entry : fs::directory_iterator(folder / "boot", error)) {
    // If several images match, the one the directory iteration reaches last is kept; the same
    // holds for the version folder below.
    if (entry.path().filename().string().rfind("vmlinuz-", 0) == 0) kernel.image = entry.path().string();
  }
  for (const auto& entry : fs::directory_iterator(folder / "lib/modules", error)) {
    kernel.version = entry.path().filename().string();
    kernel.moduleRoot = entry.path().string();
  }
  if (kernel.image.empty() || kernel.version.empty()) return false;

  // Every module file in the tree is indexed by its normalised name, so that wanted names and
  // dependency names can be looked up.
  std::map<std::string, fs::path> byName;
  for (const auto& entry : fs::recursive_directory_iterator(kernel.moduleRoot, error)) {
    if (entry.path().extension() == ".ko") byName[ModuleName(entry.path())] = entry.path();
  }
  // Depth-first closure over dependencies: `taken` keeps each module once and stops cycles, and
  // names with no file are skipped.
  std::set<std::string> taken;
  std::vector<std::string> todo(std::begin(kWantedModules), std::end(kWantedModules));
  while (!todo.empty()) {
    const std::string name = todo.back();
    todo.pop_back();
    if (!taken.insert(name).second) continue;
    auto found = byName.find(name);
    if (found == byName.end()) continue;  // built in, or not in this kernel
    // Stored relative to moduleRoot, so BuildInitramfs can recreate the same layout under
    // lib/modules/<version> in the guest.
    kernel.modules.push_back(fs::relative(found->second, kernel.moduleRoot).string());
    for (const std::string& needed : DependenciesOf(found->second)) todo.push_back(needed);
  }
  // The crypto and SCSI modules may be built in, but the floppy driver must exist as a module
  // file.
  return byName.count("floppy") != 0;
}

// "sh" becomes $0, so `arguments` arrive as $1, $2 and so on. Scripts quote them, and paths with
// spaces pass through intact.
CommandResult Shell(const std::string& script, const std::vector<std::string>& arguments) {
  std::vector<std::string> argv{"sh", "-c", script, "sh"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return Run(argv);
}

// Only trailing CR and LF characters are removed; other whitespace stays.
std::string Trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

// Copies `file` to the same path under `root`, with the libraries it links.
bool CopyWithLibraries(const std::string& file, const fs::path& root, const fs::path& as, std::string& reason) {
  std::error_code error;
  fs::create_directories((root / as).parent_path(), error);
  if (!fs::copy_file(file, root / as, fs::copy_options::overwrite_existing, error)) {
    reason = "cannot copy " + file + ": " + error.message();
    return false;
  }
  // A non-zero ldd exit is taken to mean a static program, which needs no libraries.
  const CommandResult linked = Run({"ldd", file});
  if (linked.exitCode != 0) return true;  // a static program
  std::istringstream lines(linked.out);
  std::string line;
  while (std::getline(lines, line)) {
    // Only lines with an absolute path count. In "libc.so.6 => /lib/x/libc.so.6 (0x...)" the path
    // runs from the first slash to the next space.
    const std::size_t slash = line.find('/');
    if (slash == std::string::npos) continue;
    const std::string library = line.substr(slash, line.find(' ', slash) - slash);
    // relative_path drops the leading slash, so the library lands at the same path under `root`.
    const fs::path target = root / fs::path(library).relative_path();
    fs::create_directories(target.parent_path(), error);
    // canonical resolves symlinks, so the real file's bytes are copied under the name the program
    // links against.
    if (!fs::copy_file(fs::canonical(library, error), target, fs::copy_options::overwrite_existing, error)) {
      reason = "cannot copy " + library + ": " + error.message();
      return false;
    }
  }
  return true;
}

// Returns an empty string on success, with the archive's path in `path`; otherwise it returns the
// reason for the failure.
std::string BuildInitramfs(const Boot& boot, const std::string& folder, std::string& path) {
  const fs::path root = fs::path(folder) / "root";
  std::error_code error;
  // proc, sys and dev are created empty, as mount points for the guest's init.
  for (const char* made : {"bin", "fixtures", "tmp", "proc", "sys", "dev"}) fs::create_directories(root / made, error);
  std::string reason;
  if (!CopyWithLibraries(ToolPath("busybox"), root, "bin/busybox", reason)) return reason;
  if (!CopyWithLibraries(boot.vnk, root, "bin/vnk", reason)) return reason;
  for (const char* script : {"init", "scenarios.sh"}) {
    fs::copy_file(fs::path(boot.guestFolder) / script, root / script, error);
    if (error) return std::string("cannot copy the guest's ") + script + ": " + error.message();
  }
  // The kernel runs /init from the initramfs, so the file must be executable.
  fs::permissions(root / "init", fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read, error);
  for (const auto& [name, file] : boot.fixtures) {
    fs::copy_file(file, root / "fixtures" / name, error);
    if (error) return "cannot copy the fixture " + file + ": " + error.message();
  }
  const fs::path modules = root / "lib/modules" / boot.kernel.version;
  for (const std::string& module : boot.kernel.modules) {
    fs::create_directories((modules / module).parent_path(), error);
    fs::copy_file(fs::path(boot.kernel.moduleRoot) / module, modules / module, error);
    if (error) return "cannot copy the module " + module + ": " + error.message();
  }
  path = folder + "/initramfs.cpio";
  const CommandResult packed =
      Shell("cd \"$1\" && find . | cpio -o -H newc --quiet > \"$2\"", {root.string(), path});
  if (packed.exitCode != 0) return "cpio failed: " + packed.err;
  return "";
}

// A line "@@step NAME" opens a step, and "@@end NAME STATUS MS" closes it. Inside a step, "o text"
// and "e text" append to out and err, and a bare "o" or "e" adds an empty line. Lines outside any
// step, such as kernel messages, are ignored.
std::map<std::string, GuestStep> ParseSteps(const std::string& console) {
  std::map<std::string, GuestStep> steps;
  std::istringstream lines(console);
  std::string line;
  GuestStep* current = nullptr;
  while (std::getline(lines, line)) {
    // The serial console may end lines with CR LF.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind("@@step ", 0) == 0) {
      // A repeated step name reuses the same entry, so its output accumulates.
      current = &steps[line.substr(7)];
    } else if (line.rfind("@@end ", 0) == 0 && current != nullptr) {
      std::istringstream fields(line.substr(6));
      std::string name;
      // The name on the @@end line is read only to reach the two numbers after it.
      fields >> name >> current->status >> current->milliseconds;
      current = nullptr;
    } else if (current != nullptr && line.rfind("o ", 0) == 0) {
      current->out += line.substr(2) + "\n";
    } else if (current != nullptr && line.rfind("e ", 0) == 0) {
      current->err += line.substr(2) + "\n";
    } else if (current != nullptr && (line == "o" || line == "e")) {
      (line == "o" ? current->out : current->err) += "\n";
    }
  }
  return steps;
}

// Gives QEMU's monitor one command through its socket and reads its answer.
bool TellMonitor(const std::string& socketPath, const std::string& command) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // At most sizeof-1 bytes are copied; the zero-initialised address keeps sun_path NUL-terminated.
  socketPath.copy(address.sun_path, sizeof(address.sun_path) - 1);
  bool sent = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
  const std::string line = command + "\n";
  sent = sent && ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
  // The monitor greets with a prompt and prompts again once it has carried
  // out the command; a monitor that stays silent is given up after 10 s.
  std::string answer;
  char buffer[512];
  // Counts the "(qemu)" prompts received so far.
  auto prompts = [&answer] {
    int count = 0;
    for (std::size_t at = answer.find("(qemu)"); at != std::string::npos; at = answer.find("(qemu)", at + 1)) ++count;
    return count;
  };
  // Two prompts mean the greeting plus the prompt after the command. Stopping there keeps the
  // socket open until QEMU has carried the command out.
  while (sent && prompts() < 2) {
    pollfd ready{fd, POLLIN, 0};
    if (::poll(&ready, 1, 10000) <= 0) break;
    const ssize_t got = ::read(fd, buffer, sizeof(buffer));
    if (got <= 0) break;
    answer.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return sent;
}

// Replaces each "{name}" with folder/name, so "cmd {a.img}" with folder "/f" becomes "cmd
// /f/a.img". The guest can thus name host files without knowing their folder.
std::string WithFolder(std::string command, const std::string& folder) {
  for (std::size_t open = command.find('{'); open != std::string::npos; open = command.find('{', open)) {
    const std::size_t close = command.find('}', open);
    // An unclosed brace ends the replacing and leaves the rest as it is.
    if (close == std::string::npos) break;
    const std::string path = folder + "/" + command.substr(open + 1, close - open - 1);
    command.replace(open, close - open + 1, path);
    // The search resumes after the inserted path, so braces inside the folder's own path are not
    // expanded.
    open += path.size();
  }
  return command;
}

}  // namespace

// Returns the first tool missing from the machine, or an empty string when all are present.
std::string MissingTools() {
  for (const char* tool : {"qemu-system-x86_64", "busybox", "cpio", "ldd"}) {
    if (ToolPath(tool).empty()) return std::string("this machine has no ") + tool;
  }
  return "";
}

// On failure, `reason` says why and false is returned. A complete cache under cache/kernel skips
// any fetching.
bool PrepareKernel(const std::string& cache, Kernel& kernel, std::string& reason) {
  const fs::path unpacked = fs::path(cache) / "kernel";
  if (FindKernel(unpacked, kernel)) return true;
  for (const char* tool : {"apt-cache", "apt-get", "dpkg-deb", "tar"}) {
    if (ToolPath(tool).empty()) {
      reason = std::string("no ") + tool + " to fetch Debian's kernel package";
      return false;
    }
  }
  // The metapackage linux-image-amd64 depends on the versioned kernel package, whose name is read
  // from this listing.
  const CommandResult depends = Run({"apt-cache", "depends", "linux-image-amd64"});
  std::string package;
  std::istringstream lines(depends.out);
  for (std::string line; std::getline(lines, line) && package.empty();) {
    const std::size_t at = line.find("Depends: linux-image-");
    // at+9 skips "Depends: ", leaving the "linux-image-..." package name. Only the first match is
    // taken.
    if (at != std::string::npos) package = Trimmed(line.substr(at + 9));
  }
  if (package.empty()) {
    reason = "apt knows no kernel package that linux-image-amd64 depends on: " + depends.err;
    return false;
  }
  std::error_code error;
  fs::create_directories(cache, error);
  TempDir scratch;
  // The .deb is downloaded into a scratch folder, and only the needed files are unpacked from it.
  const CommandResult fetched = Shell("cd \"$1\" && apt-get download -q \"$2\"", {scratch.path(), package});
  if (fetched.exitCode != 0) {
    reason = "apt-get download " + package + " failed: " + fetched.err;
    return false;
  }
  // Only the kernel and the module folders the scenarios draw on.
  const fs::path staging = fs::path(cache) / ("kernel." + std::to_string(::getpid()));
  fs::create_directories(staging, error);
  const CommandResult unpackedNow = Shell(
      "dpkg-deb --fsys-tarfile \"$1\"/*.deb | tar -x -C \"$2\" --wildcards './boot/vmlinuz-*' "
      "'./lib/modules/*/kernel/drivers/block/floppy.ko' './lib/modules/*/kernel/drivers/scsi/*' "
      "'./lib/modules/*/kernel/lib/*' './lib/modules/*/kernel/crypto/*' './lib/modules/*/kernel/block/*'",
      {scratch.path(), staging.string()});
  Kernel found;
  if (unpackedNow.exitCode != 0 || !FindKernel(staging, found)) {
    reason = "the kernel package " + package + " did not unpack: " + unpackedNow.err;
    fs::remove_all(staging, error);
    return false;
  }
  // Another test run may have unpacked it meanwhile: either copy will do.
  fs::rename(staging, unpacked, error);
  if (error) fs::remove_all(staging, error);
  if (!FindKernel(unpacked, kernel)) {
    reason = "the kernel unpacked into " + unpacked.string() + " is incomplete";
    return false;
  }
  return true;
}

GuestRun BootVirtualPc(const Boot& boot) {
  GuestRun run;
  // Holds the initramfs, console log, monitor socket and QEMU's own output.
  TempDir folder;
  std::string initramfs;
  if (std::string failed = BuildInitramfs(boot, folder.path(), initramfs); !failed.empty()) {
    run.failure = failed;
    return run;
  }
  const std::string console = folder.File("console.log");
  const std::string monitor = folder.File("monitor.sock");
  // -no-reboot together with panic=-1 makes QEMU exit instead of rebooting after a guest reboot or
  // panic. The serial console goes to a file that is polled below, and with wait=off QEMU does not
  // wait for a monitor client before it runs.
  std::vector<std::string> argv{"qemu-system-x86_64", "-M", "pc", "-m", "256", "-display", "none",
                                "-no-reboot", "-serial", "file:" + console,
                                "-monitor", "unix:" + monitor + ",server=on,wait=off",
                                "-kernel", boot.kernel.image, "-initrd", initramfs,
                                "-append", "console=ttyS0 quiet loglevel=1 panic=-1"};
  // Floppy index 0 is A: and 1 is B:. An entry with an empty file gives a drive with no disk in
  // it.
  for (std::size_t index = 0; index < boot.floppies.size(); ++index) {
    std::string drive = "if=floppy,index=" + std::to_string(index);
    if (!boot.floppies[index].file.empty()) {
      drive += ",format=raw,file=" + boot.floppies[index].file;
      if (boot.floppies[index].readOnly) drive += ",readonly=on";
    }
    argv.insert(argv.end(), {"-drive", drive});
  }
  // The pointers point into `argv`'s strings, which stay alive until the spawn has happened.
  std::vector<char*> pointers;
  for (std::string& word : argv) pointers.push_back(word.data());
  pointers.push_back(nullptr);

  const std::string qemuOutput = folder.File("qemu.log");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // stdin comes from /dev/null, and stdout and stderr both go to qemu.log, which is quoted when
  // the guest does not finish.
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, qemuOutput.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  const auto started = std::chrono::steady_clock::now();
  pid_t pid = -1;
  const int spawned = posix_spawnp(&pid, argv[0].c_str(), &actions, nullptr, pointers.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    run.failure = "qemu-system-x86_64 did not start";
    return run;
  }

  // Counts the monitor requests already forwarded, across polls, so none is sent twice.
  std::size_t requestsDone = 0;
  int waitStatus = 0;
  bool ended = false;
  while (!ended) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // The exit is checked before the console is read. The read in the final pass then sees all the
    // output QEMU wrote.
    ended = ::waitpid(pid, &waitStatus, WNOHANG) == pid;
    std::ifstream in(console);
    std::ostringstream text;
    text << in.rdbuf();
    run.console = text.str();
    // Monitor requests are answered in order, each once.
    std::size_t requests = 0;
    for (std::size_t at = run.console.find("@@monitor "); at != std::string::npos;
         at = run.console.find("@@monitor ", at + 1)) {
      const std::size_t end = run.console.find('\n', at);
      // A request whose line is not yet complete waits for a later poll, so no half-written
      // command is sent.
      if (end == std::string::npos) break;
      if (++requests > requestsDone) {
        TellMonitor(monitor, WithFolder(Trimmed(run.console.substr(at + 10, end - at - 10)), boot.monitorFolder));
        requestsDone = requests;
      }
    }
    // On timeout QEMU is killed and reaped, and the failure is recorded.
    if (!ended && std::chrono::steady_clock::now() - started > std::chrono::seconds(boot.timeoutSeconds)) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &waitStatus, 0);
      run.failure = "the virtual PC did not finish within " + std::to_string(boot.timeoutSeconds) + " s";
      ended = true;
    }
  }
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  run.steps = ParseSteps(run.console);
  // A run counts as finished only if nothing failed and the guest printed "@@done".
  run.finished = run.failure.empty() && run.console.find("@@done") != std::string::npos;
  if (!run.finished && run.failure.empty()) {
    // QEMU's own output is attached, because the console alone may not show why the guest stopped.
    run.failure = "the guest did not finish its scenarios; QEMU said: " + TextOf(ReadBytes(qemuOutput));
  }
  return run;
}

}  // namespace vornak::test

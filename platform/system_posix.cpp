// The POSIX side of platform/system.h.
#include "platform/system.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <dirent.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

// The parent's environment, passed unchanged to each spawned child.
extern char** environ;

// input is the write end of the child's stdin pipe, -1 when it has none or it was closed.
struct ChildProcess {
  pid_t pid = -1;
  int input = -1;
};

namespace {

typedef std::chrono::steady_clock Clock;

// While children run, a dead child's pipe must show as EPIPE on write, not
// end the process.
int childrenRunning = 0;
struct sigaction oldPipeAction;

// Counted, so only the first running child saves the old action and installs SIG_IGN, and only the
// last to finish restores it: with two started and one finished, SIGPIPE stays ignored.
void holdBrokenPipe() {
  if (childrenRunning++ > 0) return;
  struct sigaction ignore;
  memset(&ignore, 0, sizeof ignore);
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &oldPipeAction);
}

void releaseBrokenPipe() {
  if (childrenRunning > 0 && --childrenRunning == 0) sigaction(SIGPIPE, &oldPipeAction, nullptr);
}

void (*interruptHandler)() = nullptr;
struct sigaction oldInt, oldTerm;
bool interruptCaught = false;
std::atomic<int> interruptStatus(0);
// Signals since systemCatchInterrupt; a second one aborts at once.
std::atomic<int> interruptCount(0);

// What an abrupt end cleans up, kept where a signal handler can read it.
const int abortFileCount = 16;
struct AbortFile {
  // A slot goes from 0 to 1 before its path is written and to 2 after, so the handler never reads
  // a half-written path.
  std::atomic<int> state{0};  // 0 free, 1 being filled, 2 in force
  char path[PATH_MAX];
};
AbortFile abortFiles[abortFileCount];
const int abortChildCount = 8;
// Pids of running children, 0 in a free slot; with all eight taken a new pid is not recorded.
std::atomic<pid_t> abortChildren[abortChildCount];
char abortLine[1024];
// Zero means no line; setting it to zero before copying keeps a handler from writing a line
// mid-copy.
std::atomic<size_t> abortLineLength(0);

void rememberChild(pid_t pid) {
  for (auto& slot : abortChildren) {
    pid_t none = 0;
    // Claims only a free slot, so a signal arriving mid-loop sees each slot empty or holding a
    // whole pid.
    if (slot.compare_exchange_strong(none, pid)) return;
  }
}

void forgetChild(pid_t pid) {
  for (auto& slot : abortChildren) {
    pid_t mine = pid;
    // Clears only the slot holding this pid.
    if (slot.compare_exchange_strong(mine, 0)) return;
  }
}

// Only async-signal-safe calls from here on.
void abortNow(int signalNumber) {
  for (auto& slot : abortChildren) {
    pid_t pid = slot.load();
    if (pid > 0) kill(pid, SIGKILL);
  }
  // Files first, then the folders among them (rmdir takes only empty ones).
  for (auto& file : abortFiles)
    if (file.state.load() == 2) unlink(file.path);
  for (auto& file : abortFiles)
    if (file.state.load() == 2) rmdir(file.path);
  size_t length = abortLineLength.load();
  if (length > 0) {
    ssize_t ignored = write(2, abortLine, length);
    (void)ignored;
  }
  struct sigaction fallback;
  memset(&fallback, 0, sizeof fallback);
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  // Restores the default action and unblocks the signal, which is blocked while its handler runs,
  // so raise ends the process as that signal would; _exit covers a default that does not end it
  // (SIGINT 2 gives 130).
  sigaction(signalNumber, &fallback, nullptr);
  sigset_t unblock;
  sigemptyset(&unblock);
  sigaddset(&unblock, signalNumber);
  sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
  raise(signalNumber);
  _exit(128 + signalNumber);
}

void onSignal(int signalNumber) {
  // fetch_add returns the earlier count: 0 on the first signal, which records the status and calls
  // the handler; any later one aborts.
  if (interruptCount.fetch_add(1) > 0) abortNow(signalNumber);
  // SIGINT (2) gives 130 and SIGTERM (15) gives 143, 128 plus the signal number.
  interruptStatus = signalNumber == SIGINT ? 130 : 143;
  if (interruptHandler) interruptHandler();
}

}  // namespace

// ---------------------------------------------------------------- processes

std::string systemFindProgram(const char* name) {
  const char* path = getenv("PATH");
  if (!path) return "";
  std::string list = path;
  size_t start = 0;
  // The <= lets an empty last entry be tried, and an empty entry means the current folder: PATH
  // "/bin::" tries /bin, then . twice.
  while (start <= list.size()) {
    size_t end = list.find(':', start);
    if (end == std::string::npos) end = list.size();
    std::string dir = list.substr(start, end - start);
    if (dir.empty()) dir = ".";
    std::string candidate = dir + "/" + name;
    if (systemIsFile(candidate) && access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return "";
}

// The child gets a process group of its own, so a Ctrl-C at the terminal
// reaches only this process, which then ends the child's input in order.
ChildProcess* systemStartProcess(const std::vector<std::string>& args, bool withInput, const std::string& logPath,
                                 std::string* error) {
  int fds[2] = {-1, -1};
  // O_CLOEXEC keeps both ends out of the child; the read end reaches it only through the dup2 onto
  // stdin.
  if (withInput && pipe2(fds, O_CLOEXEC) != 0) {
    *error = std::string("cannot make a pipe: ") + strerror(errno);
    return nullptr;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (withInput) posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
  else posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  // Error output is appended to logPath, created with mode 0600 when absent; an empty path sends
  // it to /dev/null.
  posix_spawn_file_actions_addopen(&actions, 2, logPath.empty() ? "/dev/null" : logPath.c_str(),
                                   O_WRONLY | O_CREAT | O_APPEND, 0600);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // SETSIGDEF resets SIGPIPE, SIGINT and SIGTERM to their defaults in the child, so the parent's
  // ignored SIGPIPE does not carry over; the signal mask is emptied too.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  // Group 0: the child leads a new process group named by its own pid.
  posix_spawnattr_setpgroup(&attributes, 0);
  sigset_t defaults, mask;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGTERM);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  sigemptyset(&mask);
  posix_spawnattr_setsigmask(&attributes, &mask);
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, args[0].c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // The parent's read end is closed whether or not the spawn worked, so once the child is gone
  // writes fail with EPIPE.
  if (withInput) close(fds[0]);
  if (rc != 0) {
    if (withInput) close(fds[1]);
    *error = "cannot start " + args[0] + ": " + strerror(rc);
    // posix_spawn returns its error rather than setting errno, so it is copied there for callers
    // reading errno.
    errno = rc;
    return nullptr;
  }
  ChildProcess* child = new ChildProcess;
  child->pid = pid;
  if (withInput) {
    child->input = fds[1];
    fcntl(child->input, F_SETPIPE_SZ, 1 << 20);  // fewer wake-ups; the default size works too
    // Non-blocking, so systemWriteInput can time a stall instead of sleeping inside write.
    fcntl(child->input, F_SETFL, fcntl(child->input, F_GETFL) | O_NONBLOCK);
  }
  // Only a started child holds the SIGPIPE count; systemFinishProcess releases it.
  holdBrokenPipe();
  rememberChild(pid);
  return child;
}

// Non-blocking with a bounded wait: a child that dies shows as EPIPE, one
// that hangs as a stall.
int systemWriteInput(ChildProcess* child, const unsigned char* bytes, size_t count, int stallSeconds) {
  if (!child || child->input < 0) return writeClosed;
  Clock::time_point lastProgress = Clock::now();
  while (count > 0) {
    ssize_t done = write(child->input, bytes, count);
    if (done < 0) {
      if (errno == EINTR) continue;
      if (errno == EPIPE) return writeClosed;
      if (errno != EAGAIN) return writeFailed;
      // After an interrupt the limit drops to two seconds, or stays lower: stallSeconds 30 becomes
      // 2, 1 stays 1.
      int limit = interruptStatus ? std::min(stallSeconds, 2) : stallSeconds;
      // The stall clock restarts on every partial write, so a slow but moving child never counts
      // as stalled.
      if (Clock::now() - lastProgress > std::chrono::seconds(limit)) return writeStalled;
      pollfd p = {child->input, POLLOUT, 0};
      // Waits up to 200 ms for room, then tries again whatever poll reported.
      poll(&p, 1, 200);
      continue;
    }
    lastProgress = Clock::now();
    bytes += done;
    count -= size_t(done);
  }
  return writeDone;
}

void systemCloseInput(ChildProcess* child) {
  if (child && child->input >= 0) {
    close(child->input);
    child->input = -1;
  }
}

bool systemFinishProcess(ChildProcess* child, int seconds, bool* timedOut) {
  *timedOut = false;
  if (!child) return false;
  // Closing input first lets a child reading to the end of its data exit by itself.
  systemCloseInput(child);
  int status = 0;
  bool exited = false;
  Clock::time_point until = Clock::now() + std::chrono::seconds(seconds);
  for (;;) {
    pid_t done = waitpid(child->pid, &status, WNOHANG);
    if (done == child->pid) {
      exited = true;
      break;
    }
    // Any waitpid error other than EINTR ends the wait with exited false.
    if (done < 0 && errno != EINTR) break;
    if (Clock::now() >= until) {
      *timedOut = true;
      kill(child->pid, SIGKILL);
      // Blocking reap after SIGKILL leaves no zombie; the result is then false.
      while (waitpid(child->pid, &status, 0) < 0 && errno == EINTR) {
      }
      break;
    }
    // Polls every 5 ms; with seconds 0 the first check past the deadline kills a child still
    // running.
    usleep(5000);
  }
  forgetChild(child->pid);
  delete child;
  releaseBrokenPipe();
  // True only for a normal exit with status 0; a kill or other signal gives false.
  return exited && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// ---------------------------------------------------------------- Ctrl-C

void systemCatchInterrupt(void (*handler)()) {
  interruptHandler = handler;
  interruptStatus = 0;
  interruptCount = 0;
  struct sigaction stop;
  memset(&stop, 0, sizeof stop);
  stop.sa_handler = onSignal;
  sigemptyset(&stop.sa_mask);
  // Both signals are blocked while the handler runs, so a second one is handled after the first
  // handler returns.
  sigaddset(&stop.sa_mask, SIGINT);
  sigaddset(&stop.sa_mask, SIGTERM);
  // Old actions are saved only on the first catch, so a second call never records onSignal as the
  // action to restore.
  sigaction(SIGINT, &stop, interruptCaught ? nullptr : &oldInt);
  sigaction(SIGTERM, &stop, interruptCaught ? nullptr : &oldTerm);
  interruptCaught = true;
}

void systemReleaseInterrupt() {
  if (!interruptCaught) return;
  sigaction(SIGINT, &oldInt, nullptr);
  sigaction(SIGTERM, &oldTerm, nullptr);
  interruptCaught = false;
  interruptHandler = nullptr;
}

int systemInterruptStatus() { return interruptStatus; }

void systemRemoveOnAbort(const std::string& path) {
  if (path.empty() || path.size() >= PATH_MAX) return;
  for (auto& file : abortFiles) {
    int free = 0;
    // Claims the first free slot; with all 16 in use, or an empty or over-long path, nothing is
    // registered.
    if (!file.state.compare_exchange_strong(free, 1)) continue;
    memcpy(file.path, path.c_str(), path.size() + 1);
    file.state = 2;
    return;
  }
}

void systemKeepOnAbort(const std::string& path) {
  for (auto& file : abortFiles)
    if (file.state.load() == 2 && path == file.path) file.state = 0;
}

void systemSetAbortMessage(const std::string& line) {
  abortLineLength = 0;
  // Lines longer than 1024 bytes are cut; no terminator is stored, as the handler writes by
  // length.
  size_t length = std::min(line.size(), sizeof abortLine);
  memcpy(abortLine, line.data(), length);
  abortLineLength = length;
}

// ---------------------------------------------------------------- display

bool systemHasDisplay() {
#ifdef __EMSCRIPTEN__
  return true;  // the page
#endif
  const char* x = getenv("DISPLAY");
  const char* wl = getenv("WAYLAND_DISPLAY");
  return (x && *x) || (wl && *wl);
}

#ifdef __EMSCRIPTEN__
const char* systemOffscreenVideoDriver() { return nullptr; }
#else
const char* systemOffscreenVideoDriver() { return "offscreen"; }
#endif

const char* systemLiveVideoDriver() {
  const char* x = getenv("DISPLAY");
  const char* wl = getenv("WAYLAND_DISPLAY");
  bool hasX = x && *x, hasWayland = wl && *wl;
  // Both set or neither: SDL chooses; exactly one set names its driver.
  if (hasX == hasWayland) return nullptr;
  return hasX ? "x11" : "wayland";
}

// ---------------------------------------------------------------- memory

namespace {

// The first number on the line of a /proc or /sys file that starts with key
// (the whole file when key is empty), times scale; false when absent.
bool readNumber(const char* path, const char* key, unsigned long long scale, unsigned long long* out) {
  FILE* f = fopen(path, "r");
  if (!f) return false;
  char line[256];
  bool found = false;
  size_t keyLength = strlen(key);
  while (!found && fgets(line, sizeof line, f)) {
    // A prefix match; with key "" every line matches and the first holding a number wins. A
    // memory.max of "max" holds no number, so no group limit applies.
    if (strncmp(line, key, keyLength) != 0) continue;
    char* end = nullptr;
    unsigned long long v = strtoull(line + keyLength, &end, 10);
    if (end != line + keyLength) {
      *out = v * scale;
      found = true;
    }
  }
  fclose(f);
  return found;
}

}  // namespace

unsigned long long systemAvailableMemory() {
  unsigned long long available = 0, v = 0, used = 0;
  if (readNumber("/proc/meminfo", "MemAvailable:", 1024, &v)) available = v;
  auto lower = [&](unsigned long long limit) {
    // Keeps the smallest known figure; zero means none known yet.
    if (available == 0 || limit < available) available = limit;
  };
  // A control group's limit (a container), less what it already holds.
  if (readNumber("/sys/fs/cgroup/memory.max", "", 1, &v) && readNumber("/sys/fs/cgroup/memory.current", "", 1, &used))
    lower(v > used ? v - used : 1);
  // An address-space limit on this process (ulimit -v), less what it maps.
  struct rlimit limit;
  // VmSize is in kB, scaled by 1024 to compare with the byte limit.
  if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
      readNumber("/proc/self/status", "VmSize:", 1024, &used))
    lower(limit.rlim_cur > used ? limit.rlim_cur - used : 1);
  return available;
}

// ---------------------------------------------------------------- console

bool systemIsTerminal(FILE* stream) { return isatty(fileno(stream)) != 0; }

void systemLeaveOwnConsole() {}

// ---------------------------------------------------------------- files

std::string systemExecutableDir() {
  char path[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return "";
  std::string full(path, size_t(n));
  size_t slash = full.rfind('/');
  // Keeps the trailing slash: /opt/app/bin/show gives /opt/app/bin/.
  return slash == std::string::npos ? "" : full.substr(0, slash + 1);
}

bool systemIsFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool systemIsDirectory(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool systemMakeDirectory(const std::string& path) {
  // An existing directory counts as success; an existing file of that name fails with ENOTDIR.
  if (mkdir(path.c_str(), 0777) == 0) return true;
  if (errno != EEXIST) return false;
  if (systemIsDirectory(path)) return true;
  errno = ENOTDIR;
  return false;
}

bool systemReplaceFile(const std::string& from, const std::string& to) {
  // rename replaces an existing target in one step.
  return rename(from.c_str(), to.c_str()) == 0;
}

void systemRemoveFile(const std::string& path) {
  if (!path.empty()) unlink(path.c_str());
}

FILE* systemOpenFile(const std::string& path, const char* mode) { return fopen(path.c_str(), mode); }

FILE* systemCreateNewFile(const std::string& path) {
  // O_EXCL makes creation fail with EEXIST whenever the name is taken.
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  FILE* file = fdopen(fd, "wb");
  if (!file) {
    int e = errno;
    close(fd);
    // The empty file just made is removed and errno restored, so a failure leaves nothing behind.
    unlink(path.c_str());
    errno = e;
  }
  return file;
}

std::string systemFileIdentity(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return "";
  // Device and inode, written as "dev:ino".
  return std::to_string((unsigned long long)st.st_dev) + ":" + std::to_string((unsigned long long)st.st_ino);
}

std::string systemTempFile(const char* stem) {
  const char* tmp = getenv("TMPDIR");
  std::string name = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + stem + "-XXXXXX";
  std::vector<char> buffer(name.begin(), name.end());
  buffer.push_back(0);
  // mkstemp fills in the XXXXXX and creates the file, reserving the name; it is closed at once and
  // left for the caller.
  int fd = mkstemp(buffer.data());
  if (fd < 0) return "";
  close(fd);
  return buffer.data();
}

bool systemTruncateFile(FILE* file, unsigned long long bytes) {
  // Flushing first puts buffered bytes in the file before the cut, so they are not written past it
  // afterwards.
  if (fflush(file) != 0) return false;
  return ftruncate(fileno(file), off_t(bytes)) == 0;
}

std::vector<std::string> systemListDirectory(const std::string& path) {
  std::vector<std::string> names;
  DIR* dir = opendir(path.c_str());
  if (!dir) return names;
  while (dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(dir);
  return names;
}

bool systemRemoveDirectory(const std::string& path) { return rmdir(path.c_str()) == 0; }
int64_t systemTell(FILE* stream) { return int64_t(ftello(stream)); }

bool systemSeek(FILE* stream, int64_t offset, int whence) { return fseeko(stream, off_t(offset), whence) == 0; }

// The POSIX side of platform/system.h.
#include "platform/system.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

extern char** environ;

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

void onSignal(int) {
  if (interruptHandler) interruptHandler();
}

}  // namespace

// ---------------------------------------------------------------- processes

std::string systemFindProgram(const char* name) {
  const char* path = getenv("PATH");
  if (!path) return "";
  std::string list = path;
  size_t start = 0;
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
  if (withInput && pipe2(fds, O_CLOEXEC) != 0) {
    *error = std::string("cannot make a pipe: ") + strerror(errno);
    return nullptr;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (withInput) posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
  else posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, logPath.empty() ? "/dev/null" : logPath.c_str(),
                                   O_WRONLY | O_CREAT | O_APPEND, 0600);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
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
  if (withInput) close(fds[0]);
  if (rc != 0) {
    if (withInput) close(fds[1]);
    *error = "cannot start " + args[0] + ": " + strerror(rc);
    errno = rc;
    return nullptr;
  }
  ChildProcess* child = new ChildProcess;
  child->pid = pid;
  if (withInput) {
    child->input = fds[1];
    fcntl(child->input, F_SETPIPE_SZ, 1 << 20);  // fewer wake-ups; the default size works too
    fcntl(child->input, F_SETFL, fcntl(child->input, F_GETFL) | O_NONBLOCK);
  }
  holdBrokenPipe();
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
      if (Clock::now() - lastProgress > std::chrono::seconds(stallSeconds)) return writeStalled;
      pollfd p = {child->input, POLLOUT, 0};
      poll(&p, 1, 1000);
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
    if (done < 0 && errno != EINTR) break;
    if (Clock::now() > until) {
      *timedOut = true;
      kill(child->pid, SIGKILL);
      while (waitpid(child->pid, &status, 0) < 0 && errno == EINTR) {
      }
      break;
    }
    usleep(5000);
  }
  delete child;
  releaseBrokenPipe();
  return exited && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// ---------------------------------------------------------------- Ctrl-C

void systemCatchInterrupt(void (*handler)()) {
  interruptHandler = handler;
  struct sigaction stop;
  memset(&stop, 0, sizeof stop);
  stop.sa_handler = onSignal;
  stop.sa_flags = SA_RESETHAND;
  sigemptyset(&stop.sa_mask);
  sigaction(SIGINT, &stop, &oldInt);
  sigaction(SIGTERM, &stop, &oldTerm);
  interruptCaught = true;
}

void systemReleaseInterrupt() {
  if (!interruptCaught) return;
  sigaction(SIGINT, &oldInt, nullptr);
  sigaction(SIGTERM, &oldTerm, nullptr);
  interruptCaught = false;
  interruptHandler = nullptr;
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
  if (mkdir(path.c_str(), 0777) == 0) return true;
  if (errno != EEXIST) return false;
  if (systemIsDirectory(path)) return true;
  errno = ENOTDIR;
  return false;
}

bool systemReplaceFile(const std::string& from, const std::string& to) {
  return rename(from.c_str(), to.c_str()) == 0;
}

void systemRemoveFile(const std::string& path) {
  if (!path.empty()) unlink(path.c_str());
}

FILE* systemOpenFile(const std::string& path, const char* mode) { return fopen(path.c_str(), mode); }

std::string systemTempFile(const char* stem) {
  const char* tmp = getenv("TMPDIR");
  std::string name = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + stem + "-XXXXXX";
  std::vector<char> buffer(name.begin(), name.end());
  buffer.push_back(0);
  int fd = mkstemp(buffer.data());
  if (fd < 0) return "";
  close(fd);
  return buffer.data();
}

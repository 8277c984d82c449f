// The Windows side of platform/system.h. Paths are narrow strings in the
// system's code page, as the C runtime hands them to main().
#include "platform/system.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <io.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

// Handles that one started child owns. input stays INVALID_HANDLE_VALUE when the child was started
// without a pipe, and again once it is closed. written exists only when there is a pipe.
// systemFinishProcess closes all three and deletes the object.
struct ChildProcess {
  HANDLE process = nullptr;
  HANDLE input = INVALID_HANDLE_VALUE;  // our end of the child's input, overlapped
  HANDLE written = nullptr;             // signalled when a write completes
};

namespace {

// errno for the last Win32 failure, so callers report both systems alike.
void setErrnoFromLastError() {
  // Any code not listed here becomes EIO.
  switch (GetLastError()) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE: errno = ENOENT; break;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_WRITE_PROTECT: errno = EACCES; break;
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS: errno = EEXIST; break;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: errno = ENOSPC; break;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: errno = ENOMEM; break;
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA: errno = EPIPE; break;
    case ERROR_BAD_EXE_FORMAT: errno = ENOEXEC; break;
    default: errno = EIO; break;
  }
}

// One argument as the C runtime's command-line parser reads it back.
void appendQuoted(std::string* line, const std::string& arg) {
  // Arguments are separated by one space. Only a backslash run that ends at a quote or at the end
  // of the argument needs escaping.
  if (!line->empty()) *line += ' ';
  // An empty argument goes on the quoted path and becomes "", so the parser still counts it.
  if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string::npos) {
    *line += arg;
    return;
  }
  *line += '"';
  size_t slashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++slashes;
      continue;
    }
    // A run of n backslashes before a quote becomes 2n+1, so the quote stays literal. For example,
    // a\"b is written as "a\\\"b".
    if (c == '"') line->append(slashes * 2 + 1, '\\');
    else line->append(slashes, '\\');
    slashes = 0;
    *line += c;
  }
  line->append(slashes * 2, '\\');
  *line += '"';
}

// The handle is inheritable so that CreateProcessA, called with inheritance on, passes it to the
// child.
HANDLE openInheritable(const char* path, DWORD access, DWORD disposition) {
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  return CreateFileA(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, disposition,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Counts pipes made by this process; together with the process id it keeps each pipe name
// distinct.
std::atomic<unsigned> pipeCount(0);

// interruptHandler runs on the console's handler thread. interrupts counts the requests received.
// interruptStatus is nonzero (130 or 143) once one has arrived. interruptCaught records whether
// onConsoleEvent is registered.
void (*interruptHandler)() = nullptr;
std::atomic<int> interrupts(0);
std::atomic<int> interruptStatus(0);
bool interruptCaught = false;

// What an abrupt end cleans up (the console's handler runs on a thread of
// its own, so plain calls are safe there).
const int abortFileCount = 16;
// A slot that abortNow acts on only in state 2, so it never reads a path that is still being
// copied.
struct AbortFile {
  std::atomic<int> state{0};  // 0 free, 1 being filled, 2 in force
  char path[MAX_PATH * 4];
};
AbortFile abortFiles[abortFileCount];
const int abortChildCount = 8;
// Handles of live children, with null marking a free slot; at most eight are tracked.
std::atomic<HANDLE> abortChildren[abortChildCount];
// abortLineLength is zeroed while abortLine is rewritten, so an abort during the copy writes
// nothing.
char abortLine[1024];
std::atomic<size_t> abortLineLength(0);

// Claims the first free slot. When all eight are taken the child is not recorded, and abortNow
// will not end it.
void rememberChild(HANDLE process) {
  for (auto& slot : abortChildren) {
    HANDLE none = nullptr;
    if (slot.compare_exchange_strong(none, process)) return;
  }
}

// Clears only the slot that holds exactly this handle.
void forgetChild(HANDLE process) {
  for (auto& slot : abortChildren) {
    HANDLE mine = process;
    if (slot.compare_exchange_strong(mine, nullptr)) return;
  }
}

// Every child is terminated before any is waited on, so they all end together. Each wait is capped
// at two seconds.
void abortNow(int status) {
  for (auto& slot : abortChildren) {
    HANDLE process = slot.load();
    if (process) TerminateProcess(process, 1);
  }
  for (auto& slot : abortChildren) {
    HANDLE process = slot.load();
    if (process) WaitForSingleObject(process, 2000);
  }
  // Files first, then the folders among them (only empty ones go).
  for (auto& file : abortFiles)
    if (file.state.load() == 2) DeleteFileA(file.path);
  // DeleteFileA fails on a directory, so directories are removed only in this later pass, after
  // the files inside them are gone.
  for (auto& file : abortFiles)
    if (file.state.load() == 2) RemoveDirectoryA(file.path);
  size_t length = abortLineLength.load();
  DWORD written = 0;
  if (length > 0) WriteFile(GetStdHandle(STD_ERROR_HANDLE), abortLine, DWORD(length), &written, nullptr);
  // Ends the process without any ordinary shutdown, using the status as the exit code.
  ExitProcess(UINT(status));
}

// Other events return FALSE, so they go to the next handler or to the default action.
BOOL WINAPI onConsoleEvent(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) return FALSE;
  // 130 and 143 are the shell's 128+SIGINT and 128+SIGTERM, so both platforms report the same
  // codes.
  int status = event == CTRL_CLOSE_EVENT ? 143 : 130;
  // The first request stops the show in order; the next one ends the
  // process at once.
  if (interrupts++ > 0) abortNow(status);
  interruptStatus = status;
  if (interruptHandler) interruptHandler();
  // TRUE marks the event handled, so the default action does not end the process for Ctrl-C or
  // Ctrl-Break.
  return TRUE;
}

}  // namespace

// ---------------------------------------------------------------- processes

std::string systemFindProgram(const char* name) {
  // Returns "" when PATH is unset or no directory holds the file. The current directory is not
  // searched.
  const char* path = getenv("PATH");
  if (!path) return "";
  std::string file = name;
  // .exe is appended unless the name already ends in it, in any case.
  if (file.size() < 4 || _stricmp(file.c_str() + file.size() - 4, ".exe") != 0) file += ".exe";
  std::string list = path;
  size_t start = 0;
  // start may equal the size, so an empty last entry (as in "C:\a;") is reached and then skipped.
  // The loop ends when start passes the size.
  while (start <= list.size()) {
    size_t end = list.find(';', start);
    if (end == std::string::npos) end = list.size();
    std::string dir = list.substr(start, end - start);
    // Entries written in quotes, such as "C:\My Tools", are searched without the quotes.
    if (dir.size() >= 2 && dir.front() == '"' && dir.back() == '"') dir = dir.substr(1, dir.size() - 2);
    if (!dir.empty()) {
      char last = dir.back();
      // For example, C:\bin and tool.exe give C:\bin\tool.exe; a separator that is already there
      // is not doubled.
      std::string candidate = dir + (last == '\\' || last == '/' ? "" : "\\") + file;
      if (systemIsFile(candidate)) return candidate;
    }
    start = end + 1;
  }
  return "";
}

// The child starts in a process group of its own, which Ctrl-C at the
// console does not reach; this process ends its input in order instead.
// Its input is a named pipe, so that writes here can be bounded in time.
ChildProcess* systemStartProcess(const std::vector<std::string>& args, bool withInput, const std::string& logPath,
                                 std::string* error) {
  HANDLE ourEnd = INVALID_HANDLE_VALUE, childInput = INVALID_HANDLE_VALUE;
  if (withInput) {
    char name[128];
    snprintf(name, sizeof name, "\\\\.\\pipe\\kalvane-%lu-%u", GetCurrentProcessId(), pipeCount++);
    // FILE_FLAG_FIRST_PIPE_INSTANCE makes creation fail if the name is already in use. There is
    // one instance, with an outbound buffer of 1 MiB.
    ourEnd = CreateNamedPipeA(name, PIPE_ACCESS_OUTBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                              PIPE_TYPE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 1 << 20, 0, 0, nullptr);
    if (ourEnd == INVALID_HANDLE_VALUE) {
      setErrnoFromLastError();
      *error = std::string("cannot make a pipe: ") + strerror(errno);
      return nullptr;
    }
    // The child's end connects to the pipe as a client, opened for reading.
    childInput = openInheritable(name, GENERIC_READ, OPEN_EXISTING);
  } else {
    childInput = openInheritable("NUL", GENERIC_READ, OPEN_EXISTING);
  }
  HANDLE childOutput = openInheritable("NUL", GENERIC_WRITE, OPEN_EXISTING);
  HANDLE childError = logPath.empty() ? openInheritable("NUL", GENERIC_WRITE, OPEN_EXISTING)
                                      : openInheritable(logPath.c_str(), FILE_APPEND_DATA, OPEN_ALWAYS);
  // Closes only the child's ends; ourEnd is closed separately, because on success it is kept.
  auto closeAll = [&]() {
    for (HANDLE h : {childInput, childOutput, childError})
      if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  };
  if (childInput == INVALID_HANDLE_VALUE || childOutput == INVALID_HANDLE_VALUE ||
      childError == INVALID_HANDLE_VALUE) {
    setErrnoFromLastError();
    *error = std::string("cannot prepare the child's input and output: ") + strerror(errno);
    closeAll();
    if (ourEnd != INVALID_HANDLE_VALUE) CloseHandle(ourEnd);
    return nullptr;
  }

  std::string line;
  for (const std::string& a : args) appendQuoted(&line, a);
  // CreateProcessA may write into the command line, so it gets a writable copy that ends in zero.
  std::vector<char> commandLine(line.begin(), line.end());
  commandLine.push_back(0);
  STARTUPINFOA startup;
  memset(&startup, 0, sizeof startup);
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = childInput;
  startup.hStdOutput = childOutput;
  startup.hStdError = childError;
  PROCESS_INFORMATION info;
  // args must not be empty. args[0] is the application path, so no search is done here.
  BOOL started = CreateProcessA(args[0].c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                                CREATE_NEW_PROCESS_GROUP | CREATE_NO_WINDOW, nullptr, nullptr, &startup, &info);
  if (!started) setErrnoFromLastError();
  // The failure's errno is kept apart so that it survives the closing below.
  int spawnError = errno;
  // The parent's copies of the child's ends are closed whether or not the start succeeded. After
  // that the child is the pipe's only reader, so writes fail as closed once it exits.
  closeAll();
  if (!started) {
    if (ourEnd != INVALID_HANDLE_VALUE) CloseHandle(ourEnd);
    *error = "cannot start " + args[0] + ": " + strerror(spawnError);
    errno = spawnError;
    return nullptr;
  }
  // The primary thread's handle is not used.
  CloseHandle(info.hThread);
  ChildProcess* child = new ChildProcess;
  child->process = info.hProcess;
  rememberChild(info.hProcess);
  child->input = ourEnd;
  // A manual-reset event, starting unsignalled. If it cannot be made, written stays null and every
  // write reports writeClosed.
  if (withInput) child->written = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  return child;
}

int systemWriteInput(ChildProcess* child, const unsigned char* bytes, size_t count, int stallSeconds) {
  if (!child || child->input == INVALID_HANDLE_VALUE || !child->written) return writeClosed;
  // In pieces, each of which must go within the stall time.
  const size_t piece = size_t(1) << 18;
  while (count > 0) {
    DWORD size = DWORD(count < piece ? count : piece);
    OVERLAPPED overlapped;
    memset(&overlapped, 0, sizeof overlapped);
    overlapped.hEvent = child->written;
    // Reset before each piece, so a signal left by the previous one does not read as completion.
    ResetEvent(child->written);
    DWORD done = 0;
    // A write that completes at once returns TRUE with done already filled in.
    if (!WriteFile(child->input, bytes, size, &done, &overlapped)) {
      DWORD e = GetLastError();
      if (e == ERROR_BROKEN_PIPE || e == ERROR_NO_DATA) return writeClosed;
      if (e != ERROR_IO_PENDING) return writeFailed;
      // In short waits, so an interrupt shortens the time a hung child gets.
      DWORD waited = 0, wait = WAIT_TIMEOUT;
      // The limit is worked out again after each 250 ms wait. With stallSeconds 10 the wait gives
      // up after about 40 waits, or after about 2 s once an interrupt has arrived.
      while ((wait = WaitForSingleObject(child->written, 250)) == WAIT_TIMEOUT) {
        waited += 250;
        DWORD limit = DWORD(interruptStatus ? (stallSeconds < 2 ? stallSeconds : 2) : stallSeconds) * 1000;
        if (waited >= limit) break;
      }
      if (wait != WAIT_OBJECT_0) {
        // The cancel is awaited (bWait TRUE) because the OVERLAPPED is on this stack and the
        // caller owns the buffer. Neither may be released while the write is still pending.
        CancelIo(child->input);
        GetOverlappedResult(child->input, &overlapped, &done, TRUE);
        return writeStalled;
      }
      if (!GetOverlappedResult(child->input, &overlapped, &done, FALSE)) {
        e = GetLastError();
        return e == ERROR_BROKEN_PIPE || e == ERROR_NO_DATA ? writeClosed : writeFailed;
      }
    }
    // Moves on by the bytes actually written.
    bytes += done;
    count -= done;
  }
  return writeDone;
}

void systemCloseInput(ChildProcess* child) {
  if (!child || child->input == INVALID_HANDLE_VALUE) return;
  // On a pipe, the flush waits until the child has read what was written. Closing afterwards gives
  // the child end of input.
  FlushFileBuffers(child->input);
  CloseHandle(child->input);
  child->input = INVALID_HANDLE_VALUE;
}

// Closes the child's input so it sees end of input, then waits for it. A child still running after
// the wait is terminated. Returns true only for a timely exit with code 0. The child pointer is
// deleted in every case where it is not null.
bool systemFinishProcess(ChildProcess* child, int seconds, bool* timedOut) {
  *timedOut = false;
  if (!child) return false;
  if (child->input != INVALID_HANDLE_VALUE) {
    CloseHandle(child->input);
    child->input = INVALID_HANDLE_VALUE;
  }
  DWORD code = 1;
  if (WaitForSingleObject(child->process, DWORD(seconds) * 1000) != WAIT_OBJECT_0) {
    *timedOut = true;
    TerminateProcess(child->process, 1);
    WaitForSingleObject(child->process, 10000);
  } else if (!GetExitCodeProcess(child->process, &code)) {
    code = 1;
  }
  // The slot is cleared before the handle is closed, so abortNow never uses a handle value that
  // has been closed.
  forgetChild(child->process);
  CloseHandle(child->process);
  if (child->written) CloseHandle(child->written);
  delete child;
  return !*timedOut && code == 0;
}

// ---------------------------------------------------------------- Ctrl-C

void systemCatchInterrupt(void (*handler)()) {
  interruptHandler = handler;
  // The counts are reset on each call, but the handler is registered only once.
  interrupts = 0;
  interruptStatus = 0;
  if (!interruptCaught) SetConsoleCtrlHandler(onConsoleEvent, TRUE);
  interruptCaught = true;
}

void systemReleaseInterrupt() {
  if (!interruptCaught) return;
  SetConsoleCtrlHandler(onConsoleEvent, FALSE);
  interruptCaught = false;
  interruptHandler = nullptr;
}

int systemInterruptStatus() { return interruptStatus; }

void systemRemoveOnAbort(const std::string& path) {
  // Empty paths, and paths too long to fit with their terminator, are ignored. When all sixteen
  // slots are in use the path is not recorded.
  if (path.empty() || path.size() >= sizeof abortFiles[0].path) return;
  for (auto& file : abortFiles) {
    int free = 0;
    // Moving a slot from 0 to 1 reserves it against other callers while the path is copied.
    if (!file.state.compare_exchange_strong(free, 1)) continue;
    memcpy(file.path, path.c_str(), path.size() + 1);
    file.state = 2;
    return;
  }
}

// Frees every slot that holds this path, duplicates included.
void systemKeepOnAbort(const std::string& path) {
  for (auto& file : abortFiles)
    if (file.state.load() == 2 && path == file.path) file.state = 0;
}

void systemSetAbortMessage(const std::string& line) {
  abortLineLength = 0;
  // Messages longer than 1024 bytes are cut at 1024.
  size_t length = line.size() < sizeof abortLine ? line.size() : sizeof abortLine;
  memcpy(abortLine, line.data(), length);
  abortLineLength = length;
}

// ---------------------------------------------------------------- display

bool systemHasDisplay() { return true; }

const char* systemOffscreenVideoDriver() { return nullptr; }

// Windows has one display system; DISPLAY may still be set (under Wine).
const char* systemLiveVideoDriver() { return nullptr; }

// ---------------------------------------------------------------- memory

unsigned long long systemAvailableMemory() {
  MEMORYSTATUSEX status;
  status.dwLength = sizeof status;
  if (!GlobalMemoryStatusEx(&status)) return 0;
  // The smaller of available physical memory and free address space; 0 if the query fails.
  return status.ullAvailPhys < status.ullAvailVirtual ? status.ullAvailPhys : status.ullAvailVirtual;
}

// ---------------------------------------------------------------- console

bool systemIsTerminal(FILE* stream) {
  // Only a console handle accepts GetConsoleMode, so redirection to a file or pipe reads as no
  // terminal.
  HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
  DWORD consoleMode = 0;
  return h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &consoleMode);
}

// The program is a console program, so --help and the capture's progress
// read well in cmd.exe; started from the desktop it got a console of its
// own, which goes away once the show has its window.
void systemLeaveOwnConsole() {
  DWORD processes[2];
  // The count returned is the total number of processes on the console, even past the buffer's
  // two. A count of 1 means no shell shares the console.
  if (GetConsoleWindow() && GetConsoleProcessList(processes, 2) == 1) FreeConsole();
}

// ---------------------------------------------------------------- files

std::string systemExecutableDir() {
  char path[MAX_PATH * 4];
  // A result that fills the buffer means the path was cut off. For C:\app\x.exe the result is
  // C:\app\, with the separator kept.
  DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
  if (n == 0 || n >= sizeof path) return "";
  std::string full(path, n);
  size_t slash = full.find_last_of("\\/");
  return slash == std::string::npos ? "" : full.substr(0, slash + 1);
}

bool systemIsFile(const std::string& path) {
  DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool systemIsDirectory(const std::string& path) {
  DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool systemMakeDirectory(const std::string& path) {
  if (CreateDirectoryA(path.c_str(), nullptr)) return true;
  // A directory that already exists counts as success, while a file in its place gives ENOTDIR.
  if (GetLastError() == ERROR_ALREADY_EXISTS && systemIsDirectory(path)) return true;
  if (systemIsFile(path)) {
    errno = ENOTDIR;
    return false;
  }
  setErrnoFromLastError();
  return false;
}

bool systemReplaceFile(const std::string& from, const std::string& to) {
  // Write-through makes the call return only after the move is on disk.
  if (MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return true;
  setErrnoFromLastError();
  return false;
}

void systemRemoveFile(const std::string& path) {
  if (!path.empty()) DeleteFileA(path.c_str());
}

FILE* systemOpenFile(const std::string& path, const char* mode) { return fopen(path.c_str(), mode); }

FILE* systemCreateNewFile(const std::string& path) {
  // CREATE_NEW fails if the path exists, which is reported as EEXIST.
  HANDLE handle = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    setErrnoFromLastError();
    return nullptr;
  }
  // The descriptor takes ownership of the handle, and the FILE then owns the descriptor.
  int fd = _open_osfhandle(intptr_t(handle), 0);
  FILE* file = fd < 0 ? nullptr : _fdopen(fd, "wb");
  if (!file) {
    int e = errno;
    // Whichever of them owns the handle closes it, and the empty file is removed, with errno
    // restored afterwards.
    if (fd < 0) CloseHandle(handle);
    else _close(fd);
    DeleteFileA(path.c_str());
    errno = e;
  }
  return file;
}

std::string systemFileIdentity(const std::string& path) {
  // Access 0 reads attributes only. The same file reached by two paths yields the same
  // volume-and-index string.
  HANDLE handle = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return "";
  BY_HANDLE_FILE_INFORMATION info;
  bool known = GetFileInformationByHandle(handle, &info);
  CloseHandle(handle);
  if (!known) return "";
  return std::to_string(info.dwVolumeSerialNumber) + ":" +
         std::to_string((unsigned long long)info.nFileIndexHigh << 32 | info.nFileIndexLow);
}

std::string systemTempFile(const char* stem) {
  char dir[MAX_PATH + 1], name[MAX_PATH + 16];
  DWORD n = GetTempPathA(sizeof dir, dir);
  // A result larger than the buffer is the size that would have been needed.
  if (n == 0 || n > sizeof dir) return "";
  // Windows keeps three letters of the stem.
  char prefix[4] = {0, 0, 0, 0};
  // prefix[3] stays 0. A unique number of 0 makes GetTempFileNameA create the file.
  strncpy(prefix, stem, 3);
  if (!GetTempFileNameA(dir, prefix, 0, name)) {
    setErrnoFromLastError();
    return "";
  }
  return name;
}

bool systemTruncateFile(FILE* file, unsigned long long bytes) {
  // Buffered data is flushed first, so it cannot be written past the new end later.
  if (fflush(file) != 0) return false;
  return _chsize_s(_fileno(file), (long long)bytes) == 0;
}

std::vector<std::string> systemListDirectory(const std::string& path) {
  std::vector<std::string> names;
  WIN32_FIND_DATAA found;
  // A directory that is missing or unreadable yields an empty list, the same as an empty one.
  HANDLE search = FindFirstFileA((path + "\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    std::string name = found.cFileName;
    if (name != "." && name != "..") names.push_back(name);
  } while (FindNextFileA(search, &found));
  FindClose(search);
  return names;
}

bool systemRemoveDirectory(const std::string& path) {
  if (RemoveDirectoryA(path.c_str())) return true;
  setErrnoFromLastError();
  return false;
}
// 64-bit positions, so files over 2 GiB can be handled.
int64_t systemTell(FILE* stream) { return int64_t(_ftelli64(stream)); }

bool systemSeek(FILE* stream, int64_t offset, int whence) { return _fseeki64(stream, offset, whence) == 0; }

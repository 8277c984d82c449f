// What differs between operating systems, behind a few neutral routines:
// child processes fed through a pipe, Ctrl-C, the console, files and the
// executable's own folder. system_posix.cpp and system_win32.cpp implement
// them; nothing outside platform/ includes a system header.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// ---------------------------------------------------------------- processes

struct ChildProcess;

// The program's full path when it is on PATH (on Windows with ".exe"
// appended), otherwise "".
std::string systemFindProgram(const char* name);
// Starts args[0] with args. Its standard input is a new pipe when withInput
// (fed by systemWriteInput), otherwise empty; its output is discarded and
// its error output goes to logPath. The child does not get the console's
// Ctrl-C: the parent ends its input in order instead. Null with *error set
// when it cannot start.
ChildProcess* systemStartProcess(const std::vector<std::string>& args, bool withInput, const std::string& logPath,
                                 std::string* error);
enum WriteResult { writeDone = 0, writeClosed, writeStalled, writeFailed };
// Writes all the bytes to the child's input; a child that takes nothing for
// stallSeconds counts as hung (writeStalled), one that has gone as
// writeClosed. Once an interrupt has been requested a child gets only two
// seconds without taking anything, so Ctrl-C never waits on a hung child.
int systemWriteInput(ChildProcess* child, const unsigned char* bytes, size_t count, int stallSeconds);
// Ends the child's input (it then sees the end of its data).
void systemCloseInput(ChildProcess* child);
// Waits at most the given seconds for the child to exit, then kills it
// (0: kills it at once unless it has already exited); frees the child.
// True when it exited with status 0.
bool systemFinishProcess(ChildProcess* child, int seconds, bool* timedOut);

// ---------------------------------------------------------------- Ctrl-C

// Catches Ctrl-C and polite termination requests (SIGINT and SIGTERM; on
// Windows Ctrl-C, Ctrl-Break and closing the console). The first one sets
// systemInterruptStatus() and calls handler (from any thread; null for
// none). The next one ends the process at once: the children still running
// are killed, the files given to systemRemoveOnAbort are removed, the abort
// line is written to stderr, and the process ends as the system ends it.
void systemCatchInterrupt(void (*handler)());
void systemReleaseInterrupt();
// 0 until the first request since systemCatchInterrupt; then the exit
// status it asks for: 130 after Ctrl-C, 143 after a termination request.
// Stays set after systemReleaseInterrupt.
int systemInterruptStatus();
// Files (and empty folders) an abrupt end removes: a few at a time, read
// from a signal handler, so each one is registered before it is created and
// forgotten after it has been renamed or removed.
void systemRemoveOnAbort(const std::string& path);
void systemKeepOnAbort(const std::string& path);
// The line an abrupt end writes to stderr ("" for none).
void systemSetAbortMessage(const std::string& line);

// ---------------------------------------------------------------- display

// True when live mode has a display to open windows on.
bool systemHasDisplay();
// SDL's video driver for drawing without a display, or null where there is
// none with GL (the show then draws into a window it never shows).
const char* systemOffscreenVideoDriver();
// The video driver for live play when the environment names exactly one
// display system (trying the others only adds their complaints to a display
// that does not answer); nullptr: SDL's own choice.
const char* systemLiveVideoDriver();

// ---------------------------------------------------------------- memory

// Bytes of memory this process can still take without swapping or hitting
// a limit set on it (0 when unknown).
unsigned long long systemAvailableMemory();

// ---------------------------------------------------------------- console

// True when the stream is an interactive terminal or console.
bool systemIsTerminal(FILE* stream);
// Once the show plays in its own window: gives up a console that was made
// only for this process (started from the desktop rather than a shell).
void systemLeaveOwnConsole();

// ---------------------------------------------------------------- files

// The folder holding the running executable, ending in a separator ("" when
// unknown).
std::string systemExecutableDir();
bool systemIsFile(const std::string& path);
bool systemIsDirectory(const std::string& path);
// Makes the directory; true when it exists afterwards.
bool systemMakeDirectory(const std::string& path);
// Renames, replacing a file already at to.
bool systemReplaceFile(const std::string& from, const std::string& to);
void systemRemoveFile(const std::string& path);
// Opens a file for writing as fopen would, with the path in UTF-8.
FILE* systemOpenFile(const std::string& path, const char* mode);
// Creates a new file for writing ("wb"); null with errno EEXIST when a file
// of that name is there already (made by another process or not).
FILE* systemCreateNewFile(const std::string& path);
// Which file a name stands for now (its device and number), so a file can be
// told from another one put under the same name later; "" when there is none.
std::string systemFileIdentity(const std::string& path);
// A name for a new temporary file (the caller creates and removes it).
std::string systemTempFile(const char* stem);
// Cuts an open file to its first bytes (flushed first).
bool systemTruncateFile(FILE* file, unsigned long long bytes);
// The names in a directory (without "." and ".."); empty when it cannot be read.
std::vector<std::string> systemListDirectory(const std::string& path);
// Removes an empty directory; false otherwise.
bool systemRemoveDirectory(const std::string& path);
// The position in an open stream and a move as fseek makes it (SEEK_SET,
// SEEK_CUR, SEEK_END), in 64 bits on both systems: the C library's long is
// 32 bits on Windows. -1 and false when the stream cannot tell or move.
int64_t systemTell(FILE* stream);
bool systemSeek(FILE* stream, int64_t offset, int whence);

// Every routine above that fails leaves errno set, so strerror(errno) says
// why on both systems.

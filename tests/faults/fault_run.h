// Runs the program as a user would, in a scratch folder of its own, and
// keeps what it said and what it left behind: the fault tests' one harness.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

struct FaultRun {
  int status = -1;         // exit status; 128 + N when signal N ended it
  bool timedOut = false;   // killed after the time limit
  std::string out, err;    // standard output and error
  double seconds = 0;      // wall time
};

struct FaultCall {
  std::vector<std::string> args;  // after the program's name
  std::vector<std::pair<std::string, std::string>> env;  // set ("" value: unset)
  std::string program;     // empty: the Linux build's kalvane
  std::string cwd;         // empty: the scratch folder
  int timeoutSeconds = 120;
  // Runs in the test while the program runs (send it a signal, kill a
  // server); the run is waited for when it returns.
  std::function<void(pid_t)> during;
};

// A scratch folder under /tmp with a copy of the build's data/ (withData) or
// an empty one; removed by removeScratch.
std::string makeScratch(const char* stem, bool withData = true);
void removeScratch(const std::string& path);

// Runs the call in the scratch folder (or call.cwd) with stdin from /dev/null.
// Its output goes to SCRATCH.out and SCRATCH.err beside the folder while it
// runs (SCRATCH.2.err and so on for runs started from another's during).
FaultRun runFault(const std::string& scratch, const FaultCall& call);

// Every file under dir, relative to it, sorted (folders end in '/').
std::vector<std::string> filesUnder(const std::string& dir);
// The program's path: the Linux build, or another tool beside it.
std::string buildFile(const char* name);
// Waits up to seconds for pred; true once it held.
bool waitFor(const std::function<bool()>& pred, double seconds);
// A child process started and left running (servers); stopped by stopChild.
pid_t startChild(const std::vector<std::string>& argv, const std::string& logPath = "/dev/null");
void stopChild(pid_t pid);

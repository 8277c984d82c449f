/*
 * Each call to runFault works in a scratch folder from makeScratch: it forks the program into a
 * process group of its own, polls it until it exits or its time limit passes, then kills whatever
 * is left in that group and reads back the output files it wrote beside the folder. filesUnder
 * lists what the run left, and removeScratch deletes the folder afterwards. startChild and
 * stopChild manage helper processes that outlive a single run, such as servers, again by process
 * group.
 */
#include "faults/fault_run.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "support/files.h"

namespace {

using Clock = std::chrono::steady_clock;

// Uses lstat, so a symbolic link to a folder is listed as a file and never followed; entries that
// cannot be stat'ed are skipped.
void listInto(const std::string& root, const std::string& rel, std::vector<std::string>* out) {
  DIR* d = opendir((root + "/" + rel).c_str());
  if (!d) return;
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    std::string path = rel.empty() ? name : rel + "/" + name;
    struct stat st;
    if (lstat((root + "/" + path).c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      out->push_back(path + "/");
      listInto(root, path, out);
    } else {
      out->push_back(path);
    }
  }
  closedir(d);
}

// Maps a waitpid status to a shell-style number: a plain exit gives its code, and a signal N gives
// 128 + N (SIGKILL gives 137).
int statusOf(int raw) {
  if (WIFEXITED(raw)) return WEXITSTATUS(raw);
  if (WIFSIGNALED(raw)) return 128 + WTERMSIG(raw);
  return -1;
}

}  // namespace

std::string buildFile(const char* name) {
  std::string program = KALVANE_PROGRAM;
  // With no '/' in the path, rfind gives npos, npos + 1 wraps to 0, and only the name is returned.
  return program.substr(0, program.rfind('/') + 1) + name;
}

std::string makeScratch(const char* stem, bool withData) {
  std::string templ = std::string("/tmp/kalvane-fault-") + stem + "-XXXXXX";
  std::vector<char> buf(templ.begin(), templ.end());
  buf.push_back(0);
  // Returns an empty string when the folder cannot be made or data/ cannot be copied; callers
  // assert on that.
  if (!mkdtemp(buf.data())) return "";
  std::string path = buf.data();
  if (withData) {
    std::string cmd = "cp -r '" + std::string(KALVANE_DATA_DIR) + "' '" + path + "/data'";
    if (system(cmd.c_str()) != 0) return "";
  } else {
    mkdir((path + "/data").c_str(), 0755);
  }
  return path;
}

void removeScratch(const std::string& path) {
  // Refuses any path outside the harness's own /tmp prefix, so a bad argument cannot reach rm -rf.
  if (path.rfind("/tmp/kalvane-fault-", 0) != 0) return;
  // Write permission is restored first so read-only folders left by a test can still be removed.
  std::string cmd = "chmod -R u+w '" + path + "' 2>/dev/null; rm -rf '" + path + "'";
  if (system(cmd.c_str()) != 0) fprintf(stderr, "could not remove %s\n", path.c_str());
}

FaultRun runFault(const std::string& scratch, const FaultCall& call) {
  FaultRun run;
  // A run started while another one goes (from its call.during) keeps its
  // output apart.
  static int running = 0;
  struct Going {
    Going() { ++running; }
    ~Going() { --running; }
  } going;
  // For scratch /tmp/kalvane-fault-data-abc123, output goes to /tmp/kalvane-fault-data-abc123.out;
  // a second run started from during sees running == 2 and writes …abc123.2.out instead.
  std::string name = scratch + "/../" + scratch.substr(scratch.rfind('/') + 1) +
                     (running > 1 ? "." + std::to_string(running) : "");
  std::string outPath = name + ".out";
  std::string errPath = name + ".err";
  std::string program = call.program.empty() ? std::string(KALVANE_PROGRAM) : call.program;
  std::string cwd = call.cwd.empty() ? scratch : call.cwd;
  auto start = Clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    // A group of its own lets kill(-pid) reach every process the program starts.
    setpgid(0, 0);
    int in = open("/dev/null", O_RDONLY);
    int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    // Exit codes 126 and 127 mark a failed chdir or exec, following the shell's convention.
    if (chdir(cwd.c_str()) != 0) _exit(126);
    for (const auto& kv : call.env) {
      if (kv.second.empty())
        unsetenv(kv.first.c_str());
      else
        setenv(kv.first.c_str(), kv.second.c_str(), 1);
    }
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : call.args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  // A failed fork returns the default run, with status -1.
  if (pid < 0) return run;
  // The parent sets the group too, so kill(-pid) works even if the child has not yet reached its
  // own setpgid.
  setpgid(pid, pid);
  if (call.during) call.during(pid);
  int raw = 0;
  auto limit = start + std::chrono::seconds(call.timeoutSeconds);
  for (;;) {
    pid_t r = waitpid(pid, &raw, WNOHANG);
    if (r == pid) break;
    if (r < 0) break;
    if (Clock::now() > limit) {
      run.timedOut = true;
      // Killing the group and then waiting reaps the child, so raw still holds a status (128 + 9
      // once converted).
      kill(-pid, SIGKILL);
      waitpid(pid, &raw, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Whatever the program started in its group (an encoder) goes with it.
  kill(-pid, SIGKILL);
  run.status = statusOf(raw);
  run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  run.out = readFile(outPath);
  run.err = readFile(errPath);
  unlink(outPath.c_str());
  unlink(errPath.c_str());
  return run;
}

std::vector<std::string> filesUnder(const std::string& dir) {
  std::vector<std::string> out;
  listInto(dir, "", &out);
  std::sort(out.begin(), out.end());
  return out;
}

bool waitFor(const std::function<bool()>& pred, double seconds) {
  auto limit = Clock::now() + std::chrono::duration<double>(seconds);
  while (Clock::now() < limit) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // One last check after the deadline, so a condition that became true at the end still counts.
  return pred();
}

pid_t startChild(const std::vector<std::string>& args, const std::string& logPath) {
  pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
    int in = open("/dev/null", O_RDONLY);
    int log = open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    dup2(in, 0);
    dup2(log, 1);
    dup2(log, 2);
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // execvp searches PATH, so args[0] may be a bare tool name such as Xvfb.
    execvp(argv[0], argv.data());
    _exit(127);
  }
  return pid;
}

void stopChild(pid_t pid) {
  if (pid <= 0) return;
  kill(-pid, SIGTERM);
  kill(pid, SIGTERM);
  // Gives the group 100 polls of 20 ms, about 2 s, to exit on SIGTERM before SIGKILL.
  for (int i = 0; i < 100; ++i) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  kill(-pid, SIGKILL);
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

// Faults of live play and of the command line, run as a user runs the
// program: bad options and output names, a display that does not answer,
// sizes the machine cannot take, a sound server that goes away mid-show,
// and the entry script without a display or without the Windows build.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "faults/fault_run.h"

namespace {

typedef std::vector<std::pair<std::string, std::string>> Env;

bool onPath(const char* program) {
  std::string command = std::string("command -v ") + program + " >/dev/null 2>&1";
  return system(command.c_str()) == 0;
}

std::string readText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void writeText(const std::string& path, const std::string& text, bool executable = false) {
  std::ofstream(path) << text;
  if (executable) chmod(path.c_str(), 0755);
}

std::string commandOutput(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    pclose(p);
  }
  return out;
}

size_t countOf(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// What the run left in its scratch folder besides the data it was given.
std::vector<std::string> leftBehind(const std::string& scratch) {
  std::vector<std::string> left;
  for (const std::string& f : filesUnder(scratch))
    if (f.rfind("data/", 0) != 0) left.push_back(f);
  return left;
}

// A private X server on a display number it picks itself, stopped by PID.
struct PrivateX {
  pid_t pid = -1;
  std::string display;
  bool start() {
    if (!onPath("Xvfb")) return false;
    int fds[2];
    if (pipe(fds) != 0) return false;
    pid = startChild({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1024x768x24", "-nolisten", "tcp",
                      "-noreset"});
    close(fds[1]);
    std::string number;
    pollfd p = {fds[0], POLLIN, 0};
    for (int tries = 0; tries < 100 && number.find('\n') == std::string::npos; ++tries) {
      if (poll(&p, 1, 100) <= 0) continue;
      char c[16];
      ssize_t n = read(fds[0], c, sizeof c);
      if (n <= 0) break;
      number.append(c, size_t(n));
    }
    close(fds[0]);
    if (number.find('\n') == std::string::npos) return false;
    display = ":" + number.substr(0, number.find('\n'));
    return true;
  }
  ~PrivateX() { stopChild(pid); }
};

// A private PulseAudio server on a socket in the scratch folder, with a
// listener on its null sink's monitor. A null sink plays in blocks of up to
// 2 s until a stream asks for less, and the block it began with runs out
// first: a show connecting before then is heard up to 2 s late, and the
// server reports that wait as the stream's latency. So the server answers
// first on a control socket only, and opens the show's socket once the
// listener has brought the sink down to its short blocks.
struct PrivateSound {
  pid_t pid = -1, listener = -1;
  std::string dir, socket, control;
  bool start() {
    socket = dir + "/native";
    control = dir + "/control";
    pid = startChild({"env", "HOME=" + dir, "XDG_RUNTIME_DIR=" + dir, "pulseaudio", "-n", "--daemonize=no",
                      "--exit-idle-time=-1", "--use-pid-file=no", "-L", "module-null-sink sink_name=listened", "-L",
                      "module-native-protocol-unix socket=" + control + " auth-anonymous=1"},
                     dir + "/pulseaudio.log");
    if (!waitFor([&] { return !query("info").empty(); }, 10)) return false;
    listener = startChild({"env", "PULSE_SERVER=unix:" + control, "parec", "--raw", "--latency-msec=10", "-d",
                           "listened.monitor"},
                          "/dev/null");
    if (!waitFor([&] { return !query("list short source-outputs").empty(); }, 10)) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2200));
    query("load-module module-native-protocol-unix socket=" + socket + " auth-anonymous=1");
    return access(socket.c_str(), F_OK) == 0;
  }
  void kill9() {
    kill(pid, SIGKILL);
    stopChild(pid);
    stopChild(listener);
    pid = listener = -1;
  }
  std::string query(const std::string& what) {
    return commandOutput("PULSE_SERVER=unix:" + control + " timeout 5 pactl " + what + " 2>/dev/null");
  }
  ~PrivateSound() {
    stopChild(listener);
    stopChild(pid);
  }
};

// Each frame of a sync log: its show time, its music position and when it
// was drawn (the steady clock's microseconds).
struct SyncFrame {
  long ms, position;  // order * 1000 + row
  uint64_t wallUs;
};
std::vector<SyncFrame> syncFrames(const std::string& path) {
  std::vector<SyncFrame> out;
  std::istringstream in(readText(path));
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    long ms = 0, order = 0, row = 0;
    unsigned long long wall = 0;
    if (sscanf(line.c_str(), "%ld %llu %ld %ld", &ms, &wall, &order, &row) == 4)
      out.push_back({ms, order * 1000 + row, uint64_t(wall)});
  }
  return out;
}

uint64_t steadyMicros() {
  return uint64_t(std::chrono::duration_cast<std::chrono::microseconds>(
                      std::chrono::steady_clock::now().time_since_epoch())
                      .count());
}

// A display number no X server listens on here.
std::string absentDisplay() {
  int n = 97;
  while (n < 500 && access(("/tmp/.X11-unix/X" + std::to_string(n)).c_str(), F_OK) == 0) ++n;
  return ":" + std::to_string(n);
}

// ------------------------------------------------------------ no display needed

TEST(LiveFaults, RefusedBeforeAnythingRuns) {
  const std::string prlimit = "/usr/bin/prlimit";
  const std::string nobody = absentDisplay();
  struct Row {
    const char* fault;
    std::vector<std::string> args;
    Env env;
    bool underMemoryLimit;  // run under an address-space limit of 3 GB
    int status;
    std::string says;  // in the first line of stderr
  };
  const Row rows[] = {
      {"empty capture name", {"--capture", ""}, {}, false, 2, "--capture needs a file name"},
      {"empty frames folder", {"--frames", ""}, {}, false, 2, "--frames needs a directory"},
      {"container not written", {"--capture", "show.avi"}, {}, false, 2, ".mp4, .mkv or .mov"},
      {"hex seconds", {"--capture", "a.mp4", "--duration", "0x10"}, {}, false, 2, "bad duration '0x10'"},
      {"space inside a size", {"--window", "--size", "640x 480"}, {}, false, 2, "bad size '640x 480'"},
      {"bare fraction after the colon", {"--window", "--start-at", "1:.5"}, {}, false, 2, "bad start '1:.5'"},
      {"frame rate in live play", {"--window", "--fps", "30"}, {}, false, 2, "--fps applies to captures"},
      {"display that does not answer",
       {"--window", "--nosound", "--sync-log", "sync.txt"},
       {{"DISPLAY", nobody}, {"WAYLAND_DISPLAY", ""}},
       false, 1, "cannot open the display DISPLAY=" + nobody},
      {"buffers larger than the memory",
       {"--capture", "big.mp4", "--size", "16384x16384"}, {}, true, 2, "cannot render at 16384x16384: that needs"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.fault);
    if (row.underMemoryLimit && access(prlimit.c_str(), X_OK) != 0) continue;
    std::string scratch = makeScratch("live-refused");
    FaultCall call;
    call.args = row.args;
    call.env = row.env;
    call.timeoutSeconds = 30;
    if (row.underMemoryLimit) {
      call.program = prlimit;
      call.args.insert(call.args.begin(), {"--as=3000000000", KALVANE_PROGRAM});
    }
    FaultRun run = runFault(scratch, call);
    EXPECT_FALSE(run.timedOut);
    EXPECT_LT(run.seconds, 10.0) << "refused, but only after running";
    EXPECT_EQ(run.status, row.status) << run.err;
    std::string first = run.err.substr(0, run.err.find('\n'));
    EXPECT_EQ(first.rfind("kalvane: ", 0), 0u) << run.err;
    EXPECT_NE(first.find(row.says), std::string::npos) << run.err;
    // Nothing but its line: no usage after a fault the line explains.
    if (row.status == 1) EXPECT_EQ(run.err, first + "\n");
    EXPECT_EQ(leftBehind(scratch), std::vector<std::string>());
    removeScratch(scratch);
  }
}

// Names ffmpeg would read as an option or a protocol are written as files,
// in the container their extension names.
TEST(LiveFaults, OutputNamesAreFiles) {
  if (!onPath("ffprobe")) GTEST_SKIP() << "ffmpeg is missing (scripts/kalvane.sh installs it)";
  struct Row {
    const char* name;
    const char* format;  // as ffprobe names it
  };
  const Row rows[] = {{"-x.mp4", "mp4"}, {"a:b.mkv", "matroska"}, {"pipe:1.mov", "mov"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::string scratch = makeScratch("live-names");
    FaultCall call;
    call.args = {"--capture", row.name, "--size", "160x120", "--fps", "10", "--duration", "0.5"};
    FaultRun run = runFault(scratch, call);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find(std::string("wrote ") + row.name), std::string::npos) << run.err;
    EXPECT_LT(run.out.size(), 1000u) << "the video went to standard output";
    EXPECT_EQ(leftBehind(scratch), std::vector<std::string>{row.name});
    std::string probed = commandOutput("ffprobe -v error -show_entries format=format_name -of csv=p=0 'file:" +
                                       scratch + "/" + row.name + "'");
    EXPECT_NE(probed.find(row.format), std::string::npos) << probed;
    removeScratch(scratch);
  }
}

// ------------------------------------------------------------ live play

TEST(LiveFaults, LivePlayOnADisplay) {
  PrivateX x;
  if (!x.start()) GTEST_SKIP() << "Xvfb is missing (scripts/kalvane.sh installs it)";
  struct Row {
    const char* fault;
    std::vector<std::string> args;
    Env env;
    const char* says;    // on stderr ("" for nothing in particular)
    long endMs;  // the show's clock at its last frame, within half a second
  };
  const Row rows[] = {
      {"--duration ends live play", {"--window", "--nosound", "--duration", "2"}, {}, "", 2000},
      {"--duration counts from a start part-way",
       {"--window", "--nosound", "--start-at", "20", "--duration", "2"}, {}, "caught up", 22000},
      // No sound device: its box is titled after what failed.
      {"sound device that cannot open", {"--window", "--duration", "1"}, {{"SDL_AUDIODRIVER", "none_here"}},
       "kalvane: Sound error: Cannot init selected sound device. Using nosound", 1000},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.fault);
    std::string scratch = makeScratch("live-play");
    FaultCall call;
    call.args = row.args;
    call.args.insert(call.args.end(), {"--size", "320x240", "--sync-log", "sync.txt"});
    call.env = row.env;
    call.env.push_back({"DISPLAY", x.display});
    call.env.push_back({"KALVANE_NO_MESSAGE_BOXES", "1"});
    call.timeoutSeconds = 90;
    FaultRun run = runFault(scratch, call);
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find(row.says), std::string::npos) << run.err;
    auto frames = syncFrames(scratch + "/sync.txt");
    ASSERT_FALSE(frames.empty()) << run.err;
    EXPECT_NEAR(double(frames.back().ms), double(row.endMs), 500.0);
    removeScratch(scratch);
  }
}

// The sound server killed mid-show, then back: said once each way, the
// music stays with the clock throughout (against a run without sound), and
// the show is heard again on the new server.
TEST(LiveFaults, SoundServerLostAndBack) {
  if (!onPath("pulseaudio") || !onPath("pactl")) GTEST_SKIP() << "PulseAudio is missing";
  PrivateX x;
  if (!x.start()) GTEST_SKIP() << "Xvfb is missing (scripts/kalvane.sh installs it)";
  std::string scratch = makeScratch("live-sound");
  PrivateSound sound;
  sound.dir = scratch + "/pulse";
  mkdir(sound.dir.c_str(), 0700);
  ASSERT_TRUE(sound.start()) << readText(sound.dir + "/pulseaudio.log");

  const std::vector<std::string> show = {"--window", "--size", "320x240", "--duration", "14"};
  FaultCall reference;
  reference.args = show;
  reference.args.insert(reference.args.end(), {"--nosound", "--sync-log", "reference.txt"});
  reference.env = {{"DISPLAY", x.display}, {"KALVANE_NO_MESSAGE_BOXES", "1"}};
  FaultRun quiet = runFault(scratch, reference);
  ASSERT_EQ(quiet.status, 0) << quiet.err;

  FaultCall call;
  call.args = show;
  call.args.insert(call.args.end(), {"--sync-log", "sync.txt"});
  call.env = {{"DISPLAY", x.display},
              {"KALVANE_NO_MESSAGE_BOXES", "1"},
              {"SDL_AUDIODRIVER", "pulseaudio"},
              {"PULSE_SERVER", "unix:" + sound.socket},
              {"XDG_RUNTIME_DIR", sound.dir}};
  call.timeoutSeconds = 90;
  std::string streamsWhileBack;
  uint64_t goneUs = 0, backUs = 0;
  call.during = [&](pid_t) {
    // Once the show has played a while on the server, the server goes; then
    // it comes back.
    if (!waitFor([&] { return !sound.query("list short sink-inputs").empty(); }, 60)) return;
    std::this_thread::sleep_for(std::chrono::seconds(3));
    goneUs = steadyMicros();
    sound.kill9();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    if (!sound.start()) return;
    waitFor([&] { return !sound.query("list short sink-inputs").empty(); }, 6);
    streamsWhileBack = sound.query("list short sink-inputs");
    backUs = steadyMicros();
  };
  FaultRun run = runFault(scratch, call);
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(countOf(run.err, "sound output (pulseaudio) went away"), 1u) << run.err;
  EXPECT_EQ(countOf(run.err, "sound output (pulseaudio) is back"), 1u) << run.err;
  ASSERT_FALSE(streamsWhileBack.empty()) << "nothing plays on the server that came back";

  // Each position is reached as long after the run without sound reaches it
  // as in the seconds before the server went, within a frame or two either
  // way, until well after it is back: the music neither falls behind nor
  // jumps. (Earlier or later, a machine short of time may leave gaps in the
  // sound, which the music then follows, as heard.)
  auto heard = syncFrames(scratch + "/sync.txt");
  auto clock = syncFrames(scratch + "/reference.txt");
  ASSERT_FALSE(heard.empty());
  ASSERT_FALSE(clock.empty());
  // A position was reached between the frame before and the frame that
  // first shows it, in either run.
  struct Reach {
    long at, heardFrom, heardTo, clockFrom, clockTo;
    uint64_t wallUs;
  };
  std::vector<Reach> reaches;
  for (size_t i = 1; i < heard.size(); ++i) {
    if (heard[i].position == heard[i - 1].position) continue;
    size_t j = 0;
    while (j < clock.size() && clock[j].position < heard[i].position) ++j;
    if (j == 0 || j == clock.size()) continue;
    reaches.push_back({heard[i].ms, heard[i - 1].ms, heard[i].ms, clock[j - 1].ms, clock[j].ms, heard[i].wallUs});
  }
  const uint64_t margin = 2500000;
  std::vector<long> before;
  for (const Reach& r : reaches)
    if (r.wallUs + margin > goneUs && r.wallUs < goneUs)
      before.push_back((r.heardFrom + r.heardTo - r.clockFrom - r.clockTo) / 2);
  ASSERT_GT(before.size(), 5u) << "too few frames before the server went";
  std::sort(before.begin(), before.end());
  long usual = before[before.size() / 2], worst = 0, worstAt = 0;
  size_t afterBack = 0;
  for (const Reach& r : reaches) {
    if (r.wallUs + margin <= goneUs || r.wallUs >= backUs + margin) continue;
    afterBack += r.wallUs > backUs;
    long from = r.heardFrom - usual, to = r.heardTo - usual;
    long off = to < r.clockFrom ? r.clockFrom - to : from > r.clockTo ? from - r.clockTo : 0;
    if (off > worst) {
      worst = off;
      worstAt = r.at;
    }
  }
  EXPECT_GT(afterBack, 5u) << "too few frames after the server came back";
  EXPECT_LT(worst, 150) << "the music is " << worst << " ms out at show time " << worstAt << " ms (" << usual
                        << " ms behind the clock before)";
  EXPECT_GT(heard.back().ms, 13000) << "the show ended early";
  removeScratch(scratch);
}

// ------------------------------------------------------------ the entry script

// scripts/kalvane.sh in a scratch copy of the project, with the build's
// program in build/ and stand-ins for the build tools on PATH (the build is
// already made); the Windows libraries' script fails.
TEST(LiveFaults, EntryScript) {
  std::string scratch = makeScratch("live-script", false);
  std::string source = KALVANE_SOURCE_DIR;
  for (const char* dir : {"/scripts", "/release", "/build", "/tools-on-path"}) mkdir((scratch + dir).c_str(), 0755);
  ASSERT_EQ(system(("cp '" + source + "/scripts/kalvane.sh' '" + scratch + "/scripts/' && cp '" + source +
                    "/release/kalvane.nfo.in' '" + scratch + "/release/' && cp '" + source + "/LICENSE' '" + scratch +
                    "/' && ln -s '" + KALVANE_PROGRAM + "' '" + scratch +
                    "/build/kalvane'")
                       .c_str()),
            0);
  std::string tools = scratch + "/tools-on-path";
  writeText(scratch + "/scripts/windeps.sh", "echo 'windeps: cannot build SDL2 for Windows' >&2\nexit 1\n");
  writeText(tools + "/dpkg-query", "#!/bin/sh\necho 'install ok installed'\n", true);
  // cmake: configure and build are done; --install lays out the program and its data.
  writeText(tools + "/cmake",
            "#!/bin/sh\n"
            "[ \"$1\" = --install ] || exit 0\n"
            "prefix=$4\n"
            "mkdir -p \"$prefix/games\" \"$prefix/share/kalvane/data\"\n"
            "cp \"$2/kalvane\" \"$prefix/games/\"\n"
            "cp \"" KALVANE_DATA_DIR "\"/* \"$prefix/share/kalvane/data/\"\n",
            true);
  writeText(tools + "/cpack",
            "#!/bin/sh\n"
            "version=$(./kalvane --version | cut -d' ' -f2)\n"
            "mkdir -p \"$4\" && touch \"$4/kalvane_${version}_amd64.deb\"\n",
            true);
  std::string version = commandOutput(std::string(KALVANE_PROGRAM) + " --version");
  version = version.substr(version.find(' ') + 1);
  version = version.substr(0, version.find('\n'));
  const Env env = {{"PATH", tools + ":" + getenv("PATH")}, {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"SUDO_USER", ""}};

  struct Row {
    const char* fault;
    std::vector<std::string> args;
    const char* says;       // on stderr
    const char* neverSays;  // on stderr
    std::vector<std::string> made;  // in dist/
  };
  const Row rows[] = {
      {"run --help without a display", {"run", "--help"}, "", "the show is in", {}},
      {"dist without the Windows libraries",
       {"dist"},
       "-win64.zip: the Windows build failed",
       "",
       {"kalvane-" + version + "-linux-x86_64.tar.gz", "kalvane_" + version + "_amd64.deb", "SHA256SUMS"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.fault);
    FaultCall call;
    call.program = "/bin/bash";
    call.args = row.args;
    call.args.insert(call.args.begin(), scratch + "/scripts/kalvane.sh");
    call.env = env;
    call.timeoutSeconds = 120;
    FaultRun run = runFault(scratch, call);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find(row.says), std::string::npos) << run.err;
    if (*row.neverSays) EXPECT_EQ(run.err.find(row.neverSays), std::string::npos) << run.err;
    if (row.args[0] == std::string("run")) EXPECT_EQ(run.out.rfind("usage: kalvane", 0), 0u) << run.out;
    std::vector<std::string> made;
    for (const std::string& f : filesUnder(scratch + "/dist")) made.push_back(f);
    std::sort(made.begin(), made.end());
    std::vector<std::string> want = row.made;
    std::sort(want.begin(), want.end());
    EXPECT_EQ(made, want);
    // Nothing played or recorded.
    EXPECT_FALSE(access((scratch + "/build/kalvane.mp4").c_str(), F_OK) == 0);
  }
  removeScratch(scratch);
}

}  // namespace

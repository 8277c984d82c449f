// Starting part-way as a user does it: a piece captured from any frame is
// the whole capture's, capture-parallel.sh runs wherever its program and
// data are given from and through a real ssh login, and live play shows the
// loading screen while it catches up. Each run ends with the right status, says so in its line and
// leaves only what it reports.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "faults/fault_run.h"

namespace {

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::string readBytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Output of a shell command, bounded in time.
std::string shell(const std::string& command, int seconds = 120) {
  std::string text;
  FILE* p = popen(("timeout " + std::to_string(seconds) + " " + command + " 2>&1").c_str(), "r");
  if (!p) return text;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) text.append(buffer, n);
  pclose(p);
  return text;
}

// What a run left in its scratch folder, data/ and the given names aside.
std::vector<std::string> left(const std::string& scratch, const std::vector<std::string>& aside) {
  std::vector<std::string> found;
  for (const std::string& name : filesUnder(scratch)) {
    bool skip = name.rfind("data/", 0) == 0;
    for (const std::string& a : aside) skip = skip || name.rfind(a, 0) == 0;
    if (!skip) found.push_back(name);
  }
  return found;
}

// The lowest frame PSNR of one video against another ("inf" when equal).
std::string lowestPsnr(const std::string& a, const std::string& b) {
  std::string text = shell("ffmpeg -v info -nostats -i '" + a + "' -i '" + b + "' -lavfi '[0:v][1:v]psnr' -f null -");
  size_t at = text.find("min:");
  if (at == std::string::npos) return "";
  return text.substr(at + 4, text.find(' ', at) - at - 4);
}

// The screen of an X server, RGB, by ffmpeg's X11 grabber.
std::string grabScreen(const std::string& display, int width, int height) {
  return shell("ffmpeg -v error -f x11grab -video_size " + std::to_string(width) + "x" + std::to_string(height) +
               " -i " + display + " -frames:v 1 -f rawvideo -pix_fmt rgb24 -", 20);
}

// Pixels with a channel above the level inside [x0, x1) x [y0, y1).
size_t litIn(const std::string& rgb, int width, int x0, int y0, int x1, int y1, int level) {
  size_t lit = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      size_t i = (size_t(y) * size_t(width) + size_t(x)) * 3;
      if (i + 2 < rgb.size() && (uint8_t(rgb[i]) > level || uint8_t(rgb[i + 1]) > level || uint8_t(rgb[i + 2]) > level))
        ++lit;
    }
  return lit;
}

// Whether something listens on 127.0.0.1:port.
bool listening(int port) {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  if (s < 0) return false;
  sockaddr_in at = {};
  at.sin_family = AF_INET;
  at.sin_port = htons(uint16_t(port));
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool up = connect(s, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0;
  close(s);
  return up;
}

// A port on 127.0.0.1 that nothing holds right now (0 when none is found).
int freePort() {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  if (s < 0) return 0;
  sockaddr_in at = {};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof at;
  int port = 0;
  if (bind(s, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0 &&
      getsockname(s, reinterpret_cast<sockaddr*>(&at), &size) == 0)
    port = ntohs(at.sin_port);
  close(s);
  return port;
}

// A private sshd on 127.0.0.1 with its own host key, taking one client key
// of its own for this user, everything in dir: a machine of --sshlogin
// whose file system this one shares.
struct Sshd {
  pid_t pid = 0;
  bool madeRunDir = false;  // root's sshd wants /run/sshd, made here when missing
  std::string login;        // GNU parallel's sshlogin for it
};

bool startSshd(const std::string& dir, Sshd* sshd) {
  if (mkdir(dir.c_str(), 0700) != 0) return false;
  for (const char* key : {"host_key", "client_key"})
    if (!shell("ssh-keygen -q -t ed25519 -N '' -f '" + dir + "/" + key + "' && echo made", 30).size()) return false;
  if (shell("cp '" + dir + "/client_key.pub' '" + dir + "/authorized_keys' && echo copied", 10).empty()) return false;
  if (geteuid() == 0 && access("/run/sshd", F_OK) != 0) sshd->madeRunDir = mkdir("/run/sshd", 0755) == 0;
  passwd* user = getpwuid(geteuid());
  if (!user) return false;
  int port = freePort();
  if (port == 0) return false;
  std::ofstream(dir + "/sshd_config") << "Port " << port << "\nListenAddress 127.0.0.1\nHostKey " << dir
                                      << "/host_key\nAuthorizedKeysFile " << dir
                                      << "/authorized_keys\nPubkeyAuthentication yes\nPasswordAuthentication no\n"
                                         "KbdInteractiveAuthentication no\nPermitRootLogin prohibit-password\n"
                                         "StrictModes no\nUsePAM no\nPidFile none\n";
  sshd->pid = startChild({"/usr/sbin/sshd", "-D", "-e", "-f", dir + "/sshd_config"}, dir + "/sshd.log");
  sshd->login = "ssh -i " + dir + "/client_key -p " + std::to_string(port) +
                " -o BatchMode=yes -o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null -o LogLevel=ERROR " +
                user->pw_name + "@127.0.0.1";
  return sshd->pid > 0 && waitFor([&] { return listening(port); }, 10);
}

void stopSshd(Sshd* sshd) {
  stopChild(sshd->pid);
  sshd->pid = 0;
  if (sshd->madeRunDir) rmdir("/run/sshd");
  sshd->madeRunDir = false;
}

}  // namespace

TEST(StartAtFaults, PartWayRunsAnswerAsTheWholeShow) {
  const std::string script = std::string(KALVANE_SOURCE_DIR) + "/scripts/capture-parallel.sh";
  const bool haveParallel = !shell("command -v parallel").empty() && !shell("command -v ffmpeg").empty();
  const bool haveSsh = haveParallel && access("/usr/sbin/sshd", X_OK) == 0 && !shell("command -v ssh").empty() &&
                       !shell("command -v ssh-keygen").empty() && !shell("command -v rsync").empty();
  Sshd sshd;
  const bool haveX = access("/usr/bin/Xvfb", X_OK) == 0 && !shell("command -v xdotool").empty() &&
                     !shell("command -v ffmpeg").empty();
  std::string display;  // the private X server of the live row
  pid_t server = 0;
  std::string current;  // the scratch folder of the row running

  struct Row {
    const char* fault;
    bool runs;  // what it needs is installed
    // Before the run: what the user has in the folder (a whole capture to
    // compare with, a module of their own, the program by a relative path).
    std::function<void(const std::string& scratch)> prepare;
    std::function<FaultCall()> call;
    int status;
    std::string said;
    std::vector<std::string> aside;  // left by prepare, not by the run
    std::vector<std::string> leaves;  // what the run leaves, sorted
    std::function<void(const std::string& scratch, const FaultRun& run)> check;
  } rows[] = {
      {"a piece that starts on a frame a scene's set-up clears and swaps", true,
       [](const std::string& s) {
         FaultCall whole;
         whole.args = {"--frames", "whole", "--size", "160x120", "--fps", "10", "--duration", "60.6"};
         ASSERT_EQ(runFault(s, whole).status, 0);
       },
       [] {
         FaultCall c;
         c.args = {"--frames", "piece", "--size", "160x120", "--fps", "10", "--start-at", "60.3", "--duration", "0.3"};
         return c;
       },
       0, "wrote piece/", {"whole/"},
       {"piece/", "piece/audio_000603-000605.wav", "piece/frame_000603.png", "piece/frame_000604.png", "piece/frame_000605.png"},
       [](const std::string& s, const FaultRun&) {
         for (const char* name : {"frame_000603.png", "frame_000604.png", "frame_000605.png"}) {
           std::string piece = readBytes(s + "/piece/" + name);
           EXPECT_FALSE(piece.empty()) << name;
           EXPECT_TRUE(piece == readBytes(s + "/whole/" + name)) << name << " differs from the whole capture's";
         }
       }},
      {"capture-parallel.sh with --kalvane ./kalvane through --sshlogin, a module of the user's own in ./data",
       haveParallel,
       [](const std::string& s) {
         // The build's module at a faster speed: a show of 3:43, not 5:16.
         std::string module = readBytes(s + "/data/tunepak.xm");
         ASSERT_GT(module.size(), 80u);
         module[76] = 2;
         std::ofstream(s + "/data/tunepak.xm", std::ios::binary) << module;
         ASSERT_EQ(symlink(KALVANE_PROGRAM, (s + "/kalvane").c_str()), 0);
         FaultCall whole;
         whole.args = {"--capture", "whole.mp4", "--size", "160x120", "--fps", "2"};
         whole.timeoutSeconds = 300;
         ASSERT_EQ(runFault(s, whole).status, 0);
       },
       [&script] {
         FaultCall c;
         c.program = "/bin/bash";
         c.args = {script, "joined.mp4", "--jobs", "3", "--size", "160x120", "--fps", "2", "--kalvane", "./kalvane",
                   "--sshlogin", "2/:,1/:"};
         c.timeoutSeconds = 600;
         return c;
       },
       0, "wrote joined.mp4: 447 frames", {"kalvane", "whole.mp4"}, {"joined.mp4"},
       [](const std::string& s, const FaultRun& run) {
         EXPECT_TRUE(has(run.err, "the show's data from " + s + "/data")) << run.err;
         // Every pass played the user's module: the pictures are the whole
         // capture's, up to each piece's own encoding.
         std::string lowest = lowestPsnr(s + "/joined.mp4", s + "/whole.mp4");
         ASSERT_FALSE(lowest.empty());
         if (lowest != "inf") EXPECT_GE(atof(lowest.c_str()), 40.0) << "joined against whole: " << lowest;
       }},
      {"capture-parallel.sh through an ssh login on this machine, whose file system it shares", haveSsh,
       [&](const std::string& s) {
         // The show of the row above (3:43), in 2 small pieces: one here
         // (':'), one through the login.
         std::string module = readBytes(s + "/data/tunepak.xm");
         ASSERT_GT(module.size(), 80u);
         module[76] = 2;
         std::ofstream(s + "/data/tunepak.xm", std::ios::binary) << module;
         ASSERT_EQ(mkdir((s + "/home").c_str(), 0755), 0);
         ASSERT_TRUE(startSshd(s + "/ssh", &sshd)) << readBytes(s + "/ssh/sshd.log");
       },
       [&] {
         FaultCall c;
         c.program = "/bin/bash";
         c.args = {script, "joined.mp4", "--jobs", "2", "--size", "64x48", "--fps", "1", "--kalvane", KALVANE_PROGRAM,
                   "--sshlogin", "1/:,1/" + sshd.login};
         // GNU parallel keeps its own files under $HOME here.
         c.env = {{"HOME", current + "/home"}};
         c.timeoutSeconds = 600;
         return c;
       },
       0, "capture-parallel: wrote joined.mp4: 226 frames", {"ssh/", "home/"}, {"joined.mp4"},
       [&](const std::string& s, const FaultRun& run) {
         EXPECT_FALSE(has(run.err, "rsync")) << run.err;
         EXPECT_TRUE(has(readBytes(s + "/ssh/sshd.log"), "Accepted publickey")) << "no piece went through the login";
         stopSshd(&sshd);
       }},
      {"live play catching up to a scene far in", haveX,
       [&](const std::string&) {
         // A display number no other server holds.
         int n = 200 + getpid() % 200;
         for (int tries = 0; tries < 100 && access(("/tmp/.X" + std::to_string(n) + "-lock").c_str(), F_OK) == 0;
              ++tries)
           ++n;
         std::string number = std::to_string(n);
         display = ":" + number;
         server = startChild({"Xvfb", display, "-screen", "0", "640x480x24", "-nolisten", "tcp"});
         ASSERT_TRUE(waitFor([&] { return access(("/tmp/.X11-unix/X" + number).c_str(), F_OK) == 0; }, 20))
             << "Xvfb did not start on " << display;
       },
       [&] {
         FaultCall c;
         c.args = {"--window", "--nosound", "--start-at", "scene:9"};
         c.env = {{"DISPLAY", display}, {"SDL_AUDIODRIVER", "dummy"}};
         c.timeoutSeconds = 300;
         // Two seconds into the catch-up the window (the whole screen, at
         // its size) shows the loading banner and its progress bar; Escape
         // ends the show once it has caught up.
         c.during = [&](pid_t) {
           sleep(2);
           std::string screen = grabScreen(display, 640, 480);
           ASSERT_EQ(screen.size(), 640u * 480u * 3u);
           EXPECT_GT(litIn(screen, 640, 64, 176, 576, 304, 24), 512u * 128u / 20) << "no banner";
           EXPECT_GT(litIn(screen, 640, 160, 326, 480, 334, 100), 0u) << "no progress bar";
           EXPECT_EQ(litIn(screen, 640, 0, 0, 640, 170, 24) + litIn(screen, 640, 0, 340, 640, 480, 24), 0u);
           std::string errors = current + "/../" + current.substr(current.rfind('/') + 1) + ".err";
           EXPECT_TRUE(waitFor([&] { return has(readBytes(errors), "caught up to"); }, 240));
           shell("env DISPLAY=" + display + " xdotool search --sync --name 'Kalvane demo' key Escape", 20);
         };
         return c;
       },
       0, "kalvane: caught up to 4:05", {}, {}, nullptr},
  };

  for (const Row& row : rows) {
    SCOPED_TRACE(row.fault);
    if (!row.runs) {
      printf("skipped (a tool it needs is missing): %s\n", row.fault);
      continue;
    }
    std::string scratch = makeScratch("startat");
    ASSERT_FALSE(scratch.empty());
    current = scratch;
    row.prepare(scratch);
    FaultRun run = runFault(scratch, row.call());
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.status, row.status) << run.err;
    EXPECT_TRUE(has(run.err, row.said)) << run.err;
    EXPECT_EQ(left(scratch, row.aside), row.leaves);
    if (row.check) row.check(scratch, run);
    removeScratch(scratch);
  }
  stopChild(server);
  stopSshd(&sshd);
}

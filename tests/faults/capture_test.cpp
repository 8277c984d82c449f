// Captures and play meeting trouble as a user meets it: an encoder that is
// killed or hangs, a full disk, a folder of another run's frames or shared
// with pieces of the same run, a read-back that fails, Ctrl-C twice, a
// signal in every mode, a sync log that cannot be written. Each run says
// what happened in one line, ends with the right status and leaves only what
// it reports.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "faults/fault_run.h"

namespace {

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

long long fileSize(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? (long long)st.st_size : -1;
}

std::string readText(const std::string& path) {
  std::ifstream f(path);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Output of a shell command (ffprobe), bounded in time.
std::string shell(const std::string& command) {
  std::string text;
  FILE* p = popen(("timeout 60 " + command + " 2>&1").c_str(), "r");
  if (!p) return text;
  char buffer[1024];
  while (fgets(buffer, sizeof buffer, p)) text += buffer;
  pclose(p);
  return text;
}

// Video frames in a file as ffprobe decodes them (-1: none readable).
long videoFrames(const std::string& path) {
  std::string out = shell("ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames "
                          "-of default=nw=1:nk=1 '" + path + "'");
  return out.empty() || out[0] < '0' || out[0] > '9' ? -1 : atol(out.c_str());
}

// The first child process of pid (the encoder a capture started); 0 when none.
pid_t childOf(pid_t pid) {
  std::string list = readText("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
  return list.empty() ? 0 : pid_t(atol(list.c_str()));
}

// Names under dir holding the fragment.
std::vector<std::string> namesWith(const std::string& dir, const std::string& fragment) {
  std::vector<std::string> found;
  for (const std::string& name : filesUnder(dir))
    if (has(name, fragment)) found.push_back(name);
  return found;
}

// What a run left in its scratch folder, data/ aside.
std::vector<std::string> outside(const std::string& scratch) {
  std::vector<std::string> found;
  for (const std::string& name : filesUnder(scratch))
    if (name.rfind("data/", 0) != 0) found.push_back(name);
  return found;
}

size_t framesIn(const std::string& dir) {
  size_t n = 0;
  for (const std::string& name : filesUnder(dir)) n += name.rfind("frame_", 0) == 0 && has(name, ".png");
  return n;
}

// Sample frames of a WAV's data (16-bit stereo), -1 when it is no WAV.
long long wavSampleFrames(const std::string& path) {
  std::string bytes = readText(path);
  if (bytes.size() < 44 || bytes.compare(0, 4, "RIFF") != 0) return -1;
  auto u32 = [&](size_t at) {
    return (unsigned long long)(unsigned char)bytes[at] | (unsigned long long)(unsigned char)bytes[at + 1] << 8 |
           (unsigned long long)(unsigned char)bytes[at + 2] << 16 | (unsigned long long)(unsigned char)bytes[at + 3] << 24;
  };
  if (u32(40) + 44 != bytes.size()) return -1;  // the header tells the size the file has
  return (long long)u32(40) / 4;
}

// The program beside the scratch folder's data/, so a file taken away there
// is not found beside the build's program instead.
std::string programIn(const std::string& scratch) {
  std::string copy = scratch + "/kalvane";
  if (link(KALVANE_PROGRAM, copy.c_str()) != 0) {
    std::string cmd = "cp '" + std::string(KALVANE_PROGRAM) + "' '" + copy + "'";
    if (system(cmd.c_str()) != 0) return "";
  }
  return copy;
}

// Sends a signal once the file has grown past bytes (the capture is under way).
std::function<void(pid_t)> whenGrown(const std::string& path, long long bytes,
                                     const std::function<void(pid_t)>& then) {
  return [=](pid_t pid) {
    if (waitFor([&] { return fileSize(path) > bytes; }, 60)) then(pid);
  };
}

const std::vector<std::string> small = {"--size", "160x120", "--fps", "30"};

template <typename T>
std::vector<T> with(std::vector<T> list, const std::vector<T>& more) {
  list.insert(list.end(), more.begin(), more.end());
  return list;
}

}  // namespace

TEST(CaptureFaults, AFailedEncoderKeepsWhatWasCaptured) {
  // The encoder killed or hung part-way: what it had encoded is muxed with
  // its audio into NAME.incomplete.mp4 (never the final name), named on the
  // line, status 1; a hang is noticed and the run over within 10 s, and
  // Ctrl-C is heard while it lasts. No line says 100%.
  struct Row {
    const char* fault;
    int encoderSignal;  // sent to the encoder once the capture is under way
    bool ctrlC;         // then Ctrl-C to the program, half a second later
    int status;
    std::string said;
    double mostSeconds;  // from the encoder's signal to the program's end
  } rows[] = {
      {"encoder killed", SIGKILL, false, 1,
       "kalvane: capture failed: ffmpeg ended while taking frames; what was captured (", 10},
      {"encoder hung", SIGSTOP, false, 1,
       "kalvane: capture failed: ffmpeg stopped taking frames for 8 s; what was captured (", 10},
      {"encoder hung, then Ctrl-C", SIGSTOP, true, 130,
       "kalvane: capture failed: ffmpeg had stopped taking frames; what was captured (", 4},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.fault);
    std::string scratch = makeScratch("encoder");
    ASSERT_FALSE(scratch.empty());
    ASSERT_EQ(mkdir((scratch + "/tmp").c_str(), 0755), 0);
    FaultCall call;
    call.args = with(small, {"--capture", "show.mp4", "--duration", "60"});
    call.env = {{"TMPDIR", scratch + "/tmp"}};
    call.timeoutSeconds = 90;
    std::chrono::steady_clock::time_point signalled;
    call.during = whenGrown(scratch + "/show.mp4.video.partial", 100000, [&](pid_t pid) {
      kill(childOf(pid), row.encoderSignal);
      signalled = std::chrono::steady_clock::now();
      if (!row.ctrlC) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      kill(pid, SIGINT);
    });
    FaultRun run = runFault(scratch, call);
    double afterSignal = std::chrono::duration<double>(std::chrono::steady_clock::now() - signalled).count();
    EXPECT_EQ(run.status, row.status) << run.err;
    EXPECT_LT(afterSignal, row.mostSeconds) << run.err;
    EXPECT_TRUE(has(run.err, row.said)) << run.err;
    EXPECT_TRUE(has(run.err, "is in show.incomplete.mp4\n")) << run.err;
    EXPECT_FALSE(has(run.err, "100%")) << run.err;
    EXPECT_EQ(outside(scratch), (std::vector<std::string>{"show.incomplete.mp4", "tmp/"}))
        << "only the kept video; no encoder log";
    EXPECT_GT(videoFrames(scratch + "/show.incomplete.mp4"), 0);
    removeScratch(scratch);
  }
}

TEST(CaptureFaults, FramesOnAFullDiskKeepTheirAudio) {
  std::string scratch = makeScratch("fulldisk");
  ASSERT_FALSE(scratch.empty());
  std::string disk = scratch + "/disk";
  ASSERT_EQ(mkdir(disk.c_str(), 0755), 0);
  if (mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=2m") != 0) {
    removeScratch(scratch);
    GTEST_SKIP() << "cannot mount a small tmpfs here";
  }
  FaultCall call;
  call.args = {"--frames", "disk/frames", "--size", "320x240", "--fps", "10", "--duration", "60"};
  FaultRun run = runFault(scratch, call);
  std::vector<std::string> left = filesUnder(disk + "/frames");
  size_t frames = framesIn(disk + "/frames");
  long long audio = wavSampleFrames(disk + "/frames/audio.wav");
  umount2(disk.c_str(), MNT_DETACH);
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_TRUE(has(run.err, "No space left on device; what was captured (")) << run.err;
  EXPECT_TRUE(has(run.err, std::to_string(frames) + " frames) is in disk/frames/ (frame_*.png, audio.wav)\n"))
      << run.err;
  ASSERT_GT(frames, 0u);
  EXPECT_EQ(left.size(), frames + 1) << "the frames and audio.wav, nothing half-written";
  // The audio of exactly the frames kept: 4410 sample frames each at 10 fps.
  EXPECT_EQ(audio, (long long)frames * 4410);
  removeScratch(scratch);
}

TEST(CaptureFaults, RunsLeaveOnlyWhatTheyReport) {
  // Each row prepares the scratch folder, runs (with another run of the
  // program at the same time, when given), and lists what must be there
  // afterwards (data/ aside).
  struct Row {
    const char* fault;
    std::function<void(const std::string& scratch)> before;
    std::vector<std::string> args;
    bool ctrlCTwice;
    int status;
    std::string said;
    std::function<void(const std::string& scratch, const FaultRun&)> check;
    std::vector<std::pair<std::string, std::string>> env = {};
    std::vector<std::string> alongside = {};  // arguments of a run started with this one
  } rows[] = {
      {"frames of another size in the folder",
       [](const std::string& s) {
         FaultCall first;
         first.args = {"--frames", "out", "--size", "160x120", "--fps", "10", "--duration", "0.5"};
         ASSERT_EQ(runFault(s, first).status, 0);
       },
       {"--frames", "out", "--size", "320x240", "--fps", "10", "--duration", "0.5"}, false, 2,
       "kalvane: out holds frames of another run (160x120 at 10 fps; this one is 320x240 at 10 fps): give another "
       "folder, or --overwrite to replace them\n",
       [](const std::string& s, const FaultRun& run) {
         EXPECT_LT(run.seconds, 3) << "refused before rendering";
         EXPECT_EQ(framesIn(s + "/out"), 5u);
       }},
      {"pieces of one run gathered in one folder, one after the other",
       [](const std::string& s) {
         FaultCall first;
         first.args = {"--frames", "out", "--size", "160x120", "--fps", "10", "--start-at", "1", "--duration", "0.5"};
         ASSERT_EQ(runFault(s, first).status, 0);
       },
       {"--frames", "out", "--size", "160x120", "--fps", "10", "--start-at", "2", "--duration", "0.5"}, false, 0,
       "kalvane: wrote out/ (frame_*.png, audio_000020-000024.wav): 0:00.5 of show from 0:02.0 (frame 20), 5 frames",
       [](const std::string& s, const FaultRun&) {
         // Each piece's sound, named by its frames, of exactly those frames.
         EXPECT_EQ(namesWith(s + "/out", "audio"),
                   (std::vector<std::string>{"audio_000010-000014.wav", "audio_000020-000024.wav"}));
         EXPECT_EQ(wavSampleFrames(s + "/out/audio_000010-000014.wav"), 5 * 4410);
         EXPECT_EQ(wavSampleFrames(s + "/out/audio_000020-000024.wav"), 5 * 4410);
         EXPECT_EQ(framesIn(s + "/out"), 10u);
       }},
      {"pieces of one run in one folder at the same time", nullptr,
       {"--frames", "out", "--size", "160x120", "--fps", "10", "--start-at", "1.5", "--duration", "1"}, false, 0,
       "kalvane: wrote out/ (frame_*.png, audio_000015-000024.wav): 0:01.0 of show from 0:01.5 (frame 15), 10 frames",
       [](const std::string& s, const FaultRun&) {
         EXPECT_EQ(framesIn(s + "/out"), 15u);
         EXPECT_EQ(wavSampleFrames(s + "/out/audio_000010-000019.wav"), 10 * 4410);
         EXPECT_EQ(wavSampleFrames(s + "/out/audio_000015-000024.wav"), 10 * 4410);
       },
       {}, {"--frames", "out", "--size", "160x120", "--fps", "10", "--start-at", "1", "--duration", "1"}},
      {"--overwrite replaces another run's frames",
       [](const std::string& s) {
         FaultCall first;
         first.args = {"--frames", "out", "--size", "160x120", "--fps", "20", "--duration", "1"};
         ASSERT_EQ(runFault(s, first).status, 0);
       },
       {"--frames", "out", "--size", "160x120", "--fps", "10", "--duration", "0.5", "--overwrite"}, false, 0,
       "kalvane: wrote out/ (frame_*.png, audio.wav): 0:00.5 of show, 5 frames",
       [](const std::string& s, const FaultRun&) { EXPECT_EQ(framesIn(s + "/out"), 5u) << "none of the 20 fps run's"; }},
      {"second Ctrl-C while capturing", nullptr, with(small, {"--capture", "show.mp4", "--duration", "60"}), true,
       130, "kalvane: stopped at once; nothing was kept\n",
       [](const std::string& s, const FaultRun&) {
         EXPECT_EQ(filesUnder(s + "/tmp"), std::vector<std::string>{}) << "the encoder's log goes too";
       }},
      {"module missing, frames", [](const std::string& s) { ASSERT_EQ(unlink((s + "/data/tunepak.xm").c_str()), 0); },
       {"--frames", "out", "--size", "160x120", "--fps", "10", "--duration", "3"}, false, 1,
       "kalvane: capture failed: the show could not start; nothing was kept\n",
       [](const std::string& s, const FaultRun&) { EXPECT_FALSE(fileSize(s + "/out") >= 0) << "no folder left"; }},
      {"start past the end, frames", nullptr,
       {"--frames", "out", "--size", "160x120", "--fps", "10", "--start-at", "400"}, false, 2,
       "kalvane: the start 6:40.00 is past the end of the show",
       [](const std::string& s, const FaultRun&) { EXPECT_FALSE(fileSize(s + "/out") >= 0) << "no folder left"; }},
      // A read-back the GL fails ends the capture at that frame: the frames
      // before it stay with their sound, and none after it (their reads
      // were already queued with pixel buffers).
      {"a read-back that fails, read at once (--gles; so also the page, and desktops without pixel buffers)",
       nullptr, {"--gles", "--frames", "out", "--size", "160x120", "--fps", "10", "--duration", "3"}, false, 1,
       "kalvane: capture failed: cannot read frame 4 back: the GL could not read it (GL_OUT_OF_MEMORY); what was "
       "captured (0:00.4, 4 frames) is in out/ (frame_*.png, audio.wav)\n",
       [](const std::string& s, const FaultRun& run) {
         EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << "one line: " << run.err;
         EXPECT_EQ(filesUnder(s + "/out"), (std::vector<std::string>{"audio.wav", "frame_000000.png", "frame_000001.png",
                                                                      "frame_000002.png", "frame_000003.png"}));
         EXPECT_EQ(wavSampleFrames(s + "/out/audio.wav"), 4 * 4410);
       },
       {{"SDL_VIDEO_EGL_DRIVER", KALVANE_FAULTY_EGL}, {"FAULTY_GL_GOOD_READS", "4"}, {"FAULTY_GL_ERROR", "0x0505"}}},
      {"the GL context lost, reads queued in pixel buffers (desktop GL)", nullptr,
       with(small, {"--capture", "show.mp4", "--duration", "3"}), false, 1,
       "kalvane: capture failed: cannot read frame 4 back: the GL lost its context; what was captured (0:00.1, 4 "
       "frames) is in show.incomplete.mp4\n",
       [](const std::string& s, const FaultRun& run) {
         EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << "one line: " << run.err;
         EXPECT_EQ(videoFrames(s + "/show.incomplete.mp4"), 4);
       },
       {{"LD_LIBRARY_PATH", KALVANE_FAULTY_GL_DIR}, {"FAULTY_GL_GOOD_READS", "4"}, {"FAULTY_GL_ERROR", "0x0507"}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.fault);
    std::string scratch = makeScratch("leftovers");
    ASSERT_FALSE(scratch.empty());
    ASSERT_EQ(mkdir((scratch + "/tmp").c_str(), 0755), 0);
    if (row.before) row.before(scratch);
    FaultCall call;
    call.program = programIn(scratch);
    call.args = row.args;
    call.env = with(row.env, {{"TMPDIR", scratch + "/tmp"}});
    FaultCall second = call;
    FaultRun other;
    if (!row.alongside.empty()) {
      second.args = row.alongside;
      call.during = [&](pid_t) { other = runFault(scratch, second); };
    }
    if (row.ctrlCTwice) {
      // Ctrl-C twice, the second while the first still winds the capture up.
      call.during = whenGrown(scratch + "/show.mp4.video.partial", 50000, [](pid_t pid) {
        kill(pid, SIGINT);
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        kill(pid, SIGINT);
      });
    }
    FaultRun run = runFault(scratch, call);
    EXPECT_EQ(run.status, row.status) << run.err;
    EXPECT_TRUE(has(run.err, row.said)) << run.err;
    if (!row.alongside.empty()) EXPECT_EQ(other.status, 0) << other.err;
    EXPECT_EQ(namesWith(scratch, ".partial"), std::vector<std::string>{});
    EXPECT_EQ(namesWith(scratch, "show.mp4"), std::vector<std::string>{}) << "no video was made";
    row.check(scratch, run);
    removeScratch(scratch);
  }
}

TEST(CaptureFaults, SignalsEndEveryModeWithTheirStatus) {
  // 130 after SIGINT, 143 after SIGTERM, in live play (on a private X
  // server) and in captures.
  std::string scratch = makeScratch("signals");
  ASSERT_FALSE(scratch.empty());
  std::string xlog = scratch + "/../" + scratch.substr(scratch.rfind('/') + 1) + ".xvfb";
  pid_t xvfb = startChild({"Xvfb", "-displayfd", "1", "-screen", "0", "800x600x24", "-nolisten", "tcp"}, xlog);
  // Xvfb writes the number of the display it took on a line of its own.
  std::string display;
  bool xUp = waitFor([&] {
    std::istringstream lines(readText(xlog));
    for (std::string line; std::getline(lines, line);)
      if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos) display = line;
    return !display.empty();
  }, 20);
  struct Row {
    const char* mode;
    std::vector<std::string> args;
    int signal;
    int status;
    std::string said;  // "" when nothing is to be said
  } rows[] = {
      {"live play, SIGINT", {"--window", "--nosound"}, SIGINT, 130, ""},
      {"live play, SIGTERM", {"--window", "--nosound", "--start-at", "30"}, SIGTERM, 143, ""},
      {"capture, SIGTERM", with(small, {"--capture", "show.mp4", "--duration", "60"}), SIGTERM, 143,
       "kalvane: stopped at "},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.mode);
    bool live = row.args[0] == "--window";
    if (live && !xUp) {
      ADD_FAILURE() << "Xvfb did not start";
      continue;
    }
    FaultCall call;
    call.args = row.args;
    call.env = {{"DISPLAY", ":" + display}};
    call.timeoutSeconds = 60;
    int sig = row.signal;
    call.during = [&](pid_t pid) {
      if (live) std::this_thread::sleep_for(std::chrono::seconds(3));
      else waitFor([&] { return fileSize(scratch + "/show.mp4.video.partial") > 20000; }, 30);
      kill(pid, sig);
    };
    FaultRun run = runFault(scratch, call);
    EXPECT_EQ(run.status, row.status) << run.err;
    EXPECT_LT(run.seconds, 20) << run.err;
    if (!row.said.empty()) EXPECT_TRUE(has(run.err, row.said)) << run.err;
  }
  stopChild(xvfb);
  unlink(xlog.c_str());
  removeScratch(scratch);
}

TEST(CaptureFaults, SyncLogWriteErrorsAndTheClosingFigure) {
  std::string scratch = makeScratch("closing");
  ASSERT_FALSE(scratch.empty());
  // A sync log on a full device: the capture is written, the log's failure
  // is reported, status 1.
  FaultCall full;
  full.args = {"--capture", "show.mp4", "--size", "160x120", "--fps", "10", "--duration", "2", "--sync-log",
               "/dev/full"};
  FaultRun run = runFault(scratch, full);
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_TRUE(has(run.err, "kalvane: cannot write the sync log '/dev/full': No space left on device\n")) << run.err;

  // A piece from a later start: the closing line gives the piece's own speed
  // and the catch-up's time apart, and the two add up to the whole run.
  FaultCall piece;
  piece.args = {"--capture", "piece.mp4", "--size", "160x120", "--fps", "10", "--start-at", "40", "--duration", "2"};
  run = runFault(scratch, piece);
  EXPECT_EQ(run.status, 0) << run.err;
  size_t at = run.err.find("20 frames of 160x120 at 10 fps, in ");
  ASSERT_NE(at, std::string::npos) << run.err;
  int spanMin = 0, catchMin = 0;
  double span = 0, speed = 0, catchUp = 0;
  ASSERT_EQ(sscanf(run.err.c_str() + at, "20 frames of 160x120 at 10 fps, in %d:%lf (%lfx real time), after %d:%lf "
                                         "catching up to the start",
                   &spanMin, &span, &speed, &catchMin, &catchUp),
            5)
      << run.err;
  span += 60 * spanMin;
  catchUp += 60 * catchMin;
  EXPECT_GT(catchUp, 0.1);
  // The speed is that of the 2 s captured over the span's own time (both
  // rounded as printed), and span and catch-up together fit the run.
  EXPECT_NEAR(speed * span, 2.0, 0.05 * speed + 0.01 * span + 0.01) << run.err;
  EXPECT_LE(span + catchUp, run.seconds + 0.2) << run.err;
  EXPECT_GT(span + catchUp, run.seconds - 1.5) << run.err;
  removeScratch(scratch);
}

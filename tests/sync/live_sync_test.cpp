// The live show against what a listener hears. A private sound server with a
// null sink and a private X server are started for this test alone; the show
// plays in a window for about fifteen seconds while the test records the
// sink's monitor. The recording is matched against the module rendered
// offline, which gives the moment each row start was heard; the show's sync
// log gives the position it read in every frame and when. Both sides use the
// machine's monotonic clock.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <libopenmpt/libopenmpt.h>
#include <poll.h>
#include <pulse/pulseaudio.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

const int sampleRate = 44100;
const int showSeconds = 15;

double wallMicros() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return double(now.tv_sec) * 1e6 + double(now.tv_nsec) / 1e3;
}

bool onPath(const char* program) {
  const char* path = getenv("PATH");
  std::stringstream dirs(path ? path : "/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':'))
    if (access((dir + "/" + program).c_str(), X_OK) == 0) return true;
  return false;
}

// ------------------------------------------------------------ child processes

// Starts a program with extra environment entries, its output into logPath.
// keepFd stays open in the child (Xvfb's -displayfd).
pid_t spawn(const std::vector<std::string>& args, const std::vector<std::string>& env, const std::string& logPath,
            const std::string& workDir = "", int keepFd = -1) {
  std::vector<std::string> environment;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    std::string key = entry.substr(0, entry.find('='));
    bool replaced = false;
    for (const auto& mine : env)
      if (mine.compare(0, key.size() + 1, key + "=") == 0) replaced = true;
    if (!replaced) environment.push_back(entry);
  }
  environment.insert(environment.end(), env.begin(), env.end());
  std::vector<char*> argv, envp;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  for (const auto& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
    int log = open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int null = open("/dev/null", O_RDONLY);
    if (null >= 0) dup2(null, 0);
    if (log >= 0) {
      dup2(log, 1);
      dup2(log, 2);
    }
    for (int fd = 3; fd < 1024; ++fd)
      if (fd != keepFd) close(fd);
    if (!workDir.empty() && chdir(workDir.c_str()) != 0) _exit(126);
    execvpe(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  return pid;
}

// Waits up to waitMs for the child to end; true with its status when it did.
bool waitChild(pid_t pid, int waitMs, int* status) {
  for (int waited = 0; waited <= waitMs; waited += 20) {
    pid_t done = waitpid(pid, status, WNOHANG);
    if (done == pid) return true;
    if (done < 0) return false;
    usleep(20000);
  }
  return false;
}

// Asks the child to end, and ends it when it does not within waitMs.
void stopChild(pid_t pid, int waitMs) {
  if (pid <= 0) return;
  int status = 0;
  kill(pid, SIGTERM);
  if (waitChild(pid, waitMs, &status)) return;
  kill(pid, SIGKILL);
  waitChild(pid, 5000, &status);
}

std::string readText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// -------------------------------------------------------------- the recorder

// Records a source through the server's asynchronous interface. Each read
// notes where the next frame to read stands and when the server says it was
// played, which dates every recorded frame on the monotonic clock.
struct Recorder {
  pa_threaded_mainloop* loop = nullptr;
  pa_context* context = nullptr;
  pa_stream* stream = nullptr;
  std::vector<int16_t> frames;  // interleaved stereo
  std::vector<std::pair<double, double>> stamps;  // (frame index, wall us when played)
};

void contextChanged(pa_context*, void* user) {
  pa_threaded_mainloop_signal(static_cast<Recorder*>(user)->loop, 0);
}

void streamChanged(pa_stream*, void* user) { pa_threaded_mainloop_signal(static_cast<Recorder*>(user)->loop, 0); }

void streamReadable(pa_stream* stream, size_t, void* user) {
  Recorder* rec = static_cast<Recorder*>(user);
  for (int n = 0; n < 64 && pa_stream_readable_size(stream) > 0; ++n) {
    const void* data = nullptr;
    size_t bytes = 0;
    if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0) break;
    const int16_t* samples = static_cast<const int16_t*>(data);
    if (samples) rec->frames.insert(rec->frames.end(), samples, samples + bytes / 2);
    else rec->frames.insert(rec->frames.end(), bytes / 2, 0);  // a hole: silence
    pa_stream_drop(stream);
  }
  pa_usec_t latency = 0;
  int negative = 0;
  if (pa_stream_get_latency(stream, &latency, &negative) == 0) {
    double now = wallMicros();
    double played = negative ? now + double(latency) : now - double(latency);
    rec->stamps.push_back({double(rec->frames.size() / 2), played});
  }
}

bool startRecorder(Recorder* rec, const std::string& server, const char* source, std::string* error) {
  rec->loop = pa_threaded_mainloop_new();
  rec->context = pa_context_new(pa_threaded_mainloop_get_api(rec->loop), "kalvane sync test");
  pa_context_set_state_callback(rec->context, contextChanged, rec);
  if (pa_context_connect(rec->context, server.c_str(), PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
    *error = "cannot connect to the sound server";
    return false;
  }
  pa_threaded_mainloop_lock(rec->loop);
  pa_threaded_mainloop_start(rec->loop);
  double until = wallMicros() + 10e6;
  while (pa_context_get_state(rec->context) != PA_CONTEXT_READY && wallMicros() < until) {
    if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(rec->context))) break;
    pa_threaded_mainloop_wait(rec->loop);
  }
  bool ok = pa_context_get_state(rec->context) == PA_CONTEXT_READY;
  if (ok) {
    pa_sample_spec format = {PA_SAMPLE_S16LE, uint32_t(sampleRate), 2};
    rec->stream = pa_stream_new(rec->context, "monitor", &format, nullptr);
    pa_stream_set_state_callback(rec->stream, streamChanged, rec);
    pa_stream_set_read_callback(rec->stream, streamReadable, rec);
    pa_buffer_attr attr;
    memset(&attr, 0xFF, sizeof attr);
    attr.fragsize = uint32_t(pa_usec_to_bytes(10000, &format));
    ok = pa_stream_connect_record(rec->stream, source, &attr,
                                  pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY | PA_STREAM_INTERPOLATE_TIMING |
                                                    PA_STREAM_AUTO_TIMING_UPDATE)) == 0;
    while (ok && pa_stream_get_state(rec->stream) != PA_STREAM_READY && wallMicros() < until) {
      if (!PA_STREAM_IS_GOOD(pa_stream_get_state(rec->stream))) break;
      pa_threaded_mainloop_wait(rec->loop);
    }
    ok = ok && pa_stream_get_state(rec->stream) == PA_STREAM_READY;
  }
  pa_threaded_mainloop_unlock(rec->loop);
  if (!ok) *error = std::string("cannot record the sink's monitor: ") + pa_strerror(pa_context_errno(rec->context));
  return ok;
}

void stopRecorder(Recorder* rec) {
  if (!rec->loop) return;
  pa_threaded_mainloop_lock(rec->loop);
  if (rec->stream) {
    pa_stream_disconnect(rec->stream);
    pa_stream_unref(rec->stream);
    rec->stream = nullptr;
  }
  pa_context_disconnect(rec->context);
  pa_context_unref(rec->context);
  rec->context = nullptr;
  pa_threaded_mainloop_unlock(rec->loop);
  pa_threaded_mainloop_stop(rec->loop);
  pa_threaded_mainloop_free(rec->loop);
  rec->loop = nullptr;
}

// ---------------------------------------------------------------- analysis

// The module rendered offline: mono samples and the first frame of every
// position (order | row << 16) it reaches, as the module reports it between
// slices of a few frames.
struct Reference {
  std::vector<float> mono;
  std::map<uint32_t, int64_t> rowStart;
};

Reference renderReference(const std::string& path, int seconds) {
  Reference ref;
  std::ifstream in(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  openmpt_module* mod = openmpt_module_create_from_memory2(bytes.data(), bytes.size(), nullptr, nullptr, nullptr,
                                                           nullptr, nullptr, nullptr, nullptr);
  if (!mod) return ref;
  openmpt_module_set_repeat_count(mod, 0);
  const int slice = 8;
  int16_t buffer[slice * 2];
  for (int64_t frame = 0; frame < int64_t(seconds) * sampleRate; frame += slice) {
    uint32_t position = uint32_t(openmpt_module_get_current_order(mod) & 0xFFFF) |
                        uint32_t(openmpt_module_get_current_row(mod) & 0xFFFF) << 16;
    if (frame > 0 && !ref.rowStart.count(position)) ref.rowStart[position] = frame;
    size_t got = openmpt_module_read_interleaved_stereo(mod, sampleRate, slice, buffer);
    for (size_t i = 0; i < got; ++i) ref.mono.push_back(float(buffer[2 * i]) + float(buffer[2 * i + 1]));
    if (got < size_t(slice)) break;
  }
  ref.rowStart[0] = 0;
  openmpt_module_destroy(mod);
  return ref;
}

// Normalised correlation of the reference window at refAt with the
// recording at refAt + lag; -2 when either window is silent or outside.
double correlation(const std::vector<float>& ref, const std::vector<float>& rec, int64_t refAt, int64_t lag, int width) {
  int64_t recAt = refAt + lag;
  if (refAt < 0 || recAt < 0 || refAt + width > int64_t(ref.size()) || recAt + width > int64_t(rec.size())) return -2;
  double cross = 0, a = 0, b = 0;
  for (int i = 0; i < width; ++i) {
    double x = ref[size_t(refAt + i)], y = rec[size_t(recAt + i)];
    cross += x * y;
    a += x * x;
    b += y * y;
  }
  if (a < 1e3 * width || b < 1e3 * width) return -2;
  return cross / std::sqrt(a * b);
}

// The lag (recording frame minus reference frame) at refAt, starting from
// the lag found before it. Sound reaches the sink late when the output ran
// dry (the server plays silence meanwhile) but never early, so the lag only
// grows: a small search around the last lag first, then the first lag ahead
// of it that matches, which also passes over repeats in the music.
bool findLag(const std::vector<float>& ref, const std::vector<float>& rec, int64_t refAt, int64_t last,
             int64_t* lag) {
  const int width = 1024;
  const double match = 0.95;
  double energy = 0;
  for (int64_t i = refAt - width / 2; i >= 0 && i < refAt + width / 2 && i < int64_t(ref.size()); ++i)
    energy += double(ref[size_t(i)]) * ref[size_t(i)];
  if (energy < 1e3 * width) return false;  // a quiet stretch: nothing to match
  double best = -2;
  for (int64_t l = last - 100; l <= last + 100; ++l) {
    double c = correlation(ref, rec, refAt - width / 2, l, width);
    if (c > best) {
      best = c;
      *lag = l;
    }
  }
  if (best > match) return true;
  for (int64_t l = last + 100; l <= last + 3 * sampleRate; ++l) {
    double c = correlation(ref, rec, refAt - width / 2, l, width);
    if (c == -2 && refAt - width / 2 + l + width > int64_t(rec.size())) return false;
    if (c > match) {
      // The peak of this match.
      while (correlation(ref, rec, refAt - width / 2, l + 1, width) > c) c = correlation(ref, rec, refAt - width / 2, ++l, width);
      *lag = l;
      return true;
    }
  }
  return false;
}

struct LogEntry {
  double wall;        // monotonic microseconds of the frame handed to the screen (of the read, where not logged)
  uint32_t position;  // order | row << 16
  double read;        // monotonic microseconds of the read
};

// The show's sync log; driver gets the audio driver its header names.
std::vector<LogEntry> readSyncLog(const std::string& path, std::string* driver) {
  std::ifstream in(path);
  std::string line;
  std::vector<LogEntry> log;
  while (std::getline(in, line)) {
    if (line.compare(0, 1, "#") == 0) {
      size_t at = line.find("audio driver ");
      if (at != std::string::npos) *driver = line.substr(at + 13, line.find(',', at) - at - 13);
      continue;
    }
    unsigned ms = 0, order = 0, row = 0;
    unsigned long long wall = 0, shown = 0;
    double latency = 0, lead = 0;
    // The picture's moment: when the frame reached the screen, where the
    // show logs it; the read itself otherwise.
    int fields = sscanf(line.c_str(), "%u %llu %u %u %lf %lf %llu", &ms, &wall, &order, &row, &latency, &lead, &shown);
    if (fields >= 4) log.push_back({double(fields == 7 && shown ? shown : wall), order | row << 16, double(wall)});
  }
  return log;
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

// When each recorded frame was played, from the server's reports: the
// median of those within a quarter of a second of it (the sink may stall
// once in a while, which moves every later frame; a report far away says
// nothing of that). -1 where the reports around it disagree by more than a
// millisecond: a stall lies among them.
struct PlayClock {
  std::vector<double> frames, origins;
  std::vector<double> spreads;  // of the reports around each frame asked for
  explicit PlayClock(const Recorder& rec) {
    for (const auto& stamp : rec.stamps) {
      frames.push_back(stamp.first);
      origins.push_back(stamp.second - stamp.first * 1e6 / sampleRate);
    }
  }
  double playedAt(double frame) {
    std::vector<double> near;
    size_t from = size_t(std::lower_bound(frames.begin(), frames.end(), frame - sampleRate / 4) - frames.begin());
    for (size_t i = from; i < frames.size() && frames[i] <= frame + sampleRate / 4; ++i) near.push_back(origins[i]);
    if (near.size() < 5) return -1.0;
    double spread = percentile(near, 0.9) - percentile(near, 0.1);
    if (spread > 1000) return -1.0;
    spreads.push_back(spread);
    return median(near) + frame * 1e6 / sampleRate;
  }
};

// The picture against the sound, over every change of position the show
// read. A change read in frame i happened, for the show, between the reads
// of frames i-1 and i; the sound of the new row was heard at one moment.
struct Offsets {
  std::vector<double> middle;    // midpoint of the two frames' moments minus the heard moment (us)
  std::vector<double> middleRead;  // the same by the moments of the reads
  std::vector<double> gap;       // time between the two reads (us)
  std::vector<double> outside;   // how far the heard moment lies outside the two reads (us)
  std::vector<double> framesOff; // frames read on the wrong side of the heard moment (+ late, - early)
  std::vector<double> lags;      // recording frame minus module frame
  std::vector<int64_t> rowAt;    // the row start's frame in the module
  std::vector<double> heard;     // when the row start was heard (us)
  std::vector<bool> soundJumped; // the sound had a gap since the row before
  int unsettled = 0;
  double startCutMs = 0;         // the music's opening not heard (the first row's lag short of the onset's)
};

Offsets measureOffsets(const std::vector<LogEntry>& log, const Reference& ref, const std::vector<float>& recorded,
                       PlayClock* clock) {
  Offsets o;
  // The first seconds are left out: the server lowers its latency when the
  // show's stream connects and rewinds what the sink had already played, so
  // its reports of the monitor's timing are off by up to half a second until
  // it has settled.
  const int64_t settleFrames = 2 * sampleRate;
  // A first lag from the onset of sound in both, then followed row by row.
  auto onset = [](const std::vector<float>& v) {
    for (size_t i = 0; i < v.size(); ++i)
      if (std::fabs(v[i]) > 64) return int64_t(i);
    return int64_t(-1);
  };
  int64_t lag = onset(recorded) - onset(ref.mono);
  // The onset may lie in the music rather than at its start (the page's
  // first block cut short): where the first row does not match right there,
  // it is looked for a second either side, best match taken.
  bool first = true;
  for (size_t i = 1; i < log.size(); ++i) {
    if (log[i].position == log[i - 1].position) continue;
    auto start = ref.rowStart.find(log[i].position);
    if (start == ref.rowStart.end() || start->second < settleFrames) continue;
    int64_t found = 0;
    if (first) {
      const int width = 1024;
      double best = 0.95;
      for (int64_t l = lag - 100; l <= lag + 100; ++l) {
        double c = correlation(ref.mono, recorded, start->second - width / 2, l, width);
        if (c > best) {
          best = c;
          found = l;
        }
      }
      const bool wide = best <= 0.95;
      for (int64_t l = lag - sampleRate; wide && l <= lag + sampleRate; ++l) {
        double c = correlation(ref.mono, recorded, start->second - width / 2, l, width);
        if (c > best) {
          best = c;
          found = l;
        }
      }
      if (best <= 0.95) continue;
      first = false;
      o.startCutMs = double(lag - found) * 1e3 / sampleRate;
      lag = found;
    } else if (!findLag(ref.mono, recorded, start->second, lag, &found)) {
      continue;  // a quiet row: nothing to match
    }
    bool jumped = std::llabs(found - lag) > sampleRate / 1000;
    lag = found;
    double heard = clock->playedAt(double(start->second + lag));
    if (heard < 0) {
      ++o.unsettled;
      continue;
    }
    o.lags.push_back(double(lag));
    o.rowAt.push_back(start->second);
    o.heard.push_back(heard);
    o.soundJumped.push_back(jumped);
    o.middle.push_back(0.5 * (log[i - 1].wall + log[i].wall) - heard);
    o.middleRead.push_back(0.5 * (log[i - 1].read + log[i].read) - heard);
    o.gap.push_back(log[i].wall - log[i - 1].wall);
    o.outside.push_back(std::max({0.0, log[i - 1].wall - heard, heard - log[i].wall}));
    int late = 0, early = 0;
    for (size_t j = 0; j < log.size(); ++j) {
      if (j < i && log[j].wall >= heard) ++late;
      if (j >= i && log[j].wall < heard) ++early;
    }
    o.framesOff.push_back(double(late - early));
  }
  return o;
}

// Damage to the sound heard: stretches of 10 ms where the recording is not
// the module, at the lag of the row start before them nor of the one after
// (silence, a block played twice, a jump). Counted from the first row start
// matched to the last; consecutive damaged stretches are one gap.
struct Damage {
  int gaps = 0;
  double ms = 0;        // in all
  double checkedMs = 0; // of sound with enough in it to tell
  std::vector<double> startsAt;  // each gap's first frame in the recording
};

Damage soundDamage(const std::vector<float>& ref, const std::vector<float>& rec, const Offsets& o) {
  Damage d;
  const int width = sampleRate / 100;
  bool inGap = false;
  // The module's window against the recording's at a lag: a quiet module
  // says nothing (-2); a silent recording where the module is not, is damage.
  auto alike = [&](int64_t at, int64_t lag) {
    if (at < 0 || at + lag < 0 || at + width > int64_t(ref.size()) || at + lag + width > int64_t(rec.size())) return -2.0;
    double cross = 0, a = 0, b = 0;
    for (int k = 0; k < width; ++k) {
      double x = ref[size_t(at + k)], y = rec[size_t(at + lag + k)];
      cross += x * y;
      a += x * x;
      b += y * y;
    }
    if (a < 1e4 * width) return -2.0;
    return b > 0 ? cross / std::sqrt(a * b) : 0.0;
  };
  for (size_t i = 0; i + 1 < o.rowAt.size(); ++i) {
    for (int64_t at = o.rowAt[i]; at + width <= o.rowAt[i + 1]; at += width) {
      double before = alike(at, int64_t(o.lags[i])), after = alike(at, int64_t(o.lags[i + 1]));
      if (before == -2 && after == -2) continue;  // quiet: nothing to tell
      d.checkedMs += 10;
      bool damaged = before < 0.9 && after < 0.9;
      if (damaged) d.ms += 10;
      if (damaged && !inGap) {
        ++d.gaps;
        d.startsAt.push_back(double(at + int64_t(o.lags[i])));
      }
      inGap = damaged;
    }
  }
  return d;
}

// ------------------------------------------------------------------- the test

// One build played live: how it is started, and what happens on the way.
struct Build {
  const char* name;
  // The program and its arguments before the show's own (empty: skipped,
  // with why).
  std::vector<std::string> program;
  std::string missing;
  std::vector<std::string> env;
  // The sound driver its sync log must name (empty: any).
  std::string driver;
  // Run once before the show (bounded), in the same environment.
  std::vector<std::string> prepare;
  // Measured and reported only: what it counts is an estimate the system
  // does not confirm (ALSA's delay is not told through SDL; through its
  // PulseAudio plugin it is longer than on a card; WASAPI's neither).
  bool reportOnly = false;
  // Its sync log's moments are on the raw monotonic clock (Wine's
  // performance counter), set beside the test's by the clocks' difference.
  bool rawClock = false;
  // A stall: the whole program (sound included) stopped this long, this far
  // into the show; the sound has a gap, and the picture must follow what is
  // heard afterwards.
  int stallAtMs = 0;
  int stallMs = 0;
  int seconds = showSeconds;
  // The page: program is its driver (tests/sync/page_sync.js), which serves
  // the web build, plays it in Chromium, stalls the page's own thread when
  // asked (stallAtMs after the show's start: the driver's to time) and
  // writes the page's sync log on the monotonic clock.
  bool page = false;
  // The window minimised (by a small window manager in the X server) from
  // stallAtMs for stallMs, then shown again: in step afterwards, as after a
  // stall.
  bool minimise = false;
  // Rows held to the desktop's goal, none more than a frame after its sound
  // (see the end of playAndMeasure); the page's goal is on the mean, its
  // rows are listed.
  bool rowsHeld = true;
};

std::vector<Build> builds() {
  std::vector<Build> table;
  const std::vector<std::string> linuxEnv = {"SDL_AUDIODRIVER=pulseaudio"};
  table.push_back({"linux", {KALVANE_BINARY}, "", linuxEnv, "pulseaudio"});
  // ALSA, through its PulseAudio plugin to the same server.
  Build alsa{"linux through ALSA", {KALVANE_BINARY}, "", {"SDL_AUDIODRIVER=alsa", "AUDIODEV=pulse"}, "alsa"};
  if (access("/usr/lib/x86_64-linux-gnu/alsa-lib/libasound_module_pcm_pulse.so", R_OK) != 0) {
    alsa.program.clear();
    alsa.missing = "needs ALSA's PulseAudio plugin (libasound2-plugins)";
  }
  alsa.reportOnly = true;
  table.push_back(alsa);
  Build stalled{"linux, stopped 300 ms mid-show", {KALVANE_BINARY}, "", linuxEnv, "pulseaudio"};
  stalled.stallAtMs = 8000;
  stalled.stallMs = 300;
  table.push_back(stalled);
  Build minimised{"linux, minimised 4 s mid-show", {KALVANE_BINARY}, "", linuxEnv, "pulseaudio"};
  if (!onPath("twm") || !onPath("xdotool")) minimised.missing = "needs twm and xdotool";
  else minimised.program = {KALVANE_BINARY};
  minimised.minimise = true;
  minimised.stallAtMs = 6000;
  minimised.stallMs = 4000;
  table.push_back(minimised);
  Build windows{"windows under wine", {}, "", {"WINEDEBUG=-all", "WINEDLLOVERRIDES=mscoree=;mshtml="}};
  std::string exe = std::string(KALVANE_WIN_BUILD) + "/kalvane.exe";
  if (!onPath("wine")) windows.missing = "needs wine";
  else if (access(exe.c_str(), R_OK) != 0) windows.missing = exe + " is missing (bash scripts/kalvane.sh win)";
  else windows.program = {"wine", exe};
  windows.rawClock = true;
  // WASAPI's stream latency is not told through SDL: what it counts is an
  // estimate, and under Wine it moves from run to run (its means here lay
  // between +3 and +13 ms), with frames of about 9 ms (no refresh to wait
  // for under Xvfb).
  windows.reportOnly = true;
  // A fresh prefix is made first: that takes a while.
  windows.prepare = {"wineboot", "-i"};
  table.push_back(windows);
  // The page, started by a click (no autoplay flags), its sound through the
  // same private server. Its picture's moment is when the browser calls the
  // page back after the frame (the frame handed on for the screen).
  Build page{"page", {}, "", {}, "emscripten"};
  // KALVANE_SYNC_WEB=DIR plays another web build (one built otherwise, to compare).
  std::string site = getenv("KALVANE_SYNC_WEB") ? getenv("KALVANE_SYNC_WEB") : KALVANE_WEB_BUILD;
  if (site.empty() || access((site + "/kalvane.wasm").c_str(), R_OK) != 0)
    page.missing = "needs the web build (configure with -DKALVANE_WEB_BUILD=DIR, then build it there)";
  else if (!onPath("node") || !onPath("chromium"))
    page.missing = "needs node and chromium";
  else
    page.program = {"node", "--experimental-websocket", KALVANE_SOURCE_DIR "/tests/sync/page_sync.js", site};
  page.page = true;
  page.rowsHeld = false;
  // Loading and compiling the page takes a while before the show starts.
  page.seconds = 30;
  table.push_back(page);
  Build pageStalled = page;
  pageStalled.name = "page, its thread busy 300 ms mid-show";
  pageStalled.stallAtMs = 8000;
  pageStalled.stallMs = 300;
  table.push_back(pageStalled);
  return table;
}

// CLOCK_MONOTONIC minus CLOCK_MONOTONIC_RAW, in microseconds.
double rawClockShift() {
  timespec a, raw, b;
  clock_gettime(CLOCK_MONOTONIC, &a);
  clock_gettime(CLOCK_MONOTONIC_RAW, &raw);
  clock_gettime(CLOCK_MONOTONIC, &b);
  double mid = 0.5 * ((double(a.tv_sec) + double(b.tv_sec)) * 1e6 + (double(a.tv_nsec) + double(b.tv_nsec)) / 1e3);
  return mid - (double(raw.tv_sec) * 1e6 + double(raw.tv_nsec) / 1e3);
}

struct Servers {
  std::string dir;
  pid_t pulse = -1, xvfb = -1, show = -1, windowManager = -1;
  Recorder recorder;
  bool wine = false;
  pid_t showGroup = -1;  // the page's driver's process group: it and its Chromium
  ~Servers() {
    stopChild(show, 10000);
    // A Chromium left behind by a driver that did not close it.
    if (showGroup > 0) kill(-showGroup, SIGKILL);
    if (wine) {
      // The prefix's own wine server goes with it.
      pid_t stop = spawn({"wineserver", "-k"}, {"WINEPREFIX=" + dir + "/wine"}, dir + "/wineserver.log");
      int status = 0;
      if (!waitChild(stop, 30000, &status)) stopChild(stop, 5000);
    }
    stopRecorder(&recorder);
    stopChild(windowManager, 5000);
    stopChild(pulse, 5000);
    stopChild(xvfb, 5000);
    // Kept for a look when something failed.
    if (!dir.empty() && !::testing::Test::HasFailure() && !getenv("KALVANE_SYNC_KEEP")) {
      std::error_code ignored;
      std::filesystem::remove_all(dir, ignored);
    }
  }
};

// Runs a short command to its end (bounded); true when it ended well. Its
// output is in logPath.
bool runBounded(const std::vector<std::string>& args, const std::vector<std::string>& env, const std::string& logPath,
                int waitMs) {
  pid_t pid = spawn(args, env, logPath);
  int status = 0;
  if (pid <= 0) return false;
  if (!waitChild(pid, waitMs, &status)) {
    stopChild(pid, 2000);
    return false;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void playAndMeasure(const Build& build) {
  SCOPED_TRACE(build.name);
  Servers s;
  s.wine = build.rawClock;
  char dirTemplate[] = "/tmp/kalvane-sync-XXXXXX";
  ASSERT_NE(mkdtemp(dirTemplate), nullptr);
  s.dir = dirTemplate;
  const std::string run = s.dir + "/run", home = s.dir + "/home", socket = run + "/native";
  mkdir(run.c_str(), 0700);
  mkdir(home.c_str(), 0700);
  {
    std::ofstream config(s.dir + "/server.pa");
    config << "load-module module-null-sink sink_name=kalvane_sync rate=44100 channels=2 format=s16le\n"
           << "load-module module-native-protocol-unix auth-anonymous=1 socket=" << socket << "\n"
           << "set-default-sink kalvane_sync\n";
  }
  // Its own runtime and home directories: no session server is touched.
  const std::vector<std::string> pulseEnv = {"HOME=" + home, "PULSE_RUNTIME_PATH=" + run, "XDG_RUNTIME_DIR=" + run,
                                             "XDG_CONFIG_HOME=" + home, "PULSE_STATE_PATH=" + home};
  s.pulse = spawn({"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no", "-F",
                   s.dir + "/server.pa"},
                  pulseEnv, s.dir + "/pulseaudio.log");
  ASSERT_GT(s.pulse, 0);

  int display[2];
  ASSERT_EQ(pipe(display), 0);
  s.xvfb = spawn({"Xvfb", "-displayfd", std::to_string(display[1]), "-screen", "0", "1024x768x24", "-nolisten", "tcp",
                  "-noreset"},
                 {}, s.dir + "/xvfb.log", "", display[1]);
  close(display[1]);
  std::string displayNumber;
  pollfd wait = {display[0], POLLIN, 0};
  char digits[32];
  while (poll(&wait, 1, 10000) > 0) {
    ssize_t n = read(display[0], digits, sizeof digits);
    if (n <= 0) break;
    displayNumber.append(digits, size_t(n));
    if (displayNumber.find('\n') != std::string::npos) break;
  }
  close(display[0]);
  while (!displayNumber.empty() && (displayNumber.back() == '\n')) displayNumber.pop_back();
  ASSERT_FALSE(displayNumber.empty()) << "Xvfb did not start:\n" << readText(s.dir + "/xvfb.log");

  if (build.minimise) {
    // twm, with fonts every X server has (its own default is not one of them).
    std::ofstream(s.dir + "/twmrc") << "TitleFont \"fixed\"\nResizeFont \"fixed\"\nMenuFont \"fixed\"\n"
                                    << "IconFont \"fixed\"\nIconManagerFont \"fixed\"\nRandomPlacement\n";
    s.windowManager = spawn({"twm", "-f", s.dir + "/twmrc"}, {"DISPLAY=:" + displayNumber, "LANG=C"}, s.dir + "/twm.log");
    ASSERT_GT(s.windowManager, 0);
  }

  const std::string server = "unix:" + socket;
  for (int waited = 0; waited < 10000 && access(socket.c_str(), F_OK) != 0; waited += 50) usleep(50000);
  std::string error;
  ASSERT_TRUE(startRecorder(&s.recorder, server, "kalvane_sync.monitor", &error))
      << error << "\n" << readText(s.dir + "/pulseaudio.log");

  const std::string syncLog = s.dir + "/sync.log";
  std::vector<std::string> command = build.program;
  if (build.page) {
    command.insert(command.end(), {syncLog, std::to_string(build.stallAtMs), std::to_string(build.stallMs), "chromium",
                                   "--headless", "--no-sandbox", "--use-angle=swiftshader", "--enable-unsafe-swiftshader",
                                   "--ignore-gpu-blocklist", "--no-first-run", "--disable-extensions",
                                   "--user-data-dir=" + s.dir + "/chromium"});
  } else {
    command.insert(command.end(), {"--window", "--sync-log", syncLog});
  }
  std::vector<std::string> env = {"DISPLAY=:" + displayNumber, "PULSE_SERVER=" + server, "HOME=" + home,
                                  "XDG_RUNTIME_DIR=" + run, "KALVANE_NO_MESSAGE_BOXES=1", "WINEPREFIX=" + s.dir + "/wine"};
  env.insert(env.end(), build.env.begin(), build.env.end());
  if (!build.prepare.empty()) {
    pid_t prepare = spawn(build.prepare, env, s.dir + "/prepare.log", KALVANE_BUILD_DIR);
    int prepared = 0;
    bool done = waitChild(prepare, 240000, &prepared);
    if (!done) stopChild(prepare, 5000);
    ASSERT_TRUE(done) << "preparing took too long:\n" << readText(s.dir + "/prepare.log");
  }
  s.show = spawn(command, env, s.dir + "/show.log", KALVANE_BUILD_DIR);
  ASSERT_GT(s.show, 0);
  if (build.page) s.showGroup = s.show;
  int status = 0;
  bool endedEarly = false;
  double stalledAt = 0;
  if (build.stallMs > 0 && !build.page && !build.minimise) {
    // Every thread of the program stopped at once, some seconds into the
    // show.
    endedEarly = waitChild(s.show, build.stallAtMs, &status);
    ASSERT_FALSE(endedEarly) << "the show ended early:\n" << readText(s.dir + "/show.log");
    stalledAt = wallMicros();
    kill(s.show, SIGSTOP);
    usleep(useconds_t(build.stallMs) * 1000);
    kill(s.show, SIGCONT);
  }
  if (build.minimise) {
    // Minimised as a person does (the window manager iconifies it: unmapped,
    // an icon instead), then shown again.
    endedEarly = waitChild(s.show, build.stallAtMs, &status);
    ASSERT_FALSE(endedEarly) << "the show ended early:\n" << readText(s.dir + "/show.log");
    const std::vector<std::string> x = {"DISPLAY=:" + displayNumber};
    ASSERT_TRUE(runBounded({"xdotool", "search", "--pid", std::to_string(s.show)}, x, s.dir + "/window.txt", 10000))
        << "the show's window was not found";
    std::string window = readText(s.dir + "/window.txt");
    while (!window.empty() && window.back() == '\n') window.pop_back();
    window = window.substr(window.rfind('\n') + 1);
    ASSERT_TRUE(runBounded({"xdotool", "windowminimize", "--sync", window}, x, s.dir + "/minimise.txt", 10000))
        << "the window was not minimised:\n" << readText(s.dir + "/twm.log");
    stalledAt = wallMicros();
    usleep(useconds_t(build.stallMs) * 1000);
    ASSERT_TRUE(runBounded({"xdotool", "windowmap", "--sync", window}, x, s.dir + "/restore.txt", 10000))
        << "the window was not shown again";
  }
  endedEarly = waitChild(s.show, build.seconds * 1000 - (build.page ? 0 : build.stallAtMs + (build.minimise ? build.stallMs : 0)),
                         &status);
  ASSERT_FALSE(endedEarly) << "the show ended early:\n" << readText(s.dir + "/show.log");
  // SIGTERM reaches the show as a close request: it ends as after Escape,
  // with the status that tells a termination request (Wine passes it on as
  // its own).
  kill(s.show, SIGTERM);
  bool ended = waitChild(s.show, build.page ? 40000 : 10000, &status);
  s.show = ended ? -1 : s.show;
  ASSERT_TRUE(ended) << "the show did not close:\n" << readText(s.dir + "/show.log");
  if (!build.rawClock)
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 143)
        << "the show did not close cleanly:\n" << readText(s.dir + "/show.log");
  stopRecorder(&s.recorder);

  std::string driver;
  std::vector<LogEntry> log = readSyncLog(syncLog, &driver);
  if (build.page && build.stallMs > 0) {
    // The driver notes when the page's thread began its stall.
    std::string text = readText(syncLog);
    size_t at = text.find("# stalled at ");
    ASSERT_NE(at, std::string::npos) << "the page was never stalled:\n" << readText(s.dir + "/show.log");
    stalledAt = atof(text.c_str() + at + 13);
  }
  if (build.rawClock) {
    double shift = rawClockShift();
    for (LogEntry& entry : log) entry.wall += shift;
  }
  if (!build.driver.empty()) ASSERT_EQ(driver, build.driver) << readText(s.dir + "/show.log");
  ASSERT_GT(log.size(), size_t(60)) << "too few frames in the sync log\n" << readText(s.dir + "/show.log");
  ASSERT_GT(s.recorder.stamps.size(), size_t(100)) << "the recorder heard too little of the server";

  std::vector<float> recorded(s.recorder.frames.size() / 2);
  for (size_t i = 0; i < recorded.size(); ++i)
    recorded[i] = float(s.recorder.frames[2 * i]) + float(s.recorder.frames[2 * i + 1]);
  if (getenv("KALVANE_SYNC_KEEP")) {
    // KALVANE_SYNC_KEEP=1 keeps the folder, with the recording (s16le stereo).
    std::ofstream raw(s.dir + "/recorded.raw", std::ios::binary);
    raw.write(reinterpret_cast<const char*>(s.recorder.frames.data()), std::streamsize(s.recorder.frames.size() * 2));
    printf("%s: kept in %s\n", build.name, s.dir.c_str());
  }
  std::string modulePath = std::string(KALVANE_BUILD_DIR) + "/data/tunepak.mo3";
  if (access(modulePath.c_str(), R_OK) != 0) modulePath = std::string(KALVANE_BUILD_DIR) + "/data/tunepak.xm";
  Reference ref = renderReference(modulePath, build.seconds + 5);
  ASSERT_FALSE(ref.mono.empty()) << "cannot render " << modulePath;

  PlayClock clock(s.recorder);
  Offsets o = measureOffsets(log, ref, recorded, &clock);
  ASSERT_GE(o.middle.size(), size_t(20)) << "too few row starts matched in the recording";

  std::vector<double> periods;
  for (size_t i = 1; i < log.size(); ++i) periods.push_back(log[i].wall - log[i - 1].wall);
  double period = median(periods);
  // The mean over changes read across frames of ordinary length: a stalled
  // frame's midpoint lies up to half the stall from the change and would
  // only add noise. Frame times on a busy machine come in two or three
  // usual lengths, so only frames four times the median count as stalls.
  // Every change counts for the frames-off test below. After an injected
  // stall, the changes heard from a second after it on are counted apart.
  std::vector<double> steady, afterStall;
  double meanRead = 0;
  for (size_t i = 0; i < o.middle.size(); ++i) {
    if (o.gap[i] > 4.0 * period) continue;
    steady.push_back(o.middle[i]);
    meanRead += o.middleRead[i];
    if (stalledAt > 0 && o.heard[i] > stalledAt + 1e6 + build.stallMs * 1e3) afterStall.push_back(o.middle[i]);
  }
  ASSERT_GE(steady.size(), size_t(20)) << "too few changes read across frames of ordinary length";
  double mean = 0, variance = 0;
  for (double d : steady) mean += d / double(steady.size());
  for (double d : steady) variance += (d - mean) * (d - mean) / double(steady.size() - 1);
  double standardError = std::sqrt(variance / double(steady.size()));
  double worst = *std::max_element(o.outside.begin(), o.outside.end());
  double worstFrames = 0;
  for (double f : o.framesOff) worstFrames = std::max(worstFrames, std::fabs(f));
  double stampSpread = median(clock.spreads);
  double lagDrift = *std::max_element(o.lags.begin(), o.lags.end()) - *std::min_element(o.lags.begin(), o.lags.end());

  printf("%s: picture vs sound heard over %zu row starts, %zu across ordinary frames (positive: the picture is late; "
         "%d left out while the server settled)\n",
         build.name, o.middle.size(), steady.size(), o.unsettled);
  printf("  mean offset %+.2f ms (%+.3f frames), standard error %.2f ms\n", mean / 1e3, mean / period,
         standardError / 1e3);
  if (build.page)
    printf("  by the page's own reads (where it changes its picture): mean %+.2f ms\n", meanRead / double(steady.size()) / 1e3);
  printf("  worst: %.2f ms outside the two frames around the change, %.0f frame(s) off\n", worst / 1e3, worstFrames);
  printf("  frame period median %.2f ms, p99 %.2f ms; recorder timing spread (p10-p90) %.2f ms; "
         "output gaps %.2f ms in all\n",
         period / 1e3, percentile(periods, 0.99) / 1e3, stampSpread / 1e3, lagDrift * 1e3 / sampleRate);
  printf("  counted: %s\n", readText(syncLog).substr(0, readText(syncLog).find('\n')).c_str());
  {
    // What the page's driver noted (its clock, the audio context, the stall).
    std::stringstream lines(readText(syncLog));
    std::string line;
    while (std::getline(lines, line))
      if (line.compare(0, 7, "# page ") == 0 || line.compare(0, 12, "# stalled at") == 0 ||
          line.compare(0, 12, "# exception:") == 0)
        printf("  %s\n", line.c_str() + 2);
  }
  if (o.startCutMs > 1) printf("  the sound's start: the music's first %.1f ms not heard\n", o.startCutMs);
  Damage damage = soundDamage(ref.mono, recorded, o);
  // Where the time went before each gap: the longest frame of the show
  // (read to read) in the half second before the gap was heard (the
  // output's way to the ear lies within it: about 200 ms in the page).
  for (size_t g = 0; g < damage.startsAt.size() && g < 8; ++g) {
    double heardAt = clock.playedAt(damage.startsAt[g]);
    if (heardAt < 0) continue;
    double longest = 0;
    for (size_t i = 1; i < log.size(); ++i)
      if (log[i].read > heardAt - 500e3 && log[i - 1].read < heardAt) longest = std::max(longest, log[i].read - log[i - 1].read);
    printf("  gap heard at %.3f s: the longest frame in the half second before it %.1f ms\n",
           o.heard.empty() ? 0.0 : (heardAt - o.heard[0]) / 1e6, longest / 1e3);
  }
  printf("  sound heard: %d gap(s), %.0f ms damaged in all, over %.1f s checked (%.1f gaps a minute); "
         "the music moved on at %zu row start(s)\n",
         damage.gaps, damage.ms, damage.checkedMs / 1e3, damage.checkedMs > 0 ? 60e3 * damage.gaps / damage.checkedMs : 0.0,
         size_t(std::count(o.soundJumped.begin(), o.soundJumped.end(), true)));
  if (build.minimise) {
    // Whether the show went on drawing meanwhile.
    int frames = 0;
    double longest = 0;
    for (size_t i = 1; i < log.size(); ++i) {
      if (log[i].read < stalledAt || log[i].read > stalledAt + build.stallMs * 1e3) continue;
      ++frames;
      longest = std::max(longest, log[i].read - log[i - 1].read);
    }
    printf("  while minimised: %d frames drawn, the longest %.1f ms\n", frames, longest / 1e3);
  }
  double meanAfter = 0;
  if (!afterStall.empty()) {
    for (double d : afterStall) meanAfter += d / double(afterStall.size());
    printf("  after the stall: mean offset %+.2f ms over %zu row starts\n", meanAfter / 1e3, afterStall.size());
  }

  // A frame's midpoint places the change with an error of up to half a
  // frame either way; averaged over many rows that error falls to the
  // standard error. The bound is half a device buffer widened by three
  // standard errors and the recorder's timing spread: a show off by a whole
  // buffer, or counting a latency the wrong way, fails; the 5 ms goal is
  // reported (a loaded machine spreads run means by several ms).
  const double halfBuffer = 0.5 * 1024 * 1e6 / sampleRate;
  printf("  5 ms goal %s in this run\n", std::fabs(mean) <= 5000.0 + 3.0 * standardError ? "met" : "missed");
  if (build.reportOnly) return;
  EXPECT_LE(std::fabs(mean), halfBuffer + 3.0 * standardError + stampSpread);
  if (stalledAt > 0) {
    ASSERT_GE(afterStall.size(), size_t(10)) << "too few row starts after the stall";
    EXPECT_LE(std::fabs(meanAfter), halfBuffer + 3.0 * standardError + stampSpread)
        << "out of step after the stall";
  }
  // A change can land in either frame next to the heard moment when the two
  // are close; never further, but for frames held up by a loaded machine
  // (several times the usual length), which are shown late whatever the show
  // does, and rows right after a gap in the sound (a starved sound thread
  // or server: the gap's moment is not the show's to know beforehand). The
  // goal: no row's first frame more than one frame after its sound. Held so
  // that a loaded machine passes: at most one row in a hundred more than a
  // frame late (a show late by a frame or more has most rows so). Rows shown
  // early (a short frame looked ahead by the longer ones before it) are
  // listed.
  int late = 0, early = 0, afterGaps = 0, checked = 0;
  for (size_t i = 0; i < o.framesOff.size(); ++i) {
    if (o.gap[i] > 4.0 * period) continue;
    ++checked;
    if (std::fabs(o.framesOff[i]) <= 1.0) continue;
    if (o.soundJumped[i]) {
      ++afterGaps;
      continue;
    }
    ++(o.framesOff[i] > 0 ? late : early);
    printf("  %+.0f frames off: heard at %.3f s, frames around it %.1f ms apart, their midpoint %+.1f ms\n",
           o.framesOff[i], (o.heard[i] - o.heard[0]) / 1e6, o.gap[i] / 1e3, o.middle[i] / 1e3);
  }
  if (afterGaps) printf("  %d row start(s) right after a gap in the sound reached the picture more than a frame off\n", afterGaps);
  printf("  rows more than a frame late: %d, early: %d, of %d (goal: none late) %s\n", late, early, checked,
         late ? "missed" : "met");
  if (build.rowsHeld)
    EXPECT_LE(late, checked / 100) << "rows reached the picture more than one frame after their sound";
}

// The live show of each build against what a listener hears: the picture's
// frames as the show hands them to the screen, the sound as the sink plays
// it.
TEST(LiveSync, PictureFollowsTheSoundHeard) {
  if (!onPath("pulseaudio") || !onPath("Xvfb")) GTEST_SKIP() << "needs pulseaudio and Xvfb";
  // KALVANE_SYNC_BUILDS=TEXT plays only the builds whose name holds TEXT.
  const char* only = getenv("KALVANE_SYNC_BUILDS");
  for (const Build& build : builds()) {
    if (only && *only && std::string(build.name).find(only) == std::string::npos) continue;
    if (build.program.empty()) {
      printf("%s: skipped: %s\n", build.name, build.missing.c_str());
      continue;
    }
    playAndMeasure(build);
  }
}

}  // namespace

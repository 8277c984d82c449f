#include "platform/audio.h"

#include <SDL2/SDL.h>
#include <libopenmpt/libopenmpt.h>
#include <libopenmpt/libopenmpt_version.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/pulselatency.h"
#ifdef __EMSCRIPTEN__
#include "platform/web.h"
#endif

namespace {

// Where the module was at a given output frame; the callback records one
// entry per slice so the heard position can be looked up later.
struct PositionMark {
  uint64_t frame;
  uint32_t position;
};
const int markSlice = 128;       // output frames per mark
const int markCount = 8192;      // about 24 s of history

SDL_AudioDeviceID deviceId = 0;
int deviceBufferFrames = 0;
// The sound server can go away mid-show (and come back): the driver it was
// opened on, whether it is lost, and when it was last tried again.
std::string driverInUse;
bool deviceLost = false;
uint32_t lastReopenTicks = 0;
const uint32_t reopenEveryMs = 2000;
// Set when a device is opened again, cleared by its first call.
bool awaitingFirstCallback = false;
// Whether the device has called since it started playing; from then on, one
// that stops calling for this long has stalled.
bool deviceCalled = false;
const double stallSeconds = 0.25;

// The way from a written frame to the ear, beyond the device buffer: what
// the sound system reports, or what its driver is known to queue (frames).
double systemLatencyFrames = 0;
const char* systemLatencySource = "none";
// The way from a position read to the screen: the frame read now is seen
// that much later, so the position read is the one heard then. The median
// of the last few frames' read-to-shown times: frame times come in bursts
// on a busy machine, and a longer memory draws short frames too far ahead.
const int leadWindow = 5;
double leadSamples[leadWindow];
int leadCount = 0;
double screenLeadSeconds = 0;
uint64_t lastReadCounter = 0;
// PulseAudio: the server's last answers (frames still to be heard), of
// which the median is counted.
const int reportWindow = 15;
double reportFrames[reportWindow];
int reportCount = 0;
uint64_t lastReportAt = 0;
uint32_t lastAskTicks = 0;
bool pulseAsking = false;
#ifdef __EMSCRIPTEN__
// The page: the playback time (audio context seconds) of the last block.
double lastBlockTime = -1;
#endif

std::vector<unsigned char> moduleBytes;
openmpt_module* module = nullptr;
bool playing = false;
uint32_t playStartTicks = 0;
uint32_t volume = 100;
PositionScript positionScript = nullptr;
bool outputHeld = false;  // catching up: the device waits, the module renders silently

// Frames the module has rendered since it started playing, by the device or
// silently (no sound, virtual mode, catching up, a lost device).
uint64_t silentFrames = 0;
// How far the music heard is behind the clock (the device's own start-up);
// when the device stalls or goes away, the silent module keeps that
// distance, so the music goes on from where it was, at the clock's pace.
int64_t clockLagFrames = 0;
std::vector<int16_t> scratch;

// Device playback, shared with the audio thread (under the device lock).
PositionMark marks[markCount];
uint64_t marksWritten = 0;
uint64_t framesQueued = 0;
uint64_t lastCallbackCounter = 0;
uint64_t lastCallbackFrame = 0;
bool moduleEnded = false;

// Study mode: a copy that renders only forward, and the position it had at
// every millisecond since play started (memoMs of them so far).
bool remembering = false;
openmpt_module* memoModule = nullptr;
uint64_t memoFrames = 0;
bool memoEnded = false;
std::vector<uint32_t> memo;
std::vector<int16_t> memoScratch;

// Capture copy of the module, independent of the playback one.
openmpt_module* captureModule = nullptr;

// What the last load found wrong with its module, for audioModuleTrouble.
std::string loadTrouble;

void addTrouble(const std::string& text) {
  if (text.empty()) return;
  if (!loadTrouble.empty()) loadTrouble += "; ";
  loadTrouble += text;
}

// libopenmpt's warnings while it reads the module, gathered for the
// trouble line rather than written to stderr one by one.
void gatherLoadMessage(const char* message, void* user) {
  if (!message || !*message) return;
  auto* messages = static_cast<std::vector<std::string>*>(user);
  // Its messages name the call they come from; the user needs only the rest.
  const char* text = message;
  const char* prefix = "openmpt_module_create_from_memory2: ";
  if (strncmp(text, prefix, strlen(prefix)) == 0) text += strlen(prefix);
  if (messages->size() < 8) messages->push_back(text);
  else if (messages->size() == 8) messages->push_back("and more");
}

// An XM file's own account of its length: its headers give every pattern's
// and sample's size, so a file cut short shows. libopenmpt takes such a file
// without a word and plays its missing samples and patterns as silence.
// Returns the bytes the file needs, or at least needs when it ends before a
// header that would tell (then *known is false); 0 for bytes that are no XM
// file or headers too odd to follow.
uint64_t xmLength(const unsigned char* data, size_t size, bool* known) {
  *known = true;
  if (size < 17 || memcmp(data, "Extended Module: ", 17) != 0) return 0;
  uint64_t missing = 0;  // the end of the first field past the file's end
  auto field = [&](uint64_t at, int bytes) -> uint64_t {
    if (at + bytes > size) {
      if (!missing) missing = at + bytes;
      return 0;
    }
    uint64_t value = 0;
    for (int k = bytes - 1; k >= 0; --k) value = value << 8 | data[at + k];
    return value;
  };
  uint64_t headerSize = field(60, 4);
  uint64_t patterns = field(70, 2), instruments = field(72, 2);
  if (patterns > 256 || instruments > 256) return 0;
  uint64_t at = 60 + headerSize;
  for (uint64_t i = 0; i < patterns && !missing; ++i) at += field(at, 4) + field(at + 7, 2);
  for (uint64_t i = 0; i < instruments && !missing; ++i) {
    uint64_t length = field(at, 4);
    uint64_t samples = field(at + 27, 2);
    if (samples == 0) {
      at += length;
      continue;
    }
    uint64_t sampleHeader = field(at + 29, 4);
    if (sampleHeader == 0) sampleHeader = 40;
    uint64_t headers = at + length, sampleBytes = 0;
    for (uint64_t k = 0; k < samples; ++k) sampleBytes += field(headers + k * sampleHeader, 4);
    at = headers + samples * sampleHeader + sampleBytes;
  }
  if (missing) {
    *known = false;
    return missing;
  }
  return at;
}

uint32_t currentPosition(openmpt_module* mod) {
  int32_t order = openmpt_module_get_current_order(mod);
  int32_t row = openmpt_module_get_current_row(mod);
  if (order < 0) order = 0;
  if (row < 0) row = 0;
  return uint32_t(order & 0xFFFF) | uint32_t(row & 0xFFFF) << 16;
}

// Copies of a module already loaded once (capture, probes) log nothing: the
// first load has said what there is to say.
openmpt_module* openModule(const void* data, size_t size, std::vector<std::string>* messages = nullptr,
                           std::string* error = nullptr) {
  int code = 0;
  const char* errorText = nullptr;
  openmpt_module* mod = openmpt_module_create_from_memory2(
      data, size, messages ? gatherLoadMessage : openmpt_log_func_silent, messages, nullptr, nullptr, &code,
      error ? &errorText : nullptr, nullptr);
  if (error && errorText) *error = errorText;
  if (errorText) openmpt_free_string(errorText);
  if (!mod) return nullptr;
  openmpt_module_set_repeat_count(mod, 0);
  return mod;
}

void audioCallback(void*, Uint8* stream, int len) {
  int16_t* out = reinterpret_cast<int16_t*>(stream);
  int frames = len / 4;
  lastCallbackCounter = SDL_GetPerformanceCounter();
  lastCallbackFrame = framesQueued;
#ifdef __EMSCRIPTEN__
  lastBlockTime = platformPageBlockTime();
#endif
  awaitingFirstCallback = false;
  deviceCalled = true;
  int done = 0;
  while (done < frames) {
    int slice = frames - done < markSlice ? frames - done : markSlice;
    size_t got = 0;
    if (module && playing && !moduleEnded) {
      marks[marksWritten % markCount] = {framesQueued + uint64_t(done), currentPosition(module)};
      ++marksWritten;
      got = openmpt_module_read_interleaved_stereo(module, audioSampleRate, size_t(slice), out + done * 2);
      silentFrames += got;
      if (got == 0) moduleEnded = true;
    }
    if (got < size_t(slice)) memset(out + (done + int(got)) * 2, 0, size_t(slice - int(got)) * 4);
    done += slice;
  }
  if (volume < 100) {
    for (int i = 0; i < frames * 2; ++i) out[i] = int16_t(int32_t(out[i]) * int32_t(volume) / 100);
  }
  framesQueued += uint64_t(frames);
}

int64_t clockFramesNow() {
  uint32_t ms = platformTicks() - playStartTicks;
  return int64_t(uint64_t(ms) * audioSampleRate / 1000);
}

// The remembered position at ms milliseconds since play, rendering the copy
// forward as far as needed.
uint32_t rememberedPosition(uint64_t ms) {
  if (!memoModule && !moduleBytes.empty()) {
    memoModule = openModule(moduleBytes.data(), moduleBytes.size(), nullptr, nullptr);
    memoFrames = 0;
    memoEnded = false;
    memo.clear();
  }
  if (!memoModule) return currentPosition(module);
  if (memoScratch.size() < 4096 * 2) memoScratch.resize(4096 * 2);
  while (memo.size() <= ms) {
    uint64_t target = uint64_t(memo.size()) * audioSampleRate / 1000;
    while (memoFrames < target && !memoEnded) {
      uint64_t want = target - memoFrames;
      size_t n = want < 4096 ? size_t(want) : 4096;
      size_t got = openmpt_module_read_interleaved_stereo(memoModule, audioSampleRate, n, memoScratch.data());
      memoFrames += got;
      if (got < n) memoEnded = true;
    }
    memo.push_back(currentPosition(memoModule));
  }
  return memo[size_t(ms)];
}

// The playing module at the clock's moment: libopenmpt's seek to a little
// before it, then rendered silently up to it.
void moduleToClock() {
  int64_t clockFrames = clockFramesNow() - clockLagFrames;
  uint64_t target = clockFrames > 0 ? uint64_t(clockFrames) : 0;
  double seconds = double(target) / audioSampleRate;
  double from = seconds > 0.5 ? seconds - 0.5 : 0.0;
  double at = openmpt_module_set_position_seconds(module, from);
  if (at < 0 || at > seconds) at = openmpt_module_set_position_seconds(module, 0.0);
  uint64_t frames = uint64_t(at * audioSampleRate + 0.5);
  moduleEnded = false;
  if (scratch.size() < 4096 * 2) scratch.resize(4096 * 2);
  while (frames < target) {
    uint64_t want = target - frames;
    size_t n = want < 4096 ? size_t(want) : 4096;
    size_t got = openmpt_module_read_interleaved_stereo(module, audioSampleRate, n, scratch.data());
    frames += got;
    if (got < n) {
      moduleEnded = true;
      break;
    }
  }
  silentFrames = target;
}

// Renders the module without output up to the clock (no sound, virtual mode,
// a lost device, less the distance it kept). A module already ahead of the
// clock waits for it.
uint32_t silentPosition() {
  if (remembering) {
    int64_t ms = int64_t(uint32_t(platformTicks() - playStartTicks)) - clockLagFrames * 1000 / audioSampleRate;
    return rememberedPosition(ms > 0 ? uint64_t(ms) : 0);
  }
  int64_t clockFrames = clockFramesNow() - clockLagFrames;
  uint64_t target = clockFrames > 0 ? uint64_t(clockFrames) : 0;
  const size_t chunk = 4096;
  if (scratch.size() < chunk * 2) scratch.resize(chunk * 2);
  while (silentFrames < target && !moduleEnded) {
    uint64_t want = target - silentFrames;
    size_t n = want < chunk ? size_t(want) : chunk;
    size_t got = openmpt_module_read_interleaved_stereo(module, audioSampleRate, n, scratch.data());
    silentFrames += got;
    if (got < n) moduleEnded = true;
  }
  return currentPosition(module);
}

// The median of a few values (at most 32).
double medianOf(const double* values, int count) {
  double sorted[32];
  int n = 0;
  for (int i = 0; i < count && i < 32; ++i) {
    int at = n++;
    while (at > 0 && sorted[at - 1] > values[i]) {
      sorted[at] = sorted[at - 1];
      --at;
    }
    sorted[at] = values[i];
  }
  return n ? sorted[n / 2] : 0.0;
}

// The output frame that the ear gets ahead seconds from now (sinceCallback:
// seconds since the last callback began).
double heardFrame(double sinceCallback, double ahead) {
#ifdef __EMSCRIPTEN__
  // The page: the last block plays from its playback time on the audio
  // context's clock, and the context says which of its moments is being
  // heard (everything after the graph counted). A gap in the sound (a block
  // late) moves the block's time, and the position with it.
  double heardNow = platformPageHeardTime();
  if (lastBlockTime >= 0 && heardNow >= 0)
    return double(lastCallbackFrame) + (heardNow + ahead - lastBlockTime) * audioSampleRate;
#endif
  // The frames of the last callback start playing once the buffer before
  // them has drained: one device buffer behind the newest written frame,
  // and then the sound system's own way to the ear.
  return double(lastCallbackFrame) - deviceBufferFrames - systemLatencyFrames +
         (sinceCallback + ahead) * audioSampleRate;
}

// What the driver in use adds to the device buffer. SDL's ALSA driver
// writes each buffer with a blocking write into a ring of two periods: the
// callback's frames wait behind a full ring. Others report nothing SDL
// passes on: the device buffer alone is counted (the page has its own way).
void estimateSystemLatency() {
  systemLatencyFrames = 0;
  systemLatencySource = "device buffer only";
#ifdef __EMSCRIPTEN__
  systemLatencySource = "audio context output timestamp and block playback times";
  return;
#endif
  if (driverInUse == "alsa") {
    systemLatencyFrames = deviceBufferFrames;
    systemLatencySource = "ALSA ring of two periods (estimated)";
  }
  // SDL's WASAPI driver writes once the engine holds at most one period
  // (10 ms by default in shared mode), which plays first; SDL keeps the
  // client to itself, so the stream's own latency cannot be asked.
  if (driverInUse == "wasapi") {
    systemLatencyFrames = 0.010 * audioSampleRate;
    systemLatencySource = "WASAPI engine period ahead (estimated; the stream latency is not told through SDL)";
  }
  // PulseAudio's stream sits behind a server that knows its latency: asked
  // as the show plays; until it answers, the device buffer alone counts.
  reportCount = 0;
  lastReportAt = 0;
  pulseAsking = driverInUse == "pulseaudio" && pulseLatencyStart();
  if (pulseAsking) systemLatencySource = "device buffer only (PulseAudio has not answered yet)";
}

// PulseAudio (under the device lock): asks the server now and then how much
// of the stream is still to be heard (its queue and the sink's latency).
// SDL's driver writes a callback's frames as the server asks for them, which
// it does as it plays: what is written runs ahead of the last callback's
// start at the pace of the sound, so the queue reported is the distance
// from the ear to that start (its median over the last answers counts).
void followPulseLatency() {
  if (!pulseAsking) return;
  uint32_t now = platformTicks();
  if (now - lastAskTicks >= 250) {
    lastAskTicks = now;
    pulseLatencyAsk();
  }
  double micros = 0;
  uint64_t at = 0;
  if (!pulseLatencyLatest(&micros, &at) || at == lastReportAt) return;
  lastReportAt = at;
  // An answer while the device is not calling (a stall) tells of the gap,
  // not of the usual way.
  if (!deviceCalled || at < lastCallbackCounter ||
      double(at - lastCallbackCounter) / double(SDL_GetPerformanceFrequency()) > 0.1)
    return;
  reportFrames[reportCount++ % reportWindow] = micros * 1e-6 * audioSampleRate;
  systemLatencyFrames =
      medianOf(reportFrames, reportCount < reportWindow ? reportCount : reportWindow) - deviceBufferFrames;
  systemLatencySource = "PulseAudio stream and sink latency, as the server reports it";
}

// The position at an output frame not yet written (the picture is seen
// later than the device has been fed): the module's current row, or the
// next one once the row's length by the module's tempo has passed since it
// began. A pattern that breaks off early is not foreseen (its new order is
// then seen a frame later, as if not looked ahead).
uint32_t positionPastWritten(double frame, uint64_t oldest) {
  uint32_t position = currentPosition(module);
  // The row began where the marks first show it, to within a slice.
  double rowStart = -1;
  for (uint64_t i = marksWritten; i > oldest; --i) {
    const PositionMark& mark = marks[(i - 1) % markCount];
    if (mark.position != position) break;
    // (It began within the slice before its first mark: the middle of it.)
    rowStart = double(mark.frame) - 0.5 * markSlice;
  }
  int32_t speed = openmpt_module_get_current_speed(module), tempo = openmpt_module_get_current_tempo(module);
  if (rowStart < 0 || speed <= 0 || tempo <= 0) return position;
  // A tick lasts 2.5 / tempo seconds; a row is speed ticks.
  double rowFrames = double(speed) * 2.5 / double(tempo) * audioSampleRate;
  if (frame < rowStart + rowFrames) return position;
  uint32_t order = position & 0xFFFF, row = position >> 16;
  int32_t rows = openmpt_module_get_pattern_num_rows(module, openmpt_module_get_order_pattern(module, int32_t(order)));
  if (int32_t(row) + 1 < rows) return order | (row + 1) << 16;
  return order + 1 < uint32_t(openmpt_module_get_num_orders(module)) ? order + 1 : position;
}

// The position of the output frame now reaching the speaker.
uint32_t heardPosition() {
  SDL_LockAudioDevice(deviceId);
  double sinceCallback =
      double(SDL_GetPerformanceCounter() - lastCallbackCounter) / double(SDL_GetPerformanceFrequency());
  bool stalled = awaitingFirstCallback || (deviceCalled && sinceCallback > stallSeconds);
#ifdef __EMSCRIPTEN__
  // The page's callback runs on the show's own thread: a long wait for it
  // is the page's (hidden, or held up by a long frame), and the audio
  // context's clock tells what is heard meanwhile.
  if (lastBlockTime >= 0 && platformPageHeardTime() >= 0) stalled = false;
#endif
  if (stalled) {
    // A device opened again after its server came back takes a while to
    // start, and one whose server has gone stops calling before SDL says
    // so: the module goes on with the clock meanwhile, as far behind it as
    // it was heard, and the device plays on from there once it calls.
    uint32_t position = silentPosition();
    marksWritten = 0;
    SDL_UnlockAudioDevice(deviceId);
    return position;
  }
  uint32_t position = module ? currentPosition(module) : 0;
  followPulseLatency();
  if (marksWritten > 0) {
    // The frame being drawn is seen a screen lead from now: the sound heard
    // then. Looking ahead past what is written, the module's next frame is
    // as far as anything is known.
    double heard = heardFrame(sinceCallback, 0);
    double shown = heardFrame(sinceCallback, screenLeadSeconds);
    uint64_t oldest = marksWritten > markCount ? marksWritten - markCount : 0;
    // A device late with its next callback has nothing more to play: the
    // sound stops there (a gap) and so does the position. Otherwise the
    // look-ahead may pass what is written.
    if (heard >= double(framesQueued)) shown = double(framesQueued);
    else if (module && shown > double(framesQueued)) position = positionPastWritten(shown, oldest);
    if (heard > double(lastCallbackFrame)) heard = double(lastCallbackFrame);
    // Newest mark at or before the frame heard when the picture is seen.
    for (uint64_t i = marksWritten; i > oldest && shown <= double(framesQueued); --i) {
      const PositionMark& mark = marks[(i - 1) % markCount];
      if (double(mark.frame) <= shown || i - 1 == oldest) {
        position = mark.position;
        break;
      }
    }
    // How far the music heard is behind the clock (the device's start-up).
    if (!moduleEnded && heard > 0 && heard < double(lastCallbackFrame))
      clockLagFrames = clockFramesNow() - (int64_t(silentFrames) - (int64_t(framesQueued) - int64_t(heard)));
  }
  SDL_UnlockAudioDevice(deviceId);
  return position;
}

bool openDevice() {
  SDL_AudioSpec want, have;
  SDL_zero(want);
  want.freq = audioSampleRate;
  want.format = AUDIO_S16SYS;
  want.channels = 2;
  want.samples = 1024;
  want.callback = audioCallback;
#ifdef __EMSCRIPTEN__
  // The callback shares the page's one thread with the drawing: a frame
  // longer than a block leaves the browser without sound. Blocks of 93 ms
  // outlast the slow frames of software WebGL; their latency is counted.
  want.samples = 4096;
  platformPagePrepareAudio(audioSampleRate);
#endif
  deviceId = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (deviceId == 0) return false;
  deviceBufferFrames = have.samples;
  const char* driver = SDL_GetCurrentAudioDriver();
  driverInUse = driver ? driver : "";
#ifdef __EMSCRIPTEN__
  platformPageWatchAudioBlocks();
  lastBlockTime = -1;
#endif
  estimateSystemLatency();
  return true;
}

// The device stopped under the show (its server went away). The module goes
// on silently with the clock, so the show's cues stay in time.
void loseDevice() {
  fprintf(stderr, "kalvane: the sound output (%s) went away; the show goes on silently, in time, until it is back\n",
          driverInUse.empty() ? "audio" : driverInUse.c_str());
  SDL_CloseAudioDevice(deviceId);
  deviceId = 0;
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
  pulseLatencyStop();
  pulseAsking = false;
  deviceLost = true;
  lastReopenTicks = platformTicks();
}

// Tries the same driver again now and then; once it opens, the device plays
// on from where the silent module has got to.
void tryReopenDevice() {
  uint32_t now = platformTicks();
  if (now - lastReopenTicks < reopenEveryMs) return;
  lastReopenTicks = now;
  if (!driverInUse.empty()) SDL_SetHint(SDL_HINT_AUDIODRIVER, driverInUse.c_str());
  bool started = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
  SDL_ResetHint(SDL_HINT_AUDIODRIVER);
  if (!started) return;
  if (!openDevice()) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return;
  }
  deviceLost = false;
  silentPosition();
  marksWritten = 0;
  framesQueued = 0;
  awaitingFirstCallback = true;
  deviceCalled = false;
  if (!outputHeld) SDL_PauseAudioDevice(deviceId, 0);
  fprintf(stderr, "kalvane: the sound output (%s) is back\n", driverInUse.c_str());
}

// The page: the browser may hold the sound until the viewer gives a click,
// a tap or a key; the music (and with it the show's clock) starts only
// then, so that picture and sound start together. A browser that still
// holds it afterwards gets the show without sound, on the silent clock.
void awaitOutputAllowed() {
#ifdef __EMSCRIPTEN__
  if (!deviceId || platformMode() != platformLive) return;
  if (platformPageAwaitSoundStart()) return;
  fprintf(stderr, "kalvane: the browser does not let the page play sound; the show plays silently\n");
  SDL_CloseAudioDevice(deviceId);
  deviceId = 0;
#endif
}

}  // namespace

uint32_t audioLibraryVersion() {
  uint32_t v = openmpt_get_library_version();
  return (v >> 24 & 0xFF) << 16 | (v >> 16 & 0xFF);
}

uint32_t audioBuiltVersion() { return uint32_t(OPENMPT_API_VERSION_MAJOR) << 16 | OPENMPT_API_VERSION_MINOR; }

bool audioInit(int device) {
  audioFree();
  if (device != audioNoSound && platformMode() == platformLive) {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
    if (!openDevice()) {
      SDL_QuitSubSystem(SDL_INIT_AUDIO);
      return false;
    }
  }
  volume = 100;
  return true;
}

bool audioLoadModuleMemory(const void* data, size_t size) {
  audioFreeModule();
  loadTrouble.clear();
  if (!data || size == 0) {
    addTrouble("empty, not a module");
    return false;
  }
  const unsigned char* bytes = static_cast<const unsigned char*>(data);
  bool known = true;
  uint64_t length = xmLength(bytes, size, &known);
  bool cutShort = length > size;
  if (cutShort) {
    char text[160];
    if (known)
      snprintf(text, sizeof text, "cut short at byte %llu of %llu", (unsigned long long)size,
               (unsigned long long)length);
    else
      snprintf(text, sizeof text, "cut short at byte %llu", (unsigned long long)size);
    addTrouble(text);
  }
  std::vector<unsigned char> copy(bytes, bytes + size);
  std::vector<std::string> messages;
  std::string error;
  openmpt_module* mod = openModule(copy.data(), copy.size(), &messages, &error);
  if (!mod) {
    // The failure itself is among the messages too; said once, here.
    if (!cutShort) addTrouble("not a module libopenmpt can read: " + (error.empty() ? "no reason given" : error));
    return false;
  }
  if (cutShort) addTrouble("what is missing is silent");
  for (const std::string& message : messages) addTrouble("libopenmpt: " + message);
  if (deviceId) SDL_LockAudioDevice(deviceId);
  module = mod;
  moduleBytes.swap(copy);
  if (deviceId) SDL_UnlockAudioDevice(deviceId);
  return true;
}

bool audioLoadModule(const char* path) {
  FILE* f = fopen(path, "rb");
  if (!f) {
    int error = errno;
    loadTrouble = error == ENOENT ? "missing" : std::string("cannot be opened (") + strerror(error) + ")";
    return false;
  }
  std::vector<unsigned char> bytes;
  unsigned char buffer[65536];
  size_t n;
  // Modules are small; refuse anything absurd rather than exhaust memory.
  while ((n = fread(buffer, 1, sizeof buffer, f)) > 0 && bytes.size() < (256u << 20))
    bytes.insert(bytes.end(), buffer, buffer + n);
  bool readError = ferror(f) != 0;
  int error = errno;
  fclose(f);
  if (readError) {
    loadTrouble = std::string("cannot be read (") + strerror(error) + ")";
    return false;
  }
  return audioLoadModuleMemory(bytes.data(), bytes.size());
}

const char* audioModuleTrouble() { return loadTrouble.c_str(); }

// The module back at its first order with the play state and its clock
// started afresh, under the device's lock; a rewind also forgets the frames
// already queued for the device.
static void restartFromTheTop(bool forgetQueued) {
  if (deviceId) SDL_LockAudioDevice(deviceId);
  openmpt_module_set_position_order_row(module, 0, 0);
  playing = true;
  moduleEnded = false;
  silentFrames = 0;
  clockLagFrames = 0;
  deviceCalled = false;
  marksWritten = 0;
  if (forgetQueued) framesQueued = 0;
  playStartTicks = platformTicks();
  if (deviceId) SDL_UnlockAudioDevice(deviceId);
}

bool audioPlay() {
  if (!module) {
    // A scripted position needs no module: only its clock starts.
    if (!positionScript) return false;
    playStartTicks = platformTicks();
    playing = true;
    return true;
  }
  awaitOutputAllowed();
  restartFromTheTop(false);
  if (deviceId && !outputHeld) SDL_PauseAudioDevice(deviceId, 0);
  if (captureModule) openmpt_module_destroy(captureModule);
  captureModule = openModule(moduleBytes.data(), moduleBytes.size());
  // No dither noise (it is random): every capture of the music is the same.
  if (captureModule) openmpt_module_ctl_set_integer(captureModule, "dither", 0);
  return true;
}

void audioRememberPositions(bool on) {
  remembering = on;
  if (!on) {
    if (memoModule) openmpt_module_destroy(memoModule);
    memoModule = nullptr;
    memo.clear();
    memo.shrink_to_fit();
    memoScratch.clear();
    memoScratch.shrink_to_fit();
  }
}

void audioRememberAhead(double budgetMs) {
  if (!remembering || !module || memoEnded) return;
  uint64_t start = SDL_GetPerformanceCounter();
  uint64_t budget = uint64_t(budgetMs / 1000.0 * double(SDL_GetPerformanceFrequency()));
  while (!memoEnded && SDL_GetPerformanceCounter() - start < budget) rememberedPosition(memo.size() + 20);
}

size_t audioRememberedBytes() {
  size_t bytes = memo.capacity() * sizeof(uint32_t) + memoScratch.capacity() * sizeof(int16_t);
  if (memoModule) bytes += moduleBytes.size();  // about what a copy holds
  return bytes;
}

void audioRewind() {
  if (!module) {
    playStartTicks = platformTicks();
    return;
  }
  restartFromTheTop(true);
}

uint32_t audioPlayStart() { return playStartTicks; }

void audioSetPlayStart(uint32_t ticks) {
  if (deviceId) SDL_LockAudioDevice(deviceId);
  playStartTicks = ticks;
  if (deviceId) SDL_UnlockAudioDevice(deviceId);
}

void audioStop() {
  if (deviceId) SDL_PauseAudioDevice(deviceId, 1);
  playing = false;
}

void audioFreeModule() {
  if (deviceId) SDL_LockAudioDevice(deviceId);
  if (module) openmpt_module_destroy(module);
  module = nullptr;
  playing = false;
  if (deviceId) SDL_UnlockAudioDevice(deviceId);
  if (captureModule) openmpt_module_destroy(captureModule);
  captureModule = nullptr;
  if (memoModule) openmpt_module_destroy(memoModule);
  memoModule = nullptr;
  memo.clear();
  moduleBytes.clear();
  moduleBytes.shrink_to_fit();
}

void audioFree() {
  pulseLatencyStop();
  pulseAsking = false;
  if (deviceId) {
    SDL_CloseAudioDevice(deviceId);
    deviceId = 0;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }
  deviceLost = false;
  awaitingFirstCallback = false;
  audioFreeModule();
  scratch.clear();
  scratch.shrink_to_fit();
}

bool audioHasModule() { return module != nullptr; }

uint32_t audioGetPosition() {
  lastReadCounter = SDL_GetPerformanceCounter();
  if (positionScript) return positionScript(platformTicks() - playStartTicks);
  if (!module) return 0;
  if (!playing) return currentPosition(module);
  // A device that has stopped by itself has lost its server (SDL keeps
  // calling back on its own timer then, but nothing is heard).
  if (deviceId && SDL_GetAudioDeviceStatus(deviceId) == SDL_AUDIO_STOPPED) loseDevice();
  if (deviceLost) tryReopenDevice();
  if (deviceId && !outputHeld) return heardPosition();
  return silentPosition();
}

uint32_t audioGetVolume() { return volume; }

void audioSetVolume(uint32_t v) {
  if (v > 100) v = 100;
  if (deviceId) SDL_LockAudioDevice(deviceId);
  volume = v;
  if (deviceId) SDL_UnlockAudioDevice(deviceId);
}

void audioHoldOutput(bool hold) {
  if (hold == outputHeld) return;
  outputHeld = hold;
  // A device already playing falls silent (a paused show).
  if (hold && deviceId) SDL_PauseAudioDevice(deviceId, 1);
  if (hold || !deviceId || !playing || !module) return;
  if (remembering) {
    // The copy has kept the clock; the playing module goes there now.
    SDL_LockAudioDevice(deviceId);
    moduleToClock();
    SDL_UnlockAudioDevice(deviceId);
  }
  // The silent rendering has brought the module to the clock's moment; the
  // device starts there, with its own history of heard positions.
  SDL_LockAudioDevice(deviceId);
  marksWritten = 0;
  framesQueued = 0;
  deviceCalled = false;
  SDL_UnlockAudioDevice(deviceId);
  SDL_PauseAudioDevice(deviceId, 0);
}

void audioSetPositionScript(PositionScript script) { positionScript = script; }

size_t audioRenderCapture(int16_t* out, size_t frames) {
  if (!captureModule) {
    memset(out, 0, frames * 4);
    return frames;
  }
  size_t got = openmpt_module_read_interleaved_stereo(captureModule, audioSampleRate, frames, out);
  if (got < frames) memset(out + got * 2, 0, (frames - got) * 4);
  if (volume < 100)
    for (size_t i = 0; i < frames * 2; ++i) out[i] = int16_t(int32_t(out[i]) * int32_t(volume) / 100);
  return frames;
}

double audioTimeAtOrder(int order) {
  if (moduleBytes.empty() || order < 0) return -1.0;
  // A copy of its own, so neither playing module moves.
  openmpt_module* probe = openModule(moduleBytes.data(), moduleBytes.size());
  if (!probe) return -1.0;
  double seconds = -1.0;
  if (order < openmpt_module_get_num_orders(probe)) seconds = openmpt_module_set_position_order_row(probe, order, 0);
  openmpt_module_destroy(probe);
  return seconds;
}

void audioTimesAtOrders(const int* orders, double* seconds, int count) {
  for (int i = 0; i < count; ++i) seconds[i] = -1.0;
  if (moduleBytes.empty()) return;
  openmpt_module* probe = openModule(moduleBytes.data(), moduleBytes.size());
  if (!probe) return;
  int orderCount = openmpt_module_get_num_orders(probe);
  for (int i = 0; i < count; ++i)
    if (orders[i] >= 0 && orders[i] < orderCount) seconds[i] = openmpt_module_set_position_order_row(probe, orders[i], 0);
  openmpt_module_destroy(probe);
}

double audioLatencyMs() {
  if (!deviceId) return 0.0;
#ifdef __EMSCRIPTEN__
  // The block being heard now against the newest block written.
  double heardNow = platformPageHeardTime();
  if (lastBlockTime >= 0 && heardNow >= 0)
    return 1000.0 * (lastBlockTime - heardNow) + 1000.0 * deviceBufferFrames / audioSampleRate;
#endif
  return 1000.0 * (deviceBufferFrames + systemLatencyFrames) / audioSampleRate;
}

const char* audioLatencySource() { return deviceId ? systemLatencySource : "no device"; }

double audioScreenLeadMs() { return 1000.0 * screenLeadSeconds; }

void audioFrameShown() {
  if (!lastReadCounter || platformMode() != platformLive) return;
  double seconds = double(SDL_GetPerformanceCounter() - lastReadCounter) / double(SDL_GetPerformanceFrequency());
  lastReadCounter = 0;
  // A frame held up (a stall, a hidden page) says nothing of the usual way.
  if (seconds < 0 || seconds > 0.25) return;
  leadSamples[leadCount++ % leadWindow] = seconds;
  screenLeadSeconds = medianOf(leadSamples, leadCount < leadWindow ? leadCount : leadWindow);
}

const char* audioDriverName() {
  const char* name = deviceId ? SDL_GetCurrentAudioDriver() : nullptr;
  return name ? name : "none";
}

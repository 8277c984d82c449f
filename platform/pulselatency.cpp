/*
 * Loads libpulse at run time, opens a second connection on a threaded main loop, and lists the
 * server's sink inputs whenever asked. The listing callback keeps the uncorked input of this
 * process with the highest index. It then publishes that input's buffer plus sink latency with an
 * SDL performance-counter stamp. Ask starts a new listing only when the context is ready and no
 * earlier listing is still running; Latest reads the two atomics without the loop's lock. Start
 * calls Stop first, so restarting is allowed, and Stop clears the stored answer.
 */
#include "platform/pulselatency.h"

#include <SDL2/SDL.h>

#ifdef KALVANE_PULSE_HEADERS
#include <dlfcn.h>
#include <pulse/pulseaudio.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace {

// The calls used, from libpulse.so.0 (loaded by hand: the program needs no
// libpulse to start, as SDL needs none).
struct PulseCalls {
  decltype(&pa_threaded_mainloop_new) mainloopNew;
  decltype(&pa_threaded_mainloop_get_api) mainloopApi;
  decltype(&pa_threaded_mainloop_start) mainloopStart;
  decltype(&pa_threaded_mainloop_stop) mainloopStop;
  decltype(&pa_threaded_mainloop_free) mainloopFree;
  decltype(&pa_threaded_mainloop_lock) lock;
  decltype(&pa_threaded_mainloop_unlock) unlock;
  decltype(&pa_context_new) contextNew;
  decltype(&pa_context_connect) connect;
  decltype(&pa_context_disconnect) disconnect;
  decltype(&pa_context_unref) contextUnref;
  decltype(&pa_context_get_state) state;
  decltype(&pa_context_get_sink_input_info_list) sinkInputs;
  decltype(&pa_operation_unref) operationUnref;
  decltype(&pa_proplist_gets) proplistGets;
};

void* library = nullptr;
PulseCalls pulse;
pa_threaded_mainloop* loop = nullptr;
pa_context* context = nullptr;
bool asking = false;  // an answer is on its way (under the loop's lock)

// The newest answer, written by the loop's thread.
std::atomic<uint64_t> answeredAt{0};
std::atomic<uint64_t> answeredMicros{0};
// The sink input that answered last: this process's newest stream.
uint32_t bestIndex = 0;
bool bestFound = false;
uint64_t bestMicros = 0;

// Stores the symbol's address (null when absent) through call and reports whether it was found.
template <typename T>
bool load(T* call, const char* name) {
  *call = reinterpret_cast<T>(dlsym(library, name));
  return *call != nullptr;
}

bool loadLibrary() {
  if (library) return true;
  // RTLD_NOW resolves everything here, so a broken library fails now rather than at its first
  // call.
  library = dlopen("libpulse.so.0", RTLD_NOW | RTLD_LOCAL);
  if (!library) return false;
  bool all = load(&pulse.mainloopNew, "pa_threaded_mainloop_new") &&
             load(&pulse.mainloopApi, "pa_threaded_mainloop_get_api") &&
             load(&pulse.mainloopStart, "pa_threaded_mainloop_start") &&
             load(&pulse.mainloopStop, "pa_threaded_mainloop_stop") &&
             load(&pulse.mainloopFree, "pa_threaded_mainloop_free") &&
             load(&pulse.lock, "pa_threaded_mainloop_lock") && load(&pulse.unlock, "pa_threaded_mainloop_unlock") &&
             load(&pulse.contextNew, "pa_context_new") && load(&pulse.connect, "pa_context_connect") &&
             load(&pulse.disconnect, "pa_context_disconnect") && load(&pulse.contextUnref, "pa_context_unref") &&
             load(&pulse.state, "pa_context_get_state") &&
             load(&pulse.sinkInputs, "pa_context_get_sink_input_info_list") &&
             load(&pulse.operationUnref, "pa_operation_unref") && load(&pulse.proplistGets, "pa_proplist_gets");
  // A library lacking any one call is closed and forgotten, so a later Start tries the load anew.
  if (!all) {
    dlclose(library);
    library = nullptr;
  }
  return all;
}

// One sink input per call, then one call with end set. Ours are the ones
// whose client process is this one; the newest of them is the show's.
void sinkInputListed(pa_context*, const pa_sink_input_info* info, int end, void*) {
  // The end call publishes the winner, micros before the stamp, and clears bestFound and asking so
  // the next Ask may list again; a listing where no input matched leaves the previous answer
  // standing.
  if (end) {
    if (bestFound) {
      answeredMicros.store(bestMicros);
      answeredAt.store(SDL_GetPerformanceCounter());
    }
    bestFound = false;
    asking = false;
    return;
  }
  if (!info || info->corked) return;
  const char* pid = pulse.proplistGets(info->proplist, "application.process.id");
  if (!pid || atol(pid) != long(getpid())) return;
  // Among several of this process's streams the highest index wins, ties replacing: inputs 7 then
  // 12 keep 12, and 12 then 7 also keep 12.
  if (bestFound && info->index < bestIndex) return;
  bestFound = true;
  bestIndex = info->index;
  // Example: buffer_usec 40000 and sink_usec 25000 give 65000 microseconds.
  bestMicros = uint64_t(info->buffer_usec) + uint64_t(info->sink_usec);
}

}  // namespace

bool pulseLatencyStart() {
  pulseLatencyStop();
  if (!loadLibrary()) return false;
  loop = pulse.mainloopNew();
  if (!loop) return false;
  context = pulse.contextNew(pulse.mainloopApi(loop), "kalvane latency");
  // The server SDL found: PULSE_SERVER or the session's own.
  if (!context || pulse.connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0 ||
      pulse.mainloopStart(loop) < 0) {
    // Stop frees whatever was made and nulls loop, so a later Ask does nothing.
    pulseLatencyStop();
    return false;
  }
  return true;
}

void pulseLatencyAsk() {
  if (!loop) return;
  pulse.lock(loop);
  // The lock guards asking and the context against the loop's thread, and asking lets only one
  // listing run at a time.
  if (!asking && pulse.state(context) == PA_CONTEXT_READY) {
    pa_operation* operation = pulse.sinkInputs(context, sinkInputListed, nullptr);
    if (operation) {
      asking = true;
      // The operation is dropped at once: its end is seen through the callback's end call, not by
      // polling it.
      pulse.operationUnref(operation);
    }
  }
  pulse.unlock(loop);
}

bool pulseLatencyLatest(double* microseconds, uint64_t* counter) {
  uint64_t at = answeredAt.load();
  // A stamp of zero means no answer since Start.
  if (!at) return false;
  *microseconds = double(answeredMicros.load());
  *counter = at;
  return true;
}

void pulseLatencyStop() {
  if (loop) {
    // The loop's thread is stopped before the context goes, so no callback runs during the
    // disconnect.
    pulse.mainloopStop(loop);
    if (context) {
      pulse.disconnect(context);
      pulse.contextUnref(context);
    }
    pulse.mainloopFree(loop);
  }
  loop = nullptr;
  context = nullptr;
  asking = false;
  bestFound = false;
  answeredAt.store(0);
}

#else

bool pulseLatencyStart() { return false; }
void pulseLatencyAsk() {}
bool pulseLatencyLatest(double*, uint64_t*) { return false; }
void pulseLatencyStop() {}

#endif

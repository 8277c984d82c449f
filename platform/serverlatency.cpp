/*
 * Polls a PulseAudio server through its own threaded main loop for the sink latency of this
 * process's playback streams, handing each to a callback on the loop's thread. Start installs the
 * callback once the connection is begun. Poll, at most every 200 ms, drops a finished listing and
 * starts a new one when the context is ready. Stop clears the callback under the lock before
 * tearing down, so no report arrives after it returns.
 */
#include "platform/serverlatency.h"

#include <pulse/pulseaudio.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>

namespace {

pa_threaded_mainloop* loop = nullptr;
pa_context* context = nullptr;
pa_operation* pending = nullptr;
void (*reportLatency)(double) = nullptr;
// Far in the past, so the first Poll asks at once.
double lastRequestMs = -1e9;

double nowMs() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// Runs on the server thread, once per playback stream of the server.
void streamInfo(pa_context*, const pa_sink_input_info* info, int last, void*) {
  // Each uncorked stream of this process reports on its own, so several streams give several
  // reports per listing; only sink_usec is passed, not the stream's buffer.
  if (last || !info || info->corked || !reportLatency) return;
  const char* pid = pa_proplist_gets(info->proplist, PA_PROP_APPLICATION_PROCESS_ID);
  if (!pid || strtol(pid, nullptr, 10) != long(getpid())) return;
  reportLatency(double(info->sink_usec));
}

}  // namespace

bool serverLatencyStart(void (*report)(double latencyUs)) {
  serverLatencyStop();
  loop = pa_threaded_mainloop_new();
  if (!loop) return false;
  context = pa_context_new(pa_threaded_mainloop_get_api(loop), "kalvane output latency");
  if (!context || pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0 ||
      pa_threaded_mainloop_start(loop) < 0) {
    // Stop frees the context and loop made so far and leaves both null for a retry.
    serverLatencyStop();
    return false;
  }
  reportLatency = report;
  lastRequestMs = -1e9;
  return true;
}

void serverLatencyPoll() {
  if (!loop) return;
  double now = nowMs();
  // Example: polls at 0, 150 and 210 ms ask at 0 and 210 only.
  if (now - lastRequestMs < 200.0) return;
  lastRequestMs = now;
  pa_threaded_mainloop_lock(loop);
  // A listing still running is left alone, so at most one is outstanding.
  if (pending && pa_operation_get_state(pending) != PA_OPERATION_RUNNING) {
    pa_operation_unref(pending);
    pending = nullptr;
  }
  // Until the connection is up (or when it failed) there is nothing to ask.
  if (!pending && pa_context_get_state(context) == PA_CONTEXT_READY)
    pending = pa_context_get_sink_input_info_list(context, streamInfo, nullptr);
  pa_threaded_mainloop_unlock(loop);
}

void serverLatencyStop() {
  if (!loop) return;
  pa_threaded_mainloop_lock(loop);
  reportLatency = nullptr;
  if (pending) {
    pa_operation_cancel(pending);
    pa_operation_unref(pending);
    pending = nullptr;
  }
  if (context) {
    pa_context_disconnect(context);
    pa_context_unref(context);
    context = nullptr;
  }
  pa_threaded_mainloop_unlock(loop);
  pa_threaded_mainloop_stop(loop);
  pa_threaded_mainloop_free(loop);
  loop = nullptr;
}

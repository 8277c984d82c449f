// What the browser build asks of its page (web.cpp, emscripten only).
#pragma once

#include <cstddef>
#include <cstdint>

// Gives the frame loop back to the browser once: until the next animation
// frame in live play (the browser shows what was drawn and paces the show by
// its refresh), or at once in virtual time.
void platformPageYield(bool live);
// Puts a new canvas in place of the current one: the setup dialog's software
// window and the show's GL window cannot share a canvas.
void platformPageFreshCanvas();
// Hands a finished frame (RGB rows from the top) to the page, numbered as
// the whole show's frame.
void platformPageFrame(uint64_t index, const unsigned char* rgb, int width, int height);
// Hands a finished sound (a whole WAV file, and its name) to the page.
void platformPageSound(const char* name, const unsigned char* wav, size_t bytes);
// Tells the page that the program has ended, with its exit status.
void platformPageEnd(int status);
// Tells the page which scene (1 to 10) the show is in.
void platformPageScene(int scene);
// Sound in the page starts only once the browser lets the audio context
// run, which most browsers allow after a click, a tap or a key. Returns at
// once when it runs already (or the page has no audio); otherwise the page
// says "Click or press a key to start" over a black stage and this waits,
// the frame loop given back to the browser, for that gesture. The gesture
// does nothing else: the show never sees it. False when the context still
// does not run after it (the show then plays on the silent clock).
bool platformPageAwaitSoundStart();

// The page's sound path, for the heard position. Before the device opens:
// the audio context at the module's rate (no resampling between the show's
// frames and the browser's). Once it is open: each output block's playback
// time is kept, read by platformPageBlockTime from inside the block's
// callback (-1 before any).
void platformPagePrepareAudio(int sampleRate);
void platformPageWatchAudioBlocks();
double platformPageBlockTime();
// The audio context's time now being heard, by its output timestamp (or its
// time less the latencies it reports); -1 without a context.
double platformPageHeardTime();
// What the context reports of its latencies, in milliseconds (-1 unknown).
double platformPageOutputLatencyMs();
// Milliseconds the page was hidden since the last call: the show pauses,
// picture and sound, while nobody sees it.
double platformPageHiddenMs();

// The page's own controls (study mode's control bar): each request the page
// has queued (Module.pageRequests, [what, argument] pairs), taken in order
// by the message pump as msgPage messages; false when none waits.
bool platformPageTakeRequest(uint32_t* what, uint32_t* argument);
// Tells the page the settings the show runs with (the dialog's choices or
// the command line's): the page takes fullscreen for them and runs the show
// again with them.
void platformPageSettings(bool fullscreen, bool sound, int width, int height);

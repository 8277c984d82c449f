// Module playback over libopenmpt. Live mode plays through SDL audio (or
// silently on the no-sound device); virtual mode renders the module silently
// up to the virtual clock. Either way the position the show reads is the one
// being heard: order in the low 16 bits, row in the high 16 bits.
#pragma once

#include <cstddef>
#include <cstdint>

enum AudioDevice { audioDefaultDevice = -1, audioNoSound = -2 };

const int audioSampleRate = 44100;

// Module library version: the runtime's and the one the program was built
// against, both as major << 16 | minor.
uint32_t audioLibraryVersion();
uint32_t audioBuiltVersion();

// Opens the output: -1 the default device, -2 no sound. False when the
// device cannot be opened (nothing is held then).
bool audioInit(int device);
bool audioLoadModule(const char* path);
bool audioLoadModuleMemory(const void* data, size_t size);
// What the last load found wrong with the module, in words for one line
// after its name ("" when nothing): "missing", "cut short at byte N (...)",
// libopenmpt's warnings while reading it, or why it could not be read. A
// module loaded with trouble plays as far as it goes.
const char* audioModuleTrouble();
// Starts the module at order 0; its position then follows the clock.
bool audioPlay();
void audioStop();
// Study mode: the position of the silently rendered module is taken from
// a second copy of it that only ever renders forward, remembering the
// position at every millisecond it passes, so a show wound back finds its
// positions again without rendering. The playing module is set to the
// clock's moment when the output is let go (audioHoldOutput(false)).
void audioRememberPositions(bool on);
// Renders the remembering copy ahead for about budgetMs of wall time.
void audioRememberAhead(double budgetMs);
// Bytes kept for the remembered positions and the copy.
size_t audioRememberedBytes();
// Study mode winds the show back: the playing module goes back to order 0
// as audioPlay leaves it, with the clock read now as the start of play.
void audioRewind();
// The clock reading that play started at (after audioPlay or audioRewind),
// and moving it: a checkpoint put back on a clock started anew.
uint32_t audioPlayStart();
void audioSetPlayStart(uint32_t ticks);
void audioFreeModule();
void audioFree();
bool audioHasModule();

// Holds the output back while the show catches up: a playing module then
// renders silently up to the clock, as on the no-sound device. Releasing it
// lets the device play on from exactly where the module has got to.
void audioHoldOutput(bool hold);

// The position being heard now: order | row << 16.
uint32_t audioGetPosition();
uint32_t audioGetVolume();
void audioSetVolume(uint32_t volume);

// Tests: replace the module's position by a scripted one, a function of the
// milliseconds since audioPlay. Null restores the module.
typedef uint32_t (*PositionScript)(uint32_t msSincePlay);
void audioSetPositionScript(PositionScript script);

// Capture: renders the next frames of interleaved stereo 16-bit audio from a
// separate copy of the module (virtual mode). Returns frames written.
size_t audioRenderCapture(int16_t* out, size_t frames);
// Seconds from the loaded module's start to the start of an order, or -1
// when there is no module or no such order (capture's progress estimate).
double audioTimeAtOrder(int order);

// The same for several orders at once (one copy of the module).
void audioTimesAtOrders(const int* orders, double* seconds, int count);

// The output latency the heard position is corrected by, in milliseconds
// (0 without a device): the device buffer and the sound system's way to the
// ear, and where that figure comes from, in words.
double audioLatencyMs();
const char* audioLatencySource();
// The way from a position read to the screen, measured over the last
// frames, in milliseconds: the position read is the one heard when the
// frame is seen. The platform calls audioFrameShown once each live frame
// has been handed to the screen.
double audioScreenLeadMs();
void audioFrameShown();
// The sound output in use: the audio driver's name, or "none".
const char* audioDriverName();

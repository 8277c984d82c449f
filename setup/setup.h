// The setup dialog: screen mode, sound and resolution before the show.
#pragma once

#include <cstddef>
#include <vector>

// Control ids, as the dialog's template numbers them.
enum SetupControl {
  setupStart = 1,  // "Start demo", the default button
  setupCancel = 2,
  setupFullscreen = 1000,
  setupWindow = 1001,
  setupSound = 1002,
  setupNoSound = 1003,
  setupScale05 = 1004,
  setupScale10 = 1005,
  setupScale125 = 1006,
  setupScale16 = 1007,
};

// Shows the dialog in its own small window (SDL video must be running) and
// returns when it ends. "Start demo" writes soundDevice, screenWidth,
// screenHeight, windowMode and setupCancelled = 0; "Cancel", Escape or the
// close box write setupCancelled = 1 only. The jingle loops while it is open.
// The window is gone when this returns. When no window can be opened the
// settings are left as they are.
void runSetupDialog();

// ------------------------------------------------ tests and tools

// Called after every frame the dialog shows, with the frame's number from 0.
typedef void (*SetupFrameHook)(int frame);
void setupSetFrameHook(SetupFrameHook hook);
// Called once when the dialog has ended: settings written, jingle stopped,
// window still open.
typedef void (*SetupCloseHook)();
void setupSetCloseHook(SetupCloseHook hook);
// The dialog cancels itself after this many frames. 0 restores the default:
// 300 frames in virtual mode, no limit live.
void setupSetFrameLimit(int frames);
// Plays this WAV file (in memory, kept by the caller) in place of the jingle
// resource; null restores the resource.
void setupUseJingle(const unsigned char* wav, size_t size);

bool setupDialogOpen();
bool setupJinglePlaying();
unsigned setupWindowId();
// Centre of a control in the dialog's client area; false for an unknown id.
bool setupControlCentre(int id, int* x, int* y);
// The dialog's client area as last shown, RGB rows from the top.
bool setupReadFrame(std::vector<unsigned char>* rgb, int* width, int* height);

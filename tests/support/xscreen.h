// A private X server for tests (Xvfb), and what a test looks at on it:
// the screen's pixels, its modes, its windows. Kept apart from the show's
// headers, whose names clash with Xlib's.
#pragma once

#include <string>
#include <utility>
#include <vector>

struct Xvfb {
  int pid = -1;
  std::string display;  // ":N"
};
// Starts Xvfb with one screen of width x height at depth bits (24, or 16
// with 5-6-5 visuals alone); it picks a free display number itself. False
// (nothing left running) when it cannot start.
bool startXvfb(int width, int height, Xvfb* server, int depth = 24);
// Stops it by its process id, bounded.
void stopXvfb(Xvfb* server);
// Waits up to timeoutMs for a child to end.
bool waitChild(int pid, int timeoutMs, int* status);

typedef struct _XDisplay XConnection;
XConnection* xOpen(const std::string& display);
void xClose(XConnection* x);
// The mode of every CRTC that shows something, and the screen's size.
std::string screenModes(XConnection* x);
// Offers these sizes as further modes of the display's output, so that a
// program that changes the mode can.
void offerModes(XConnection* x, const std::vector<std::pair<int, int>>& sizes);
// The whole screen, RGB rows from the top (each channel widened to 8 bits).
std::vector<unsigned char> screenshot(XConnection* x, int* width, int* height);
// The first top-level window that is on the screen, with its size; 0 if none.
unsigned long shownWindow(XConnection* x, int* width, int* height);
// The first top-level window on the screen of exactly that size; 0 if none
// (Wine keeps 1x1 helper windows mapped beside the program's own).
unsigned long shownWindowOfSize(XConnection* x, int width, int height);
// Whether the window's _NET_WM_STATE holds the named state.
bool hasWindowState(XConnection* x, unsigned long window, const char* stateName);

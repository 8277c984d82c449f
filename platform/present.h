// Showing a picture rendered at one size on a screen of another: the show
// draws into an offscreen framebuffer of the render size, which looks to it
// like the window's own (viewport, scissor box and read-back all at that
// size); at every swap the picture is drawn scaled, as a texture with
// linear filtering and its shape kept, into the middle of the window, the
// rest of the window black.
#pragma once

// The part of a screen the picture fills: the largest area of the picture's
// shape that fits, centred. x and y count from the top left corner.
struct PresentArea {
  int x, y, width, height;
};
PresentArea presentArea(int screenWidth, int screenHeight, int pictureWidth, int pictureHeight);

// With the window's GL context current: makes the offscreen framebuffer of
// the given size (a colour texture and a depth buffer as deep as the
// window's), binds
// it for all drawing and reading, and sets the viewport and scissor box to
// the whole of it, as a new window of that size would have them. False when
// the driver offers no framebuffer objects or the size is refused; the
// window's own framebuffer then stays bound.
bool presentStart(int width, int height);
// Deletes the offscreen framebuffer (with its context still current).
void presentStop();
bool presentActive();
void presentSize(int* width, int* height);
// Draws the picture scaled into the window's back buffer of the given size
// and clears the bars; every piece of GL state it touches is put back.
void presentFrame(int windowWidth, int windowHeight);

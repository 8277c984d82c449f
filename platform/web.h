// What the browser build asks of its page (web.cpp, emscripten only).
#pragma once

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
// Tells the page that the program has ended, with its exit status.
void platformPageEnd(int status);
// Tells the page which scene (1 to 10) the show is in.
void platformPageScene(int scene);

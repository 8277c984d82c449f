// The browser page's side of study mode (page.cpp, the web build only).
#pragma once

#include "platform/platform.h"

// A msgPage request: a StudyCommand number (study/study.h), or one of
// these: a frame to seek to; a click on the picture at a pixel of it
// (x | y << 16), which seeks on the timeline and plays or pauses elsewhere.
const uint32_t pageSeekFrame = 100;
const uint32_t pageClickAt = 101;

// The show's window procedure with the page's requests taken first.
void pageWindowProcedure(const Message& message);

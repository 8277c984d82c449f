// The browser page's side of study mode (page.cpp, the web build only).
#pragma once

#include "platform/platform.h"

// A msgPage request: a StudyCommand number (study/study.h), or this one,
// whose argument is a frame to seek to.
const uint32_t pageSeekFrame = 100;

// The show's window procedure with the page's requests taken first.
void pageWindowProcedure(const Message& message);

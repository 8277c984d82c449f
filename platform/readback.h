// Reading finished frames back from the GL, for capture.
//
// With pixel buffer objects a read is only queued: the driver copies the
// frame while the show goes on drawing the next one, and the pixels are
// collected a frame or two later. Without them (or when asked) each read
// completes at once and is collected right away. OpenGL ES, which reads only
// RGBA, is read so and packed to RGB.
#pragma once

#include <string>

// Starts reading frames of width x height (the drawable's size) as RGB, rows
// from the bottom. Needs the GL context current. False when the buffers
// cannot be made.
bool readbackStart(int width, int height, bool queued);
// Frees the buffers; the context must still be current.
void readbackStop();
bool readbackQueued();

// Queues the read of the frame just drawn.
void readbackRequest();
// Reads requested and not yet collected.
int readbackPending();
// Reads that may stay pending before the oldest has to be collected.
int readbackDepth();
// The pixels of the oldest pending read, waiting for it when need be; valid
// until readbackRelease. Null when nothing is pending, or when that read
// failed (the GL answered it with an error, or lost its context): the read
// is then done with, and readbackFailure says why.
const unsigned char* readbackCollect();
void readbackRelease();
// Why the last read collected failed, as the end of a sentence ("the GL
// lost its context").
std::string readbackFailure();

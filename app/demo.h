// The program from the chosen settings to the end of the show.
#pragma once

// Opens the window and GL context, prepares the assets, starts the music and
// runs the scene chain, then closes. mode is platformLive or platformVirtual.
// Returns the process exit status: 0 after the show or a cancel, 1 when
// start-up failed (the message has been shown), 2 when the start given by
// setStartAt lies past the end of the show.
int runShow(int mode);

// The fixed letterbox of the four offered widths; false for any other width.
bool letterboxFor(int width, int box[4]);

// Frames read back from PNG files and compared, and told apart by scene:
// what the frame comparisons of the --gles run and of the web page share.
#pragma once

#include <string>
#include <vector>

// An 8-bit RGB or RGBA PNG (not interlaced) as RGB rows from the top; empty
// when the bytes are anything else.
std::vector<unsigned char> decodePngRgb(const std::string& png, int* width, int* height);
// Peak signal-to-noise ratio over the three channels; 99 dB for identical
// pictures, 0 for pictures of different sizes.
double psnr(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b);

// DIR/frame_NNNNNN.png, as --frames names its files.
std::string framePath(const std::string& dir, int frame);
// How many frames DIR holds from frame 0 on without a gap.
int countFrames(const std::string& dir);
// Pictures of one size (RGB rows) side by side, left to right.
std::vector<unsigned char> sideBySide(const std::vector<const std::vector<unsigned char>*>& pictures, int width,
                                      int height);
// The frames of a whole-show run of `frames` frames, by scene, from its
// sync log's text: each scene frame reads the music position once, so the
// log's lines are the run's last frames, after the loading frames. False
// with *why on a line that is no position or a log longer than the run.
bool framesByScene(const std::string& syncLog, int frames, std::vector<std::vector<int>>* byScene, std::string* why);

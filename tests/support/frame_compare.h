// Frames read back from PNG files and compared.
#pragma once

#include <string>
#include <vector>

// An 8-bit RGB or RGBA PNG (not interlaced) as RGB rows from the top; empty
// when the bytes are anything else.
std::vector<unsigned char> decodePngRgb(const std::string& png, int* width, int* height);
// Peak signal-to-noise ratio over the three channels; 99 dB for identical
// pictures, 0 for pictures of different sizes.
double psnr(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b);

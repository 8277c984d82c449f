// A small PNG writer (8-bit RGB), for captured frames and contact sheets.
#pragma once

#include <string>
#include <vector>

// Rows from the top. False when the file cannot be written whole.
bool writePng(const std::string& path, const unsigned char* rgb, int width, int height);
// The same, encoded into memory.
std::vector<unsigned char> encodePng(const unsigned char* rgb, int width, int height);

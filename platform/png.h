// A small PNG writer (8-bit RGB), for captured frames and contact sheets.
#pragma once

#include <string>
#include <vector>

// Rows from the top. False when the file cannot be written whole.
bool writePng(const std::string& path, const unsigned char* rgb, int width, int height);
// The same, encoded into memory; a note, when given, goes into a text
// chunk right after the header (a capture's frames carry their frame rate).
std::vector<unsigned char> encodePng(const unsigned char* rgb, int width, int height, const std::string& note = "");
// Reads a PNG's size and its note ("" when it has none). False when the
// file cannot be read or is not a PNG.
bool readPngHeader(const std::string& path, int* width, int* height, std::string* note);

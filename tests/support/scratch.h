// A scratch folder for tests that run the show from files: made under /tmp
// with an empty data/, entered, and left and removed afterwards.
#pragma once

#include <string>

struct ScratchFolder {
  std::string path;
  std::string oldCwd;
};

// False when the folder cannot be made or entered.
bool enterScratchFolder(const char* stem, ScratchFolder* folder);
// Goes back where the test was and removes the folder; false on failure.
bool leaveScratchFolder(const ScratchFolder& folder);

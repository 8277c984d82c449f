#include "support/files.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

// Every test program, and every program a test starts, says its faults on
// stderr alone and never stops for a message box (an X server with fonts
// would show SDL's box and wait for a click). Set here, at the program's
// start, since ctest takes one variable only from the tests' discovered
// environment.
namespace {
const bool noMessageBoxes = setenv("KALVANE_NO_MESSAGE_BOXES", "1", 0) == 0;
}

std::string readFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

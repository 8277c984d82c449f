/*
 * Turns argv into a CommandLine, then into the show's settings. parseCommandLine walks the
 * arguments once, checks each value with the strict parsers below, and stops at the first bad
 * option with a one-line message in *error. Conflicting combinations are checked only after the
 * walk, so their order does not matter. applyCommandLine then copies the given choices into the
 * globals and hands the display and mode-switch choice to the platform.
 */
#include "app/cli.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "show/shell.h"
#include "show/startat.h"

namespace {

// Plain decimal digits only (no sign, spaces or base prefix), 1 to max.
bool parseUnsigned(const char* text, unsigned long max, unsigned* out) {
  // Digits only, so strtoul never sees a sign, space or prefix. Nine digits at most keeps the
  // value below a billion, so it cannot overflow before the range check. "0012" reads as 12; ""
  // and "+5" fail.
  if (!text || !*text || strspn(text, "0123456789") != strlen(text) || strlen(text) > 9) return false;
  unsigned long v = strtoul(text, nullptr, 10);
  // "0" and "000" fail, so no size or frame rate can be zero.
  if (v == 0 || v > max) return false;
  *out = unsigned(v);
  return true;
}

bool parseSize(const char* text, int* width, int* height) {
  if (!text) return false;
  // Splits at the first lowercase x: "1280x720" gives 1280 and 720, while "1280X720", "x720"
  // (empty width) and "1280x720x3" (height "720x3") fail.
  const char* x = strchr(text, 'x');
  if (!x) return false;
  std::string w(text, x - text);
  unsigned wv, hv;
  // No window is larger (SDL's limit); what the GL and the memory allow is
  // checked once they are known.
  if (!parseUnsigned(w.c_str(), 16384, &wv) || !parseUnsigned(x + 1, 16384, &hv)) return false;
  *width = int(wv);
  *height = int(hv);
  return true;
}

bool parseFps(const char* text, unsigned* num, unsigned* den) {
  if (!text) return false;
  const char* slash = strchr(text, '/');
  // Without a slash the rate is whole, 1 to 1000, over 1. With a slash each side may reach 1000000
  // and only the quotient is limited: "60000/1001" is about 59.94 and passes, while "1/2" is 0.5
  // and fails.
  if (!slash) {
    *den = 1;
    return parseUnsigned(text, 1000, num);
  }
  std::string n(text, slash - text);
  if (!parseUnsigned(n.c_str(), 1000000, num) || !parseUnsigned(slash + 1, 1000000, den)) return false;
  double fps = double(*num) / *den;
  return fps >= 1.0 && fps <= 1000.0;
}

bool parseSeconds(const char* text, double* out) {
  double v = 0;
  // Written as !(v > 0.0) so that zero, negatives and a NaN all fail; the top is one day, 86400
  // seconds.
  if (!text || !parseDecimal(text, &v) || !(v > 0.0) || v > 86400.0) return false;
  *out = v;
  return true;
}

}  // namespace

// A string literal, so it lives for the whole program. It ends in a newline, which lets the caller
// print it right after the error line.
const char* usageText() {
  return "usage: kalvane [options]\n"
         "  (no options)         show the setup dialog, then the demo\n"
         "  --window             play in a window\n"
         "  --fullscreen         play fullscreen\n"
         "  --scale S            0.5, 1.0, 1.25 or 1.6 times 640x480\n"
         "  --size WxH           any other render size\n"
         "  --nosound            play silently\n"
         "  --no-setup           skip the dialog (implied by the options above)\n"
         "  --no-vsync           do not wait for the display's refresh\n"
         "  --display N          play on display N (from 0; default: the dialog's)\n"
         "  --mode-switch        fullscreen switches the display's mode, not scaling\n"
         "  --capture FILE.mp4   render the show into a video (.mp4, .mkv or .mov)\n"
         "  --frames DIR         render the show into numbered PNGs and a WAV\n"
         "  --fps N[/D]          frame rate of a capture (default 60)\n"
         "  --duration S         play or capture only S seconds (from the start)\n"
         "  --start-at WHEN      start at a time (95, 95.5, 1:35) or a scene\n"
         "                       (scene:1 to scene:10), in play and in captures\n"
         "  --audio-only         with --frames: write only the audio (a WAV)\n"
         "  --overwrite          with --frames: replace frames of another size or rate\n"
         "  --sync-log FILE      write each frame's clock and music position\n"
         "  --gles               draw through OpenGL ES 2 (Linux; play and captures)\n"
         "  --study              live play to study: pause, step, seek, timeline\n"
         "  --help, --version\n";
}

// Starts from a fresh CommandLine, so nothing from an earlier parse survives. On failure, *out
// keeps what was parsed before the bad option.
bool parseCommandLine(int argc, char** argv, CommandLine* out, std::string* error) {
  *out = CommandLine();
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    // The next argument is looked at for every option, but only options that call needValue take
    // it. For "--window --fullscreen" both are handled, and the later one wins.
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    auto needValue = [&](const char* what) {
      if (!value) {
        *error = std::string("option ") + arg + " needs " + what;
        return false;
      }
      // Consuming the value keeps the loop from reading it as an option; a value that starts with
      // -- is still taken as a value.
      ++i;
      return true;
    };
    auto notEmpty = [&](const char* what) {
      if (*value) return true;
      *error = std::string("option ") + arg + " needs " + what + ", not an empty name";
      return false;
    };
    if (!strcmp(arg, "--help") || !strcmp(arg, "-h")) {
      out->help = true;
    } else if (!strcmp(arg, "--version")) {
      out->version = true;
    } else if (!strcmp(arg, "--window")) {
      // 2 is a window and 1 is fullscreen, which runShow tests as windowMode == 1.
      out->windowMode = 2;
      out->skipSetup = true;
    } else if (!strcmp(arg, "--fullscreen")) {
      out->windowMode = 1;
      out->skipSetup = true;
    } else if (!strcmp(arg, "--nosound")) {
      // -2 means silent; 0 stays "not given" so applyCommandLine keeps the current device.
      out->soundDevice = -2;
      out->skipSetup = true;
    } else if (!strcmp(arg, "--no-setup")) {
      out->skipSetup = true;
    } else if (!strcmp(arg, "--no-vsync")) {
      out->vsync = false;
    } else if (!strcmp(arg, "--mode-switch")) {
      out->modeSwitch = true;
    } else if (!strcmp(arg, "--display")) {
      if (!needValue("a display number")) return false;
      errno = 0;
      char* end = nullptr;
      long n = strtol(value, &end, 10);
      // strtol alone would accept a leading space or sign, so the first character must be a digit.
      // *end rejects trailing text and errno an overflow: "1" passes; "-1", " 1", "1a" and "64"
      // fail.
      if (*value < '0' || *value > '9' || *end || errno || n > 63) {
        *error = std::string("bad display number '") + value + "' (use 0 for the first display, 1 for the next...)";
        return false;
      }
      out->display = int(n);
    } else if (!strcmp(arg, "--scale")) {
      if (!needValue("a scale (0.5, 1.0, 1.25 or 1.6)")) return false;
      static const struct {
        const char* name;
        int width, height;
      } scales[] = {{"0.5", 320, 240}, {"1.0", 640, 480}, {"1", 640, 480}, {"1.25", 800, 600}, {"1.6", 1024, 768}};
      bool found = false;
      for (const auto& s : scales) {
        if (!strcmp(value, s.name)) {
          out->width = s.width;
          out->height = s.height;
          found = true;
        }
      }
      if (!found) {
        *error = std::string("bad scale '") + value + "' (use 0.5, 1.0, 1.25 or 1.6)";
        return false;
      }
      // --scale and --size write the same fields, so the later one wins. sizeGiven tells
      // applyCommandLine to replace the screen size.
      out->sizeGiven = true;
      out->skipSetup = true;
    } else if (!strcmp(arg, "--size")) {
      if (!needValue("a size WxH")) return false;
      if (!parseSize(value, &out->width, &out->height)) {
        *error = std::string("bad size '") + value + "' (use WxH, such as 1280x720, at most 16384x16384)";
        return false;
      }
      out->sizeGiven = true;
      out->skipSetup = true;
    } else if (!strcmp(arg, "--capture")) {
      if (!needValue("a file name") || !notEmpty("a file name")) return false;
      if (!captureContainer(value)) {
        *error = std::string("cannot capture into '") + value + "': the name must end in .mp4, .mkv or .mov";
        return false;
      }
      out->capturePath = value;
      out->skipSetup = true;
    } else if (!strcmp(arg, "--frames")) {
      if (!needValue("a directory") || !notEmpty("a directory")) return false;
      out->framesDir = value;
      out->skipSetup = true;
    } else if (!strcmp(arg, "--fps")) {
      if (!needValue("a frame rate")) return false;
      if (!parseFps(value, &out->fpsNum, &out->fpsDen)) {
        *error = std::string("bad frame rate '") + value + "' (use N or N/D, such as 60 or 60000/1001)";
        return false;
      }
      // Lets the check after the loop tell whether --fps appeared at all.
      out->fpsGiven = true;
    } else if (!strcmp(arg, "--duration")) {
      if (!needValue("a number of seconds")) return false;
      if (!parseSeconds(value, &out->durationSeconds)) {
        *error = std::string("bad duration '") + value + "' (use seconds, such as 10 or 2.5)";
        return false;
      }
    } else if (!strcmp(arg, "--start-at")) {
      if (!needValue("a time or scene:N")) return false;
      // parseStartAt writes its own full message into *error, so the usage is not printed after
      // it.
      if (!parseStartAt(value, &out->startAt, error)) {
        out->usageAfterError = false;
        return false;
      }
    } else if (!strcmp(arg, "--audio-only")) {
      out->audioOnly = true;
    } else if (!strcmp(arg, "--overwrite")) {
      out->overwrite = true;
    } else if (!strcmp(arg, "--study")) {
      out->study = true;
    } else if (!strcmp(arg, "--gles")) {
      out->gles = true;
    } else if (!strcmp(arg, "--sync-log")) {
      if (!needValue("a file name")) return false;
      out->syncLogPath = value;
    } else {
      *error = std::string("unknown option '") + arg + "'";
      // Any argument that is not an option, a bare name included, ends parsing here.
      return false;
    }
  }
  // Checked after the walk, so "--frames DIR --audio-only" and "--audio-only --frames DIR" behave
  // the same.
  if (!out->capturePath.empty() && !out->framesDir.empty()) {
    *error = "--capture and --frames cannot be used together";
    return false;
  }
  if (out->study && (!out->capturePath.empty() || !out->framesDir.empty())) {
    *error = "--study is for live play; it cannot be used with --capture or --frames";
    return false;
  }
  if (out->audioOnly && out->framesDir.empty()) {
    *error = "--audio-only goes with --frames DIR";
    return false;
  }
  if (out->overwrite && out->framesDir.empty()) {
    *error = "--overwrite goes with --frames DIR";
    return false;
  }
  // --help and --version are exempt, so "--fps 30 --help" still prints the usage.
  if (out->fpsGiven && out->capturePath.empty() && out->framesDir.empty() && !out->help && !out->version) {
    // Live play runs at the display's refresh.
    *error = "--fps applies to captures (--capture FILE or --frames DIR); live play follows the display";
    out->usageAfterError = false;
    return false;
  }
  return true;
}

void applyCommandLine(const CommandLine& line) {
  // A zero windowMode or soundDevice means not given, so the earlier values stay. The display and
  // modeSwitch are passed on every time, -1 and false included.
  if (line.windowMode) windowMode = line.windowMode;
  if (line.soundDevice) soundDevice = line.soundDevice;
  if (line.sizeGiven) {
    screenWidth = line.width;
    screenHeight = line.height;
  }
  platformChooseDisplay(line.display);
  platformSetModeSwitch(line.modeSwitch);
}

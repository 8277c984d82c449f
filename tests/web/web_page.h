// The browser build's page under test: served from 127.0.0.1, opened in
// headless Chromium with software WebGL, its DOM read back.
#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/frame_compare.h"

// A static HTTP server (tests/web/serve.py) on a free port of 127.0.0.1,
// serving the web build's folder, with the faults given (serve.py's flags,
// such as {"--refuse", "kalvane.data"}); stopped by its PID when the object
// goes.
struct WebServer {
  pid_t pid = -1;
  int port = 0;
  std::string error;
  bool start(const std::vector<std::string>& faults = {});
  ~WebServer();
  std::string url(const std::string& page) const;
};

// What a page said when Chromium dumped it.
struct PageDump {
  bool done = false;          // the #done element was there
  int status = -1;            // its data-status
  std::string message;        // the page's own line (#message)
  std::string notes;          // the lines a failed run printed before its last (#notes)
  std::string text;           // what ?help or ?version printed (#text)
  bool barShown = true;       // the progress bar is still there
  std::string sound;          // the WAV handed to the page (audio#sound), its bytes
  std::map<int, std::string> frames;  // data-frame -> PNG bytes of each img.frame
  std::string log;            // Chromium's own output
};

// Chromium's flags for drawing WebGL in software without a display.
std::vector<std::string> chromiumFlags(const std::string& profileDir);
// Opens the page and dumps its DOM once its work is done (virtual time,
// bounded by budgetSeconds of it and by a wall-clock limit).
PageDump dumpPage(const WebServer& server, const std::string& page, int budgetSeconds, const std::string& logPath,
                  const std::vector<std::string>& extraFlags = {});


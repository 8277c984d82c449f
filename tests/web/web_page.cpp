/*
 * Runs a static HTTP server as a child process on a free loopback port, opens a page in headless
 * Chromium with virtual time, and turns the dumped DOM into a PageDump. WebServer::start must
 * succeed before url() means anything, and the destructor stops the child it started. dumpPage
 * builds one shell command with each flag single-quoted, runs it under a wall-clock timeout, and
 * reads back the DOM and Chromium's log. It then removes the temporary profile and scans the DOM
 * by plain string search, so attributes must be double-quoted and preceded by a space.
 */
#include "web/web_page.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "faults/fault_run.h"

namespace {

// A port nobody listens on right now.
int freePort() {
  // Binding to port zero lets the kernel choose an unused port, which getsockname reads back; any
  // failure returns 0, which start reports as no free port.
  int s = socket(AF_INET, SOCK_STREAM, 0);
  if (s < 0) return 0;
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int port = 0;
  if (bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) == 0)
    port = ntohs(address.sin_port);
  close(s);
  return port;
}

// True once a TCP connect to the loopback port succeeds; start polls this until the child server
// listens.
bool answers(int port) {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  if (s < 0) return false;
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(uint16_t(port));
  bool ok = connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(s);
  return ok;
}

// The leading space in the key keeps a search for "frame" from matching inside "data-frame". A
// missing attribute or an unclosed quote gives "".
std::string attribute(const std::string& tag, const char* name) {
  std::string key = std::string(" ") + name + "=\"";
  size_t at = tag.find(key);
  if (at == std::string::npos) return "";
  at += key.size();
  size_t end = tag.find('"', at);
  return end == std::string::npos ? "" : tag.substr(at, end - at);
}

// Collects 6 bits per character and emits a byte whenever 8 are available. Characters outside the
// alphabet, including '=' padding, are skipped, so "TWE=" gives "Ma".
std::string fromBase64(const std::string& text) {
  std::string out;
  unsigned bits = 0;
  int count = 0;
  for (char c : text) {
    int v = c >= 'A' && c <= 'Z' ? c - 'A' : c >= 'a' && c <= 'z' ? c - 'a' + 26 : c >= '0' && c <= '9' ? c - '0' + 52
          : c == '+' ? 62 : c == '/' ? 63 : -1;
    if (v < 0) continue;
    bits = bits << 6 | unsigned(v);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out.push_back(char((bits >> count) & 0xFF));
    }
  }
  return out;
}

// The text of the element with this id (up to its first child), entities
// decoded.
std::string elementText(const std::string& dom, const char* id) {
  size_t at = dom.find(std::string("id=\"") + id + "\"");
  if (at == std::string::npos) return "";
  at = dom.find('>', at);
  if (at == std::string::npos) return "";
  // The text runs up to the next '<'. If there is none, npos makes substr take the rest of the
  // DOM.
  std::string raw = dom.substr(at + 1, dom.find('<', at) - at - 1), text;
  static const struct {
    const char* entity;
    char c;
  } entities[] = {{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&#39;", '\''}, {"&nbsp;", ' '}};
  // Decoding is a single pass, so "&amp;lt;" becomes "&lt;", not "<".
  for (size_t i = 0; i < raw.size(); ++i) {
    bool decoded = false;
    for (const auto& e : entities) {
      size_t n = strlen(e.entity);
      if (raw.compare(i, n, e.entity) == 0) {
        text += e.c;
        i += n - 1;
        decoded = true;
        break;
      }
    }
    if (!decoded) text += raw[i];
  }
  return text;
}

// The opening tag of the element with this id ("" when there is none).
std::string elementTag(const std::string& dom, const char* id) {
  size_t at = dom.find(std::string("id=\"") + id + "\"");
  if (at == std::string::npos) return "";
  // rfind walks back from the id to the '<' that opens its tag; the result leaves out the closing
  // '>'.
  size_t start = dom.rfind('<', at), end = dom.find('>', at);
  return end == std::string::npos ? "" : dom.substr(start, end - start);
}

}  // namespace

bool WebServer::start(const std::vector<std::string>& faults) {
  std::string root = KALVANE_WEB_BUILD;
  if (readFile(root + "/index.html").empty() || readFile(root + "/kalvane.wasm").empty()) {
    error = "no web build in " + root;
    return false;
  }
  port = freePort();
  if (!port) {
    error = "no free port on 127.0.0.1";
    return false;
  }
  // The faults follow the port and root as extra arguments to serve.py.
  std::vector<std::string> command = {"python3", KALVANE_SOURCE_DIR "/tests/web/serve.py", std::to_string(port), root};
  command.insert(command.end(), faults.begin(), faults.end());
  pid = startChild(command);
  if (pid <= 0 || !waitFor([this] { return answers(port); }, 20)) {
    error = "the HTTP server did not start";
    return false;
  }
  return true;
}

// pid stays -1 when start fails before launching, so only a started child is stopped.
WebServer::~WebServer() {
  if (pid > 0) stopChild(pid);
}

std::string WebServer::url(const std::string& page) const {
  return "http://127.0.0.1:" + std::to_string(port) + "/" + page;
}

std::vector<std::string> chromiumFlags(const std::string& profileDir) {
  return {"chromium", "--headless", "--no-sandbox", "--use-angle=swiftshader", "--enable-unsafe-swiftshader",
          "--ignore-gpu-blocklist", "--no-first-run", "--disable-extensions", "--mute-audio",
          "--user-data-dir=" + profileDir};
}

PageDump dumpPage(const WebServer& server, const std::string& page, int budgetSeconds, const std::string& logPath,
                  const std::vector<std::string>& extraFlags) {
  PageDump dump;
  // mkdtemp fills in the XXXXXX in place, giving each run its own fresh Chromium profile.
  char profile[] = "/tmp/kalvane-chromium.XXXXXX";
  if (!mkdtemp(profile)) return dump;
  std::string domPath = std::string(profile) + "/dom.html";
  std::string command;
  for (const std::string& flag : chromiumFlags(profile)) command += "'" + flag + "' ";
  for (const std::string& flag : extraFlags) command += "'" + flag + "' ";
  command += "--virtual-time-budget=" + std::to_string(budgetSeconds * 1000) + " --dump-dom '" + server.url(page) +
             "' >'" + domPath + "' 2>'" + logPath + "'";
  // Wall-clock bound: the budget is virtual time, the page's work is not.
  system(("timeout -k 10 " + std::to_string(std::max(600, budgetSeconds)) + " " + command).c_str());
  std::string dom = readFile(domPath);
  dump.log = readFile(logPath);
  system(("rm -rf '" + std::string(profile) + "'").c_str());

  // The search resumes 4 characters on, past "<img".
  for (size_t at = dom.find("<img"); at != std::string::npos; at = dom.find("<img", at + 4)) {
    size_t end = dom.find('>', at);
    if (end == std::string::npos) break;
    std::string tag = dom.substr(at, end - at);
    if (attribute(tag, "class") != "frame") continue;
    std::string src = attribute(tag, "src");
    static const char prefix[] = "data:image/png;base64,";
    if (src.compare(0, sizeof prefix - 1, prefix) != 0) continue;
    // A missing data-frame reads as frame 0 through atoi(""), and a repeated frame number
    // overwrites the earlier one.
    dump.frames[atoi(attribute(tag, "data-frame").c_str())] = fromBase64(src.substr(sizeof prefix - 1));
  }
  std::string done = elementTag(dom, "done");
  if (!done.empty()) {
    dump.done = true;
    // Without data-status, atoi("") makes the status 0, not -1.
    dump.status = atoi(attribute(done, "data-status").c_str());
  }
  dump.message = elementText(dom, "message");
  dump.notes = elementText(dom, "notes");
  dump.text = elementText(dom, "text");
  std::string bar = attribute(elementTag(dom, "bar"), "style");
  // The bar counts as shown unless its style holds exactly "display: none"; a page with no #bar
  // also counts as shown.
  dump.barShown = bar.find("display: none") == std::string::npos;
  static const char wav[] = "data:audio/wav;base64,";
  std::string sound = attribute(elementTag(dom, "sound"), "src");
  if (sound.compare(0, sizeof wav - 1, wav) == 0) dump.sound = fromBase64(sound.substr(sizeof wav - 1));
  return dump;
}


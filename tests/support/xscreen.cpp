/*
 * Test helpers around an X server: starting and stopping a private Xvfb, reading RandR modes and
 * adding new ones, grabbing the root window as RGB, and finding mapped top-level windows and their
 * _NET_WM_STATE flags. Xvfb runs as a forked child whose display number comes back through a pipe;
 * the Xvfb record holds its pid and display name, and stopXvfb reaps it. The X calls take an
 * XConnection opened with xOpen on a display and closed with xClose.
 */
#include "support/xscreen.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>



// Polls every 20 ms without blocking, so a 5000 ms timeout makes about 251 checks. Returns true
// only once this child is reaped.
bool waitChild(int pid, int timeoutMs, int* status) {
  for (int waited = 0; waited <= timeoutMs; waited += 20) {
    if (waitpid(pid, status, WNOHANG) == pid) return true;
    usleep(20000);
  }
  return false;
}

// Xvfb picks a free display number itself and writes it to a pipe.
bool startXvfb(int width, int height, Xvfb* server, int depth) {
  // Xvfb is only looked for at this path.
  if (access("/usr/bin/Xvfb", X_OK) != 0) return false;
  int fds[2];
  if (pipe(fds) != 0) return false;
  std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x" + std::to_string(depth);
  // The pipe's write end is inherited across fork and exec, so Xvfb can write its display number
  // to this descriptor.
  std::string fd = std::to_string(fds[1]);
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    // The server's own output is thrown away.
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    std::vector<const char*> args = {"Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(),
                                     "-nolisten", "tcp", "-noreset"};
    // At 16 bits without Composite's 32-bit visuals, which GL would pick.
    if (depth == 16) args.insert(args.end(), {"-extension", "Composite"});
    args.push_back(nullptr);
    execv("/usr/bin/Xvfb", const_cast<char* const*>(args.data()));
    // Only reached when exec fails; _exit skips the exit handlers and stdio buffers copied from
    // the parent.
    _exit(127);
  }
  // Closing the parent's write end lets read see end of file once Xvfb exits.
  close(fds[1]);
  if (pid < 0) {
    close(fds[0]);
    return false;
  }
  server->pid = pid;
  std::string number;
  pollfd p = {fds[0], POLLIN, 0};
  // Up to 100 polls of 100 ms, about ten seconds, until a whole line with the number has arrived.
  for (int tries = 0; tries < 100 && number.find('\n') == std::string::npos; ++tries) {
    if (poll(&p, 1, 100) <= 0) continue;
    char buffer[16];
    ssize_t n = read(fds[0], buffer, sizeof buffer);
    if (n <= 0) break;
    number.append(buffer, size_t(n));
  }
  close(fds[0]);
  // With no number, the server is killed and reaped, and pid is left at -1.
  if (number.find('\n') == std::string::npos) {
    kill(pid, SIGKILL);
    int status;
    waitChild(pid, 5000, &status);
    server->pid = -1;
    return false;
  }
  // A bare number such as 99 becomes ":99".
  server->display = ":" + number.substr(0, number.find('\n'));
  return true;
}

void stopXvfb(Xvfb* server) {
  if (server->pid <= 0) return;
  kill(server->pid, SIGTERM);
  int status;
  // SIGTERM comes first; if the server has not exited within five seconds, SIGKILL follows.
  if (!waitChild(server->pid, 5000, &status)) {
    kill(server->pid, SIGKILL);
    waitChild(server->pid, 5000, &status);
  }
  // Reset so that another stop does nothing.
  server->pid = -1;
}


std::string screenModes(XConnection* x) {
  std::string modes;
  XRRScreenResources* resources = XRRGetScreenResourcesCurrent(x, DefaultRootWindow(x));
  // Returns this text instead when RandR's resources cannot be read.
  if (!resources) return "no RandR";
  for (int i = 0; i < resources->ncrtc; ++i) {
    XRRCrtcInfo* crtc = XRRGetCrtcInfo(x, resources, resources->crtcs[i]);
    if (!crtc) continue;
    // Only CRTCs driving a mode are listed, as width x height @ mode id, followed by the whole
    // screen's size.
    if (crtc->mode != None) {
      modes += std::to_string(crtc->width) + "x" + std::to_string(crtc->height) + "@" +
               std::to_string(crtc->mode) + " ";
    }
    XRRFreeCrtcInfo(crtc);
  }
  XRRFreeScreenResources(resources);
  modes += "screen " + std::to_string(DisplayWidth(x, DefaultScreen(x))) + "x" +
           std::to_string(DisplayHeight(x, DefaultScreen(x)));
  return modes;
}

void offerModes(XConnection* x, const std::vector<std::pair<int, int>>& sizes) {
  XRRScreenResources* resources = XRRGetScreenResources(x, DefaultRootWindow(x));
  // Modes are added to the first output only.
  if (!resources || resources->noutput == 0) return;
  for (const auto& size : sizes) {
    std::string name = std::to_string(size.first) + "x" + std::to_string(size.second);
    XRRModeInfo info;
    memset(&info, 0, sizeof info);
    info.width = unsigned(size.first);
    info.height = unsigned(size.second);
    info.hTotal = info.width;
    info.vTotal = info.height;
    // Totals equal to the visible size and a dot clock of 60 * hTotal * vTotal make each mode 60
    // Hz: 800 x 600 gets 28,800,000.
    info.dotClock = 60ul * info.hTotal * info.vTotal;
    // name stays alive through the XRRCreateMode call that reads it.
    info.name = &name[0];
    info.nameLength = unsigned(name.size());
    RRMode mode = XRRCreateMode(x, DefaultRootWindow(x), &info);
    XRRAddOutputMode(x, resources->outputs[0], mode);
  }
  XRRFreeScreenResources(resources);
  // Waits for the server to process the new modes before returning.
  XSync(x, False);
}

namespace {

// One channel of a pixel at any depth, widened to 0..255.
unsigned char channelByte(unsigned long pixel, unsigned long mask) {
  // A zero mask yields 0, which also keeps the shift loop below from running forever.
  if (!mask) return 0;
  // Shifts down to the mask's lowest set bit, then scales to 0..255 with rounding: for a 5-bit red
  // mask 0xF800, a field of 16 gives (16 * 255 + 15) / 31 = 132, and 31 gives 255.
  int shift = 0;
  while (!((mask >> shift) & 1)) ++shift;
  unsigned long most = mask >> shift;
  return (unsigned char)((((pixel & mask) >> shift) * 255 + most / 2) / most);
}

}  // namespace

std::vector<unsigned char> screenshot(XConnection* x, int* width, int* height) {
  *width = DisplayWidth(x, DefaultScreen(x));
  *height = DisplayHeight(x, DefaultScreen(x));
  std::vector<unsigned char> rgb(size_t(*width) * size_t(*height) * 3, 0);
  // The image carries its own channel masks, so every visual depth, 16 bits included, is widened
  // the same way; on failure the sizes stay set but the result is empty.
  XImage* image = XGetImage(x, DefaultRootWindow(x), 0, 0, unsigned(*width), unsigned(*height), AllPlanes, ZPixmap);
  if (!image) return {};
  for (int y = 0; y < *height; ++y) {
    for (int px = 0; px < *width; ++px) {
      unsigned long p = XGetPixel(image, px, y);
      unsigned char* out = &rgb[(size_t(y) * size_t(*width) + size_t(px)) * 3];
      out[0] = channelByte(p, image->red_mask);
      out[1] = channelByte(p, image->green_mask);
      out[2] = channelByte(p, image->blue_mask);
    }
  }
  XDestroyImage(image);
  return rgb;
}

namespace {

// The first top-level window on the screen, of the given size when that is
// not 0 x 0; 0 if none.
unsigned long firstShown(XConnection* x, int wantW, int wantH, int* width, int* height) {
  Window root, parent, *children = nullptr;
  unsigned count = 0;
  Window found = 0;
  // XQueryTree lists the root's children bottom-most first in stacking order, so the first match
  // is the lowest viewable one.
  if (!XQueryTree(x, DefaultRootWindow(x), &root, &parent, &children, &count)) return 0;
  for (unsigned i = 0; i < count && !found; ++i) {
    XWindowAttributes attributes;
    // Only windows in the IsViewable state count; a wanted size of 0 x 0 accepts any size.
    if (XGetWindowAttributes(x, children[i], &attributes) && attributes.map_state == IsViewable &&
        ((wantW == 0 && wantH == 0) || (attributes.width == wantW && attributes.height == wantH))) {
      found = children[i];
      *width = attributes.width;
      *height = attributes.height;
    }
  }
  if (children) XFree(children);
  return found;
}

}  // namespace

// width and height are set only when a window is found.
unsigned long shownWindow(XConnection* x, int* width, int* height) { return firstShown(x, 0, 0, width, height); }

unsigned long shownWindowOfSize(XConnection* x, int width, int height) {
  int w = 0, h = 0;
  return firstShown(x, width, height, &w, &h);
}

bool hasWindowState(XConnection* x, unsigned long window, const char* stateName) {
  // Atoms are interned with False, so names the server does not yet know are created.
  Atom state = XInternAtom(x, "_NET_WM_STATE", False), wanted = XInternAtom(x, stateName, False);
  Atom type;
  int format;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  bool found = false;
  // Reads at most 64 atoms of the property.
  if (XGetWindowProperty(x, window, state, 0, 64, False, XA_ATOM, &type, &format, &items, &after, &data) == Success &&
      data) {
    const Atom* atoms = reinterpret_cast<const Atom*>(data);
    for (unsigned long i = 0; i < items; ++i) found = found || atoms[i] == wanted;
    XFree(data);
  }
  return found;
}


XConnection* xOpen(const std::string& display) { return XOpenDisplay(display.c_str()); }

void xClose(XConnection* x) {
  if (x) XCloseDisplay(x);
}

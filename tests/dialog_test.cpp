// The setup dialog, driven with synthetic input on the offscreen display:
// the settings each way of closing it writes, the keyboard and mouse, the
// jingle's lifetime, the look, and the title picture's layouts.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/demo.h"
#include "setup/dialog_draw.h"
#include "setup/dialog_jingle.h"
#include "setup/setup.h"
#include "show/shell.h"
#include "assets/resources.h"
#include "platform/platform.h"
#include "platform/png.h"
#include "support/gl_fixture.h"

namespace {

// ------------------------------------------------------- a test jingle

void put16(std::vector<unsigned char>* v, int x) {
  v->push_back((unsigned char)(x & 0xFF));
  v->push_back((unsigned char)(x >> 8 & 0xFF));
}
void put32(std::vector<unsigned char>* v, uint32_t x) {
  put16(v, int(x & 0xFFFF));
  put16(v, int(x >> 16));
}
void putTag(std::vector<unsigned char>* v, const char* tag) { v->insert(v->end(), tag, tag + 4); }

const int adpcmSamplesPerBlock = 1012;

// A WAV in the jingle's own format: Microsoft ADPCM, mono, 22050 Hz, 4 bits,
// blocks of 512 bytes.
std::vector<unsigned char> adpcmWav(int blocks) {
  static const int coefficients[7][2] = {{256, 0},  {512, -256}, {0, 0},     {192, 64},
                                         {240, 0}, {460, -208}, {392, -232}};
  std::vector<unsigned char> w;
  uint32_t dataBytes = uint32_t(blocks) * 512u;
  putTag(&w, "RIFF");
  put32(&w, 4 + 8 + 50 + 8 + 4 + 8 + dataBytes);
  putTag(&w, "WAVE");
  putTag(&w, "fmt ");
  put32(&w, 50);
  put16(&w, 2);                    // Microsoft ADPCM
  put16(&w, 1);                    // mono
  put32(&w, 22050);
  put32(&w, 22050u * 512u / 1012u);  // bytes a second
  put16(&w, 512);                  // block
  put16(&w, 4);                    // bits a sample
  put16(&w, 32);                   // extra bytes
  put16(&w, adpcmSamplesPerBlock);
  put16(&w, 7);
  for (const auto& c : coefficients) {
    put16(&w, c[0] & 0xFFFF);
    put16(&w, c[1] & 0xFFFF);
  }
  putTag(&w, "fact");
  put32(&w, 4);
  put32(&w, uint32_t(blocks * adpcmSamplesPerBlock));
  putTag(&w, "data");
  put32(&w, dataBytes);
  for (int b = 0; b < blocks; ++b) {
    w.push_back(0);  // predictor
    put16(&w, 16);   // delta
    put16(&w, 0);    // the two first samples
    put16(&w, 0);
    for (int i = 0; i < 505; ++i) w.push_back((unsigned char)(i % 3 == 0 ? 0x71 : 0x9F));
  }
  return w;
}

const std::vector<unsigned char>& testJingle() {
  static const std::vector<unsigned char> wav = adpcmWav(3);
  return wav;
}

// Tests that want the jingle heard use SDL's dummy output, which plays in
// real time without hardware; the suite's default names no driver at all.
struct AudioDriver {
  explicit AudioDriver(const char* name) {
    const char* old = getenv("SDL_AUDIODRIVER");
    had = old != nullptr;
    if (had) previous = old;
    setenv("SDL_AUDIODRIVER", name, 1);
  }
  ~AudioDriver() {
    if (had) setenv("SDL_AUDIODRIVER", previous.c_str(), 1);
    else unsetenv("SDL_AUDIODRIVER");
  }
  bool had = false;
  std::string previous;
};

// ------------------------------------------------------- scripted input

enum ActionKind { typeKey, typeShiftKey, clickOn, pressOnThenLeave, closeBox };
struct Action {
  int kind;
  int value;  // a key code or a control id
};

struct DialogRun {
  std::vector<Action> actions;
  int frames = 0;
  bool jingleAtOpen = false;
  bool closed = false;        // the close hook ran
  bool jingleAtClose = true;
  bool openAtClose = false;
};
DialogRun run;

void pushKey(SDL_Keycode key, Uint16 mod) {
  SDL_Event e;
  SDL_zero(e);
  e.type = SDL_KEYDOWN;
  e.key.windowID = setupWindowId();
  e.key.state = SDL_PRESSED;
  e.key.keysym.sym = key;
  e.key.keysym.scancode = SDL_GetScancodeFromKey(key);
  e.key.keysym.mod = mod;
  SDL_PushEvent(&e);
}

void pushMouse(Uint32 type, int x, int y) {
  SDL_Event e;
  SDL_zero(e);
  e.type = type;
  if (type == SDL_MOUSEMOTION) {
    e.motion.windowID = setupWindowId();
    e.motion.x = x;
    e.motion.y = y;
  } else {
    e.button.windowID = setupWindowId();
    e.button.button = SDL_BUTTON_LEFT;
    e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.button.clicks = 1;
    e.button.x = x;
    e.button.y = y;
  }
  SDL_PushEvent(&e);
}

void pushActions() {
  for (const Action& a : run.actions) {
    int x = 0, y = 0;
    switch (a.kind) {
      case typeKey:
      case typeShiftKey:
        pushKey(SDL_Keycode(a.value), a.kind == typeShiftKey ? KMOD_LSHIFT : KMOD_NONE);
        break;
      case clickOn:
      case pressOnThenLeave:
        ASSERT_TRUE(setupControlCentre(a.value, &x, &y));
        pushMouse(SDL_MOUSEMOTION, x, y);
        pushMouse(SDL_MOUSEBUTTONDOWN, x, y);
        // Released over the empty face in the top left corner: no click.
        if (a.kind == pressOnThenLeave) x = y = 3;
        pushMouse(SDL_MOUSEMOTION, x, y);
        pushMouse(SDL_MOUSEBUTTONUP, x, y);
        break;
      case closeBox: {
        SDL_Event e;
        SDL_zero(e);
        e.type = SDL_WINDOWEVENT;
        e.window.event = SDL_WINDOWEVENT_CLOSE;
        e.window.windowID = setupWindowId();
        SDL_PushEvent(&e);
        break;
      }
    }
  }
}

void onFrame(int frame) {
  run.frames = frame + 1;
  if (frame == 0) {
    run.jingleAtOpen = setupJinglePlaying();
    pushActions();
  }
}

void onClose() {
  run.closed = true;
  run.jingleAtClose = setupJinglePlaying();
  run.openAtClose = setupDialogOpen();
}

class SetupDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    stopOffscreenGL();
    ASSERT_TRUE(platformInit(platformVirtual)) << platformError();
    setDefaultSettings();
    run = DialogRun();
    setupSetFrameHook(onFrame);
    setupSetCloseHook(onClose);
    setupSetFrameLimit(30);
    setupUseJingle(testJingle().data(), testJingle().size());
  }
  void TearDown() override {
    setupSetFrameHook(nullptr);
    setupSetCloseHook(nullptr);
    setupSetFrameLimit(0);
    setupUseJingle(nullptr, 0);
    setupDialog = nullptr;
    platformSetSwapHook(nullptr);
    platformShutdown();
  }
  // The jingle loops from the first frame and is silent again, with the
  // window still open, when the dialog ends; the window is gone afterwards.
  void expectJingleLifetime() {
    EXPECT_TRUE(run.jingleAtOpen);
    EXPECT_TRUE(run.closed);
    EXPECT_FALSE(run.jingleAtClose);
    EXPECT_TRUE(run.openAtClose);
    EXPECT_FALSE(setupDialogOpen());
    EXPECT_FALSE(setupJinglePlaying());
  }
  AudioDriver audio{"dummy"};
};

// ------------------------------------------------------- Start demo

TEST_F(SetupDialog, StartDemoWritesTheCheckedChoices) {
  struct Case {
    const char* name;
    std::vector<Action> actions;
    int windowMode, soundDevice, width, height;
  };
  const Case cases[] = {
      {"untouched, clicked", {{clickOn, setupStart}}, 1, -1, 640, 480},
      {"untouched, Enter", {{typeKey, SDLK_RETURN}}, 1, -1, 640, 480},
      {"keypad Enter", {{typeKey, SDLK_KP_ENTER}}, 1, -1, 640, 480},
      {"No sound", {{clickOn, setupNoSound}, {clickOn, setupStart}}, 1, -2, 640, 480},
      {"Window and 1.6", {{clickOn, setupWindow}, {clickOn, setupScale16}, {clickOn, setupStart}}, 2, -1, 1024, 768},
      {"0.5 then 1.25: the last pick counts",
       {{clickOn, setupScale05}, {clickOn, setupScale125}, {typeKey, SDLK_RETURN}}, 1, -1, 800, 600},
      {"Window, then Fullscreen again",
       {{clickOn, setupWindow}, {clickOn, setupFullscreen}, {clickOn, setupStart}}, 1, -1, 640, 480},
      // Start demo -> Cancel -> screen mode (Fullscreen) -> Window, picked;
      // -> sound (Sound) -> scale (1.0) -> 1.25, picked.
      {"keyboard: Tab, arrows and Space",
       {{typeKey, SDLK_TAB}, {typeKey, SDLK_TAB}, {typeKey, SDLK_DOWN}, {typeKey, SDLK_SPACE},
        {typeKey, SDLK_TAB}, {typeKey, SDLK_TAB}, {typeKey, SDLK_RIGHT}, {typeKey, SDLK_SPACE},
        {typeKey, SDLK_RETURN}},
       2, -1, 800, 600},
      // Shift+Tab goes backwards from Start demo to the scale group (1.0).
      {"keyboard: Shift+Tab and Up",
       {{typeShiftKey, SDLK_TAB}, {typeKey, SDLK_UP}, {typeKey, SDLK_SPACE}, {typeKey, SDLK_RETURN}}, 1, -1, 320,
       240},
      // Two steps back reach the sound group; Up from its first button wraps.
      {"keyboard: arrows wrap inside their group",
       {{typeShiftKey, SDLK_TAB}, {typeShiftKey, SDLK_TAB}, {typeKey, SDLK_UP}, {typeKey, SDLK_SPACE},
        {typeKey, SDLK_RETURN}},
       1, -2, 640, 480},
      {"arrows move the focus without picking",
       {{typeKey, SDLK_TAB}, {typeKey, SDLK_TAB}, {typeKey, SDLK_DOWN}, {typeKey, SDLK_RETURN}}, 1, -1, 640, 480},
      {"a press released elsewhere picks nothing",
       {{pressOnThenLeave, setupWindow}, {pressOnThenLeave, setupCancel}, {clickOn, setupStart}}, 1, -1, 640,
       480},
      {"Space on the focused Start demo", {{typeKey, SDLK_SPACE}}, 1, -1, 640, 480},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    setDefaultSettings();
    screenWidth = 1;  // so that an unwritten size shows
    screenHeight = 1;
    setupCancelled = 1;
    run = DialogRun();
    run.actions = c.actions;
    runSetupDialog();
    EXPECT_EQ(setupCancelled, 0);
    EXPECT_EQ(windowMode, c.windowMode);
    EXPECT_EQ(soundDevice, c.soundDevice);
    EXPECT_EQ(screenWidth, c.width);
    EXPECT_EQ(screenHeight, c.height);
    EXPECT_LT(run.frames, 5) << "the input took effect at once";
    expectJingleLifetime();
  }
}

// ------------------------------------------------------- Cancel

TEST_F(SetupDialog, CancelSetsOnlyTheCancelledFlag) {
  struct Case {
    const char* name;
    std::vector<Action> actions;
  };
  const Case cases[] = {
      {"Cancel clicked", {{clickOn, setupWindow}, {clickOn, setupNoSound}, {clickOn, setupCancel}}},
      {"Escape", {{clickOn, setupScale16}, {typeKey, SDLK_ESCAPE}}},
      {"close box", {{clickOn, setupWindow}, {closeBox, 0}}},
      {"Enter while Cancel has the focus", {{typeKey, SDLK_TAB}, {typeKey, SDLK_RETURN}}},
      {"Space on Cancel, reached by an arrow", {{typeKey, SDLK_RIGHT}, {typeKey, SDLK_SPACE}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Settings unlike the dialog's choices, which must survive.
    windowMode = 1;
    soundDevice = -1;
    screenWidth = 800;
    screenHeight = 600;
    setupCancelled = 0;
    run = DialogRun();
    run.actions = c.actions;
    runSetupDialog();
    EXPECT_EQ(setupCancelled, 1);
    EXPECT_EQ(windowMode, 1);
    EXPECT_EQ(soundDevice, -1);
    EXPECT_EQ(screenWidth, 800);
    EXPECT_EQ(screenHeight, 600);
    EXPECT_LT(run.frames, 5);
    expectJingleLifetime();
  }
}

int mainWindowSwaps = 0;
void countSwap() {
  // Should the show start after all, end it at its first frame.
  ++mainWindowSwaps;
  platformPostQuit(0);
}

TEST_F(SetupDialog, CancelEndsTheShowBeforeAnyWindow) {
  const Action ways[] = {{clickOn, setupCancel}, {typeKey, SDLK_ESCAPE}, {closeBox, 0}};
  for (const Action& way : ways) {
    SCOPED_TRACE(way.kind);
    setDefaultSettings();
    run = DialogRun();
    run.actions = {way};
    mainWindowSwaps = 0;
    platformSetSwapHook(countSwap);
    setupDialog = runSetupDialog;
    EXPECT_EQ(runShow(platformVirtual), 0);
    EXPECT_EQ(setupCancelled, 1);
    EXPECT_EQ(mainWindowSwaps, 0);
    EXPECT_TRUE(run.closed);
    EXPECT_FALSE(run.jingleAtClose);
    ASSERT_TRUE(platformInit(platformVirtual));  // runShow shut SDL down
  }
}

TEST_F(SetupDialog, EndsByItselfWhenTheInputNeverComes) {
  setupSetFrameLimit(12);
  runSetupDialog();
  EXPECT_EQ(run.frames, 12);
  EXPECT_EQ(setupCancelled, 1);
  expectJingleLifetime();
}

TEST_F(SetupDialog, WorksSilentlyWithoutAnAudioDevice) {
  AudioDriver none("no-such-driver");
  run.actions = {{clickOn, setupNoSound}, {clickOn, setupStart}};
  runSetupDialog();
  EXPECT_FALSE(run.jingleAtOpen);
  EXPECT_EQ(setupCancelled, 0);
  EXPECT_EQ(soundDevice, -2);
  EXPECT_FALSE(setupDialogOpen());
}

TEST_F(SetupDialog, WorksSilentlyWithoutAJingle) {
  setupUseJingle(reinterpret_cast<const unsigned char*>("RIFF...."), 8);
  run.actions = {{typeKey, SDLK_RETURN}};
  runSetupDialog();
  EXPECT_FALSE(run.jingleAtOpen);
  EXPECT_EQ(setupCancelled, 0);
  EXPECT_EQ(windowMode, 1);
}

// ------------------------------------------------------- the look

struct Shot {
  std::vector<unsigned char> rgb;
  int width = 0, height = 0;
  bool centred = false;
  bool font = false;
  std::string title;
};
Shot shot;
std::vector<Action> shotActions;

void takeShot(int frame) {
  run.frames = frame + 1;
  if (frame == 0) {
    shot = Shot();
    SDL_Window* w = SDL_GetWindowFromID(setupWindowId());
    int x = 0, y = 0, width = 0, height = 0;
    SDL_Rect display;
    SDL_GetWindowPosition(w, &x, &y);
    SDL_GetWindowSize(w, &width, &height);
    SDL_GetDisplayBounds(SDL_GetWindowDisplayIndex(w), &display);
    shot.centred = std::abs(x - (display.x + (display.w - width) / 2)) <= 1 &&
                   std::abs(y - (display.y + (display.h - height) / 2)) <= 1;
    shot.title = SDL_GetWindowTitle(w);
    shot.font = dialogHasFont();
    run.actions = shotActions;
    pushActions();
  } else if (frame == 1) {
    setupReadFrame(&shot.rgb, &shot.width, &shot.height);
    pushKey(SDLK_ESCAPE, KMOD_NONE);
  }
}

Shot shootDialog(const std::vector<Action>& actions, const char* file) {
  shotActions = actions;
  setupSetFrameHook(takeShot);
  runSetupDialog();
  setupSetFrameHook(onFrame);
  if (shot.width > 0) writePng(testOutDir() + "/" + file, shot.rgb.data(), shot.width, shot.height);
  return shot;
}

const unsigned char* pixel(const Shot& s, int x, int y) {
  return &s.rgb[(size_t(y) * size_t(s.width) + size_t(x)) * 3];
}
int brightness(const Shot& s, int x, int y) {
  const unsigned char* p = pixel(s, x, y);
  return (p[0] + p[1] + p[2]) / 3;
}

TEST_F(SetupDialog, ShowsACentredSetupWindowWithTheDefaultsChecked) {
  Shot s = shootDialog({}, "dialog.png");
  ASSERT_EQ(s.width, dialogClientWidth());
  ASSERT_EQ(s.height, dialogClientHeight());
  EXPECT_TRUE(s.centred);
  EXPECT_EQ(s.title, "Setup");
  EXPECT_TRUE(s.font) << "the dialog's type is not embedded";
  // A checked radio button has a dark dot in its middle, an unchecked one
  // stays white.
  const int checkedIds[] = {setupFullscreen, setupSound, setupScale10};
  const int clearIds[] = {setupWindow, setupNoSound, setupScale05, setupScale125, setupScale16};
  auto dotCentre = [&](int id, int* x, int* y) {
    openDialogLook();  // the layout, as the dialog had it
    PixelRect r = controlPixels(id);
    closeDialogLook();
    *x = r.x + 6;
    *y = r.y + r.height / 2;
  };
  for (int id : checkedIds) {
    int x, y;
    dotCentre(id, &x, &y);
    EXPECT_LT(brightness(s, x, y), 80) << id;
  }
  for (int id : clearIds) {
    int x, y;
    dotCentre(id, &x, &y);
    EXPECT_GT(brightness(s, x, y), 240) << id;
  }
  // Every label carries ink where it is drawn: beside a radio button's
  // circle, inside a button's frame, along a group box's top edge. The
  // regions leave out the circles, the frames and the focus rectangle.
  for (int i = 0; i < dialogControlCount; ++i) {
    const DialogControl& c = dialogControls[i];
    if (!c.text) continue;
    int x0 = dialogPixelsX(c.x), y0 = dialogPixelsY(c.y);
    int x1 = dialogPixelsX(c.x + c.width), y1 = dialogPixelsY(c.y + c.height);
    if (c.kind == controlRadio) x0 += 17;
    if (c.kind == controlButton) x0 += 4, y0 += 4, x1 -= 4, y1 -= 4;
    if (c.kind == controlGroupBox) x0 += 4, x1 -= 4, y1 = y0 + 10;
    int ink = 0, letters = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) ink += brightness(s, x, y) < 110;
    for (const char* t = c.text; *t; ++t) letters += *t != ' ';
    EXPECT_GE(ink, 2 * letters) << "the label \"" << c.text << "\" is missing or faint";
  }
  // The title picture sits at the top at its own size, upright.
  Resource r;
  std::vector<unsigned char> picture;
  int pw = 0, ph = 0;
  if (findResource(115, &r) && decodeDialogPicture(r.data, r.size, &picture, &pw, &ph)) {
    int px = dialogPixelsX(7), py = dialogPixelsY(7);
    int mismatches = 0;
    for (int y = 0; y < ph; y += 7) {
      for (int x = 0; x < pw; x += 7) {
        const unsigned char* want = &picture[(size_t(y) * size_t(pw) + size_t(x)) * 3];
        const unsigned char* got = pixel(s, px + x, py + y);
        if (want[0] != got[0] || want[1] != got[1] || want[2] != got[2]) ++mismatches;
      }
    }
    EXPECT_EQ(mismatches, 0);
  }
}

TEST_F(SetupDialog, ShowsTheFocusAndThePicks) {
  // Window and 1.6 picked from the keyboard (Up twice from 1.0 wraps round
  // to 1.6); the focus stays on 1.6.
  Shot s = shootDialog({{typeKey, SDLK_TAB}, {typeKey, SDLK_TAB}, {typeKey, SDLK_DOWN}, {typeKey, SDLK_SPACE},
                        {typeShiftKey, SDLK_TAB}, {typeShiftKey, SDLK_TAB}, {typeShiftKey, SDLK_TAB},
                        {typeKey, SDLK_UP}, {typeKey, SDLK_UP}, {typeKey, SDLK_SPACE}},
                       "dialog-picked.png");
  ASSERT_GT(s.width, 0);
  EXPECT_EQ(setupCancelled, 1);  // closed with Escape after the shot
  openDialogLook();
  PixelRect window = controlPixels(setupWindow), full = controlPixels(setupFullscreen);
  PixelRect big = controlPixels(setupScale16), normal = controlPixels(setupScale10);
  closeDialogLook();
  EXPECT_LT(brightness(s, window.x + 6, window.y + window.height / 2), 80);
  EXPECT_GT(brightness(s, full.x + 6, full.y + full.height / 2), 240);
  EXPECT_LT(brightness(s, big.x + 6, big.y + big.height / 2), 80);
  EXPECT_GT(brightness(s, normal.x + 6, normal.y + normal.height / 2), 240);
}

// ------------------------------------------------------- the jingle

TEST(DialogJingle, DecodesAdpcmAndLoopsUntilStopped) {
  AudioDriver audio("dummy");
  const std::vector<unsigned char> wav = adpcmWav(2);
  ASSERT_TRUE(jingleStart(wav.data(), wav.size()));
  EXPECT_TRUE(jinglePlaying());
  size_t length = jingleLength();
  EXPECT_EQ(length, size_t(2 * adpcmSamplesPerBlock * 2));  // 16-bit mono samples
  // Three passes of 92 ms of sound; bounded by 3 s of waiting.
  for (int i = 0; i < 300 && jingleBytesPlayed() < 3 * length; ++i) SDL_Delay(10);
  EXPECT_GE(jingleBytesPlayed(), 3 * length);
  jingleStop();
  EXPECT_FALSE(jinglePlaying());
  uint64_t played = jingleBytesPlayed();
  SDL_Delay(50);
  EXPECT_EQ(jingleBytesPlayed(), played) << "nothing plays after the stop";
  jingleStop();  // twice is harmless
}

TEST(DialogJingle, TheBuiltJingleResourceDecodes) {
  Resource r;
  if (!findResource(111, &r)) GTEST_SKIP() << "no jingle resource in this build";
  AudioDriver audio("dummy");
  ASSERT_TRUE(jingleStart(r.data, r.size));
  // Mono 16-bit at 22050 Hz: a jingle of some seconds.
  EXPECT_GT(jingleLength(), size_t(22050 * 2));
  jingleStop();
}

// ------------------------------------------------------- the title picture

TEST(DialogPicture, ReadsRawRowsAndBmpFiles) {
  // Raw: 320 x 176 RGB rows from the top, taken as they are.
  std::vector<unsigned char> raw(320 * 176 * 3);
  for (size_t i = 0; i < raw.size(); ++i) raw[i] = (unsigned char)(i * 7);
  std::vector<unsigned char> rgb;
  int w = 0, h = 0;
  ASSERT_TRUE(decodeDialogPicture(raw.data(), raw.size(), &rgb, &w, &h));
  EXPECT_EQ(w, 320);
  EXPECT_EQ(h, 176);
  EXPECT_EQ(rgb, raw);

  // BMP: 3 x 2, bottom row first, BGR, rows padded to 4 bytes.
  std::vector<unsigned char> bmp = {'B', 'M'};
  put32(&bmp, 14 + 40 + 2 * 12);
  put32(&bmp, 0);
  put32(&bmp, 54);
  put32(&bmp, 40);
  put32(&bmp, 3);
  put32(&bmp, 2);
  put16(&bmp, 1);
  put16(&bmp, 24);
  for (int i = 0; i < 6; ++i) put32(&bmp, 0);
  const unsigned char bottom[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0};
  const unsigned char top[12] = {10, 11, 12, 13, 14, 15, 16, 17, 18, 0, 0, 0};
  bmp.insert(bmp.end(), bottom, bottom + 12);
  bmp.insert(bmp.end(), top, top + 12);
  ASSERT_TRUE(decodeDialogPicture(bmp.data(), bmp.size(), &rgb, &w, &h));
  EXPECT_EQ(w, 3);
  EXPECT_EQ(h, 2);
  const std::vector<unsigned char> expected = {12, 11, 10, 15, 14, 13, 18, 17, 16, 3, 2, 1, 6, 5, 4, 9, 8, 7};
  EXPECT_EQ(rgb, expected);

  // Anything else is refused: a wrong raw size, a cut BMP, 8-bit pixels.
  EXPECT_FALSE(decodeDialogPicture(raw.data(), raw.size() - 3, &rgb, &w, &h));
  EXPECT_FALSE(decodeDialogPicture(bmp.data(), bmp.size() - 4, &rgb, &w, &h));
  bmp[28] = 8;
  EXPECT_FALSE(decodeDialogPicture(bmp.data(), bmp.size(), &rgb, &w, &h));
}

}  // namespace

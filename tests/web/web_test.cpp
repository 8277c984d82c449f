// The browser build in headless Chromium (software WebGL through SwiftShader),
// served from 127.0.0.1 by a small HTTP server this test starts and stops.
//
// Frames: the page's frames mode renders the whole show at one frame a second
// in virtual time and puts each frame into the page as a PNG; the Linux
// build's --frames renders the same frames. The scene chain's cues (the sync
// log) say which frame belongs to which scene; each scene is compared at
// three moments across its span: at least 30 dB PSNR each, 35 dB on average.
// The two renderers differ at edges; a missing or wrongly lit part of a scene
// costs far more. test-out/web-frames/ gets each scene's weakest pair side by
// side (Linux left, browser right).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "faults/fault_run.h"
#include "platform/png.h"
#include "scenes/scenes.h"
#include "support/frame_compare.h"
#include "web/web_page.h"

namespace {

const int frameW = 640, frameH = 480;

TEST(WebFrames, EverySceneInTheBrowserMatchesTheLinuxBuild) {
  WebServer server;
  ASSERT_TRUE(server.start()) << server.error;
  std::string out = std::string(KALVANE_TEST_OUT) + "/web-frames";
  mkdir(KALVANE_TEST_OUT, 0755);
  system(("rm -rf '" + out + "' && mkdir -p '" + out + "'").c_str());
  const std::string linuxDir = out + "/linux", syncLog = out + "/sync.txt";

  FaultCall linux;
  linux.args = {"--frames", linuxDir, "--size", std::to_string(frameW) + "x" + std::to_string(frameH), "--fps", "1",
                "--sync-log", syncLog};
  linux.env = {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"SDL_AUDIODRIVER", "dummy_none"}};
  linux.cwd = KALVANE_BUILD_DIR;
  linux.timeoutSeconds = 900;
  FaultRun run = runFault(KALVANE_BUILD_DIR, linux);
  ASSERT_EQ(run.status, 0) << run.err;

  PageDump page = dumpPage(server, "index.html?frames&size=" + std::to_string(frameW) + "x" + std::to_string(frameH) +
                                       "&fps=1", 1800, out + "/chromium.txt");
  ASSERT_TRUE(page.done) << "the page never said it was done; Chromium said:\n" << page.log;
  ASSERT_EQ(page.status, 0) << page.message;

  const int frames = countFrames(linuxDir);
  ASSERT_GT(frames, 0);
  // The page has exactly the Linux build's frames, numbered alike.
  ASSERT_EQ(page.frames.size(), size_t(frames));
  EXPECT_EQ(page.frames.begin()->first, 0);
  EXPECT_EQ(page.frames.rbegin()->first, frames - 1);
  std::vector<std::vector<int>> sceneFrames;
  std::string why;
  ASSERT_TRUE(framesByScene(readFile(syncLog), frames, &sceneFrames, &why)) << why;

  double total = 0;
  int compared = 0;
  printf("%-10s %-16s %8s %8s\n", "scene", "frames", "min dB", "mean dB");
  for (int scene = 0; scene < sceneCount; ++scene) {
    const std::vector<int>& span = sceneFrames[size_t(scene)];
    SCOPED_TRACE(sceneLoops[scene]->name);
    ASSERT_GE(span.size(), 3u) << "the scene has too few frames at one a second";
    double weakestDb = 1e9, mean = 0;
    int weakest = -1;
    std::string which;
    std::vector<unsigned char> weakA, weakB;
    for (double at : {0.2, 0.5, 0.8}) {
      int frame = span[size_t(at * double(span.size()))];
      int w1 = 0, h1 = 0, w2 = 0, h2 = 0;
      std::vector<unsigned char> a = decodePngRgb(readFile(framePath(linuxDir, frame)), &w1, &h1);
      ASSERT_TRUE(page.frames.count(frame)) << "frame " << frame;
      std::vector<unsigned char> b = decodePngRgb(page.frames[frame], &w2, &h2);
      ASSERT_EQ(w1, frameW) << "frame " << frame;
      ASSERT_EQ(h1, frameH) << "frame " << frame;
      ASSERT_EQ(w2, frameW) << "frame " << frame;
      ASSERT_EQ(h2, frameH) << "frame " << frame;
      double db = psnr(a, b);
      EXPECT_GE(db, 30.0) << "frame " << frame;
      total += db;
      mean += db / 3;
      ++compared;
      which += (which.empty() ? "" : ",") + std::to_string(frame);
      if (db < weakestDb) {
        weakestDb = db;
        weakest = frame;
        weakA = a;
        weakB = b;
      }
    }
    printf("%-10s %-16s %8.2f %8.2f\n", sceneLoops[scene]->name, which.c_str(), weakestDb, mean);
    std::vector<unsigned char> pair = sideBySide({&weakA, &weakB}, frameW, frameH);
    writePng(out + "/scene-" + std::to_string(scene + 1) + "-" + sceneLoops[scene]->name + "-frame-" +
                 std::to_string(weakest) + "-linux-web.png",
             pair.data(), 2 * frameW, frameH);
  }
  double mean = total / compared;
  printf("all %d frames: mean %.2f dB\n", compared, mean);
  EXPECT_GE(mean, 35.0);
  system(("rm -rf '" + linuxDir + "'").c_str());
}

// ?frames&audio-only: the sound goes into the page as one WAV (audio#sound,
// a data: URL), the same file --frames DIR --audio-only writes for the
// same span; no frames.
TEST(WebFrames, AudioOnlyGivesTheSoundTheLinuxBuildWrites) {
  WebServer server;
  ASSERT_TRUE(server.start()) << server.error;
  std::string out = std::string(KALVANE_TEST_OUT) + "/web-sound";
  system(("rm -rf '" + out + "' && mkdir -p '" + out + "'").c_str());
  FaultCall linux;
  linux.args = {"--frames", out + "/linux", "--audio-only", "--start-at", "20", "--duration", "2"};
  linux.env = {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"SDL_AUDIODRIVER", "dummy_none"}};
  linux.cwd = KALVANE_BUILD_DIR;
  FaultRun run = runFault(KALVANE_BUILD_DIR, linux);
  ASSERT_EQ(run.status, 0) << run.err;
  // A piece's sound, named by its frames.
  const char* name = "audio_001200-001319.wav";
  std::string wav = readFile(out + "/linux/" + name);
  ASSERT_GT(wav.size(), 44u + 2 * 44100 * 4 - 4096);

  PageDump page = dumpPage(server, "index.html?frames&audio-only&start-at=20&duration=2", 300, out + "/chromium.txt");
  ASSERT_TRUE(page.done) << page.log;
  ASSERT_EQ(page.status, 0) << page.message;
  EXPECT_NE(page.message.find(std::string("Sound rendered: 2.00 s (") + name + ")"), std::string::npos) << page.message;
  EXPECT_TRUE(page.frames.empty());
  ASSERT_EQ(page.sound.size(), wav.size());
  EXPECT_EQ(page.sound.compare(0, 44, wav, 0, 44), 0) << "the headers differ";
  // The music plays there: the sound is not silence.
  const int16_t* ours = reinterpret_cast<const int16_t*>(page.sound.data() + 44);
  const int16_t* theirs = reinterpret_cast<const int16_t*>(wav.data() + 44);
  size_t samples = (wav.size() - 44) / 2, loud = 0;
  int worst = 0;
  for (size_t i = 0; i < samples; ++i) {
    loud += std::abs(theirs[i]) > 1000;
    worst = std::max(worst, std::abs(int(ours[i]) - int(theirs[i])));
  }
  EXPECT_GT(loud, samples / 10);
  EXPECT_LE(worst, 0) << "the browser's sound differs from the Linux build's";
}

// What the page says where the show cannot start: the command line's own
// one-line message for a bad choice in the query, a clear line where the
// browser has no WebGL, the file and why where one of the show's files
// does not arrive whole (a server that refuses it, a connection that drops
// part-way), and the line that ended a run rather than a warning printed on
// the way (the warning follows it); never a blank page or a page left
// loading: always the end mark with a non-zero status, and no progress bar.
TEST(WebPage, SaysWhyTheShowCannotStart) {
  std::string out = std::string(KALVANE_TEST_OUT) + "/web-page";
  system(("mkdir -p '" + out + "'").c_str());
  struct Row {
    std::vector<std::string> faults;  // the server's
    const char* page;
    std::vector<std::string> flags;   // Chromium's
    const char* said;
    const char* before;               // a line printed before the one that ended the run
  };
  const Row rows[] = {
      {{}, "index.html?window&scale=7", {}, "bad scale '7' (use 0.5, 1.0, 1.25 or 1.6)", ""},
      {{}, "index.html?start-at=scene:11", {}, "bad start 'scene:11': no such scene", ""},
      {{}, "index.html?bogus", {}, "unknown option '--bogus'", ""},
      {{}, "index.html?window", {"--disable-webgl"}, "needs WebGL", ""},
      {{"--refuse", "kalvane.js"}, "index.html", {}, "Cannot load kalvane.js: the server answered 404", ""},
      {{"--refuse", "kalvane.data"}, "index.html", {}, "Cannot load kalvane.data: the server answered 404", ""},
      {{"--cut", "kalvane.wasm"}, "index.html", {}, "Cannot load kalvane.wasm: the download broke off after", ""},
      {{"--damage", "/data/pallo.3ds"}, "index.html?frames&start-at=99:00", {},
       "the start 99:00.00 is past the end of the show", "pallo.3ds: cut short"},
  };
  for (const Row& row : rows) {
    std::string faults;
    for (const std::string& f : row.faults) faults += f + " ";
    SCOPED_TRACE(faults + row.page);
    WebServer server;
    ASSERT_TRUE(server.start(row.faults)) << server.error;
    PageDump page = dumpPage(server, row.page, 30, out + "/chromium.txt", row.flags);
    if (!page.done) {
      ADD_FAILURE() << "no end mark; the page says: " << page.message << "\n" << page.log;
      continue;
    }
    EXPECT_NE(page.status, 0);
    EXPECT_NE(page.message.find(row.said), std::string::npos) << page.message;
    EXPECT_FALSE(page.barShown) << "the progress bar stays";
    EXPECT_NE(page.notes.find(row.before), std::string::npos) << page.notes;
  }
}

// ?help and ?version: what the program prints, in the page (not a page
// saying the show has ended); the help spells the options as the query
// takes them, line for line with --help.
TEST(WebPage, HelpAndVersionInThePage) {
  WebServer server;
  ASSERT_TRUE(server.start()) << server.error;
  std::string out = std::string(KALVANE_TEST_OUT) + "/web-page";
  system(("mkdir -p '" + out + "'").c_str());
  FaultCall help;
  help.args = {"--help"};
  help.cwd = KALVANE_BUILD_DIR;
  FaultRun linuxHelp = runFault(KALVANE_BUILD_DIR, help);
  ASSERT_EQ(linuxHelp.status, 0);
  struct Row {
    const char* page;
    std::vector<std::string> said;
    size_t lines;
  };
  const Row rows[] = {
      {"index.html?help",
       {"usage: index.html?option&option=value", "\n  start-at=WHEN        start at a time", "\n  frames               ",
        "\n  audio-only           with frames: write only the audio"},
       size_t(std::count(linuxHelp.out.begin(), linuxHelp.out.end(), '\n'))},
      {"index.html?version", {std::string("kalvane ") + KALVANE_VERSION}, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.page);
    PageDump page = dumpPage(server, row.page, 30, out + "/chromium.txt");
    ASSERT_TRUE(page.done) << page.log;
    EXPECT_EQ(page.status, 0);
    for (const std::string& said : row.said) EXPECT_NE(page.text.find(said), std::string::npos) << page.text;
    EXPECT_EQ(size_t(std::count(page.text.begin(), page.text.end(), '\n')) + 1, row.lines) << page.text;
    EXPECT_EQ(page.text.find("--"), std::string::npos) << page.text;
    EXPECT_EQ(page.message.find("ended"), std::string::npos) << page.message;
  }
}

// The live page as a person meets it: its loading bar counting every file
// it downloads, the setup dialog driven by keys, then about 20 s of the show
// (started part-way so that it passes its first scene), then Escape. The
// screenshots are in test-out/web-live/.
TEST(WebLive, DialogByKeysThenTheShowPlaysWithSoundAndEnds) {
  WebServer server;
  ASSERT_TRUE(server.start()) << server.error;
  std::string out = std::string(KALVANE_TEST_OUT) + "/web-live";
  system(("rm -rf '" + out + "' && mkdir -p '" + out + "'").c_str());
  char profile[] = "/tmp/kalvane-chromium.XXXXXX";
  ASSERT_TRUE(mkdtemp(profile));
  std::string command = "timeout -k 5 240 node --experimental-websocket '" KALVANE_SOURCE_DIR "/tests/web/live_page.js' '" +
                        server.url("index.html?start-at=20") + "' '" + out + "' 20";
  for (const std::string& flag : chromiumFlags(profile)) command += " '" + flag + "'";
  command += " >'" + out + "/result.json' 2>'" + out + "/driver.txt'";
  system(command.c_str());
  system(("rm -rf '" + std::string(profile) + "'").c_str());
  std::string result = readFile(out + "/result.json");
  SCOPED_TRACE(result + readFile(out + "/driver.txt"));
  size_t bytes = 0;
  for (const char* file : {"kalvane.js", "kalvane.wasm", "kalvane.data"})
    bytes += readFile(std::string(KALVANE_WEB_BUILD) + "/" + file).size();
  EXPECT_NE(result.find("\"loadingTotal\":" + std::to_string((bytes + 512) / 1024) + ","), std::string::npos)
      << "the loading bar does not count all " << (bytes + 512) / 1024 << " kB of the three files";
  EXPECT_NE(result.find("\"dialogShown\":true"), std::string::npos) << "no setup dialog in the page";
  EXPECT_NE(result.find("\"errors\":[]"), std::string::npos) << "errors in the console";
  EXPECT_NE(result.find("\"audio\":\"running\""), std::string::npos) << "the audio context is not running";
  size_t scenes = result.find("\"scenes\":[");
  ASSERT_NE(scenes, std::string::npos);
  std::string seen = result.substr(scenes + 10, result.find(']', scenes) - scenes - 10);
  EXPECT_NE(seen.find('2'), std::string::npos) << "the show did not get past its first scene (scenes seen: " << seen << ")";
  EXPECT_NE(result.find("\"ended\":true"), std::string::npos) << "Escape did not end the show";
  EXPECT_NE(result.find("The show has ended"), std::string::npos) << "the page did not say the show ended";
}

}  // namespace

namespace {

// The page's start where the browser holds the sound (the query skips the
// dialog, so no click or key has come yet): it waits, its clock still, and
// says so; the first click, tap or key starts picture and sound together and
// nothing else (a click never ends the show). Without sound it starts at
// once. Chromium runs with its own autoplay policy.
TEST(WebStart, TheFirstGestureStartsPictureAndSoundTogether) {
  WebServer server;
  ASSERT_TRUE(server.start()) << server.error;
  std::string out = std::string(KALVANE_TEST_OUT) + "/web-start";
  system(("rm -rf '" + out + "' && mkdir -p '" + out + "'").c_str());
  struct Row {
    const char* page;
    const char* gesture;
  };
  const Row rows[] = {
      {"index.html?window&scale=0.5", "click"},
      {"index.html?window&scale=0.5", "key"},
      {"index.html?window&scale=0.5", "tap"},
      {"index.html?window&scale=0.5&nosound", "none"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.page) + " by " + row.gesture);
    char profile[] = "/tmp/kalvane-chromium.XXXXXX";
    ASSERT_TRUE(mkdtemp(profile));
    std::string command = "timeout -k 5 180 node --experimental-websocket '" KALVANE_SOURCE_DIR
                          "/tests/web/start_page.js' '" + server.url(row.page) + "' " + row.gesture + " '" + out + "'";
    for (const std::string& flag : chromiumFlags(profile)) command += " '" + flag + "'";
    command += " >'" + out + "/result.json' 2>'" + out + "/driver.txt'";
    system(command.c_str());
    system(("rm -rf '" + std::string(profile) + "'").c_str());
    std::string result = readFile(out + "/result.json");
    SCOPED_TRACE(result + readFile(out + "/driver.txt"));
    EXPECT_NE(result.find("\"errors\":[]"), std::string::npos) << "errors in the page";
    EXPECT_NE(result.find("\"started\":true"), std::string::npos) << "the show did not start";
    EXPECT_NE(result.find("\"scene\":\"1\""), std::string::npos) << "not in the first scene a few seconds later";
    EXPECT_NE(result.find("\"ended\":false"), std::string::npos) << "the start ended the show";
    if (std::string(row.gesture) == "none") {
      EXPECT_NE(result.find("\"waited\":false"), std::string::npos) << "the silent page waited";
      continue;
    }
    EXPECT_NE(result.find("\"waited\":true"), std::string::npos) << "the page did not wait for a gesture";
    EXPECT_NE(result.find("\"message\":\"Click or press a key to start\""), std::string::npos);
    EXPECT_NE(result.find("\"sceneBefore\":null"), std::string::npos) << "the show ran before the gesture";
    EXPECT_EQ(result.find("\"audioBefore\":\"running\""), std::string::npos) << "the sound was not held";
    EXPECT_NE(result.find("\"audio\":\"running\""), std::string::npos) << "the sound did not start";
    EXPECT_NE(result.find("\"audioMoved\":true"), std::string::npos) << "the sound does not play";
  }
}

}  // namespace

namespace {

struct SceneStart {
  int scene = 0;
  double pageMs = 0, audioSeconds = 0;
};

// The scene starts a hidden_page.js line lists, in order.
std::vector<SceneStart> sceneStarts(const std::string& json) {
  std::vector<SceneStart> starts;
  size_t at = json.find("\"scenes\":[");
  size_t end = json.find(']', at);
  for (size_t item = json.find('{', at); at != std::string::npos && item < end; item = json.find('{', item + 1)) {
    SceneStart s;
    if (sscanf(json.c_str() + item, "{\"scene\":\"%d\",\"t\":%lf,\"audio\":%lf", &s.scene, &s.pageMs, &s.audioSeconds) == 3)
      starts.push_back(s);
  }
  return starts;
}

// Hidden mid-scene for 20 s and shown again, the page goes on where it was,
// picture and sound together: against a straight run, the next scene starts
// at the same moment of the music (the audio context's time) and 20 s later
// on the page's clock, and no scene is passed over.
TEST(WebHidden, HiddenMidSceneThePageGoesOnInStep) {
  WebServer server;
  ASSERT_TRUE(server.start()) << server.error;
  std::string out = std::string(KALVANE_TEST_OUT) + "/web-hidden";
  system(("rm -rf '" + out + "' && mkdir -p '" + out + "'").c_str());
  // Started part-way (the first scene's last seconds) so that the next
  // scene comes soon; hidden two seconds after the start.
  const std::string page = "index.html?window&scale=0.5&start-at=15";
  std::map<int, std::vector<SceneStart>> runs;
  for (int hide : {0, 20}) {
    SCOPED_TRACE("hidden " + std::to_string(hide) + " s");
    char profile[] = "/tmp/kalvane-chromium.XXXXXX";
    ASSERT_TRUE(mkdtemp(profile));
    std::string result = out + "/hidden-" + std::to_string(hide) + ".json";
    std::string command = "timeout -k 5 240 node --experimental-websocket '" KALVANE_SOURCE_DIR
                          "/tests/web/hidden_page.js' '" + server.url(page) + "' 2 " + std::to_string(hide) + " 2";
    for (const std::string& flag : chromiumFlags(profile)) command += " '" + flag + "'";
    command += " >'" + result + "' 2>'" + out + "/driver.txt'";
    system(command.c_str());
    system(("rm -rf '" + std::string(profile) + "'").c_str());
    std::string json = readFile(result);
    SCOPED_TRACE(json + readFile(out + "/driver.txt"));
    EXPECT_NE(json.find("\"errors\":[]"), std::string::npos);
    if (hide) ASSERT_NE(json.find("\"state\":\"hidden\""), std::string::npos) << "the page was never hidden";
    runs[hide] = sceneStarts(json);
    ASSERT_GE(runs[hide].size(), 2u) << "the second scene never came";
    EXPECT_EQ(runs[hide][0].scene, 1);
    EXPECT_EQ(runs[hide][1].scene, 2) << "a scene was passed over";
  }
  const SceneStart &straight = runs[0][1], &hidden = runs[20][1];
  double straightMusic = straight.audioSeconds - runs[0][0].audioSeconds;
  double hiddenMusic = hidden.audioSeconds - runs[20][0].audioSeconds;
  double straightPage = straight.pageMs - runs[0][0].pageMs, hiddenPage = hidden.pageMs - runs[20][0].pageMs;
  printf("second scene after %.2f s of music and %.2f s of page straight, %.2f s and %.2f s hidden 20 s\n",
         straightMusic, straightPage / 1e3, hiddenMusic, hiddenPage / 1e3);
  // The music stood still while hidden, and so did the picture.
  EXPECT_NEAR(hiddenMusic, straightMusic, 0.5);
  EXPECT_NEAR(hiddenPage - straightPage, 20000.0, 1500.0);
}

}  // namespace

namespace {

// One run of study_page.js (MODE bar or again) against the page; its JSON
// line, with the driver's own complaints after it.
std::string runStudyPage(const WebServer& server, const std::string& mode, const std::string& page,
                         const std::string& out) {
  char profile[] = "/tmp/kalvane-chromium.XXXXXX";
  if (!mkdtemp(profile)) return "";
  std::string command = "timeout -k 5 450 node --experimental-websocket '" KALVANE_SOURCE_DIR
                        "/tests/web/study_page.js' " + mode + " '" + server.url(page) + "' '" + out + "'";
  for (const std::string& flag : chromiumFlags(profile)) command += " '" + flag + "'";
  command += " >'" + out + "/result.json' 2>'" + out + "/driver.txt'";
  system(command.c_str());
  system(("rm -rf '" + std::string(profile) + "'").c_str());
  return readFile(out + "/result.json") + readFile(out + "/driver.txt");
}

// The number after "key": in a driver's line (-1 when missing).
long jsonNumber(const std::string& json, const std::string& key) {
  size_t at = json.find("\"" + key + "\":");
  return at == std::string::npos ? -1 : atol(json.c_str() + at + key.size() + 3);
}

// A screenshot's pixels; true when a fair part of the picture is lit (not a
// black or blank stage).
bool lit(const std::string& png, std::vector<unsigned char>* rgb) {
  int w = 0, h = 0;
  *rgb = decodePngRgb(png, &w, &h);
  if (rgb->empty()) return false;
  size_t bright = 0;
  for (size_t i = 0; i + 2 < rgb->size(); i += 3)
    if (std::max({(*rgb)[i], (*rgb)[i + 1], (*rgb)[i + 2]}) > 40) ++bright;
  return bright * 20 > size_t(w) * size_t(h);
}

// ?study: the control bar shows on a move, a key or a tap and goes 3 s
// later; its play/pause pauses and the show stands; clicks on its seek bar
// land on the frame under the click (the frame, the time shown, a lit
// picture); the study keys step and seek as on the desktop; the link to the
// moment (in the page, whatever the clipboard does) opens the page in study
// mode at that very frame.
TEST(WebStudy, ControlBarSeeksKeysAndTheLinkToTheMoment) {
  WebServer server;
  ASSERT_TRUE(server.start()) << server.error;
  std::string out = std::string(KALVANE_TEST_OUT) + "/web-study";
  system(("rm -rf '" + out + "' && mkdir -p '" + out + "'").c_str());
  std::string result = runStudyPage(server, "bar", "index.html?study&window&scale=0.5", out);
  SCOPED_TRACE(result);
  EXPECT_NE(result.find("\"errors\":[]"), std::string::npos) << "errors in the page";
  ASSERT_NE(result.find("\"started\":true"), std::string::npos) << "the show did not start";
  EXPECT_GE(jsonNumber(result, "preparedMs"), 0) << "the checkpoints were never made (the show never played)";
  for (const char* seen : {"\"shownOnMove\":true", "\"hiddenAfter\":true", "\"shownOnKey\":true", "\"shownOnTap\":true",
                           "\"paused\":true", "\"pauseHolds\":true", "\"linkShown\":true",
                           "\"timelineClick\":true", "\"pictureClickPlays\":true"})
    EXPECT_NE(result.find(seen), std::string::npos) << seen;
  // Every seek and key reached its frame (paused there, seeking no more).
  EXPECT_NE(result.find("\"reached\":true"), std::string::npos);
  EXPECT_EQ(result.find("\"reached\":false"), std::string::npos);
  EXPECT_EQ(result.find("\"timeMatches\":false"), std::string::npos) << "the time shown is not the frame's";
  for (const char* shot : {"seek-1.png", "seek-2.png"}) {
    std::vector<unsigned char> rgb;
    EXPECT_TRUE(lit(readFile(out + "/" + shot), &rgb)) << shot << " is black";
  }
  long frame = jsonNumber(result, "linkFrame");
  EXPECT_GT(frame, 0);
  EXPECT_NE(result.find("index.html?study&start-at="), std::string::npos);
  EXPECT_NE(result.find("&window&scale=0.5\""), std::string::npos) << "the link lost the page's options";
  EXPECT_EQ(jsonNumber(result, "openedAt"), frame) << "the link opens elsewhere";
  // (Taken as the show starts: the loading screen while the checkpoints
  // are made, never the browser's cleared canvas.)
  std::vector<unsigned char> opened;
  EXPECT_TRUE(lit(readFile(out + "/link-opened.png"), &opened)) << "black while the link's moment was made ready";
}

// The dialog's Fullscreen choice (with and without study mode): "Start
// demo" takes the browser's fullscreen; Escape leaves it and the show goes
// on, a second Escape ends it; Watch again runs the show with the same
// choices (fullscreen again, no dialog). In study mode both runs are paused
// and sought to the same two moments: the pictures are the same.
TEST(WebStudy, FullscreenEscapeAndWatchAgain) {
  WebServer server;
  ASSERT_TRUE(server.start()) << server.error;
  struct Row {
    const char* page;
    bool study;
  };
  const Row rows[] = {{"index.html?study", true}, {"index.html", false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.page);
    std::string out = std::string(KALVANE_TEST_OUT) + "/web-again" + (row.study ? "-study" : "");
    system(("rm -rf '" + out + "' && mkdir -p '" + out + "'").c_str());
    std::string result = runStudyPage(server, "again", row.page, out);
    SCOPED_TRACE(result);
    EXPECT_NE(result.find("\"errors\":[]"), std::string::npos) << "errors in the page";
    ASSERT_NE(result.find("\"dialog\":true"), std::string::npos) << "no dialog";
    EXPECT_NE(result.find("\"fullscreen\":true"), std::string::npos) << "Start demo did not take fullscreen";
    EXPECT_NE(result.find("\"started\":true"), std::string::npos);
    EXPECT_NE(result.find("\"firstEscape\":{\"fullscreen\":false,\"ended\":false,\"goesOn\":true}"), std::string::npos)
        << "the first Escape did not just leave fullscreen";
    EXPECT_NE(result.find("\"ended\":true"), std::string::npos) << "the second Escape did not end the show";
    EXPECT_NE(result.find("\"endMessage\":\"The show has ended."), std::string::npos);
    ASSERT_NE(result.find("\"offersAgain\":true"), std::string::npos);
    EXPECT_NE(result.find("\"againFullscreen\":true"), std::string::npos) << "Watch again lost the choice";
    EXPECT_NE(result.find("\"againStarted\":true"), std::string::npos) << "Watch again did not start the show";
    EXPECT_NE(result.find("\"endedAgain\":true"), std::string::npos);
    if (!row.study) continue;
    EXPECT_EQ(result.find("\"preparedMs\":-1"), std::string::npos) << "a run never got past its checkpoints";
    EXPECT_EQ(result.find("\"reached\":false"), std::string::npos);
    for (const char* moment : {"a", "b"}) {
      std::vector<unsigned char> first, second;
      EXPECT_TRUE(lit(readFile(out + "/run1-" + moment + ".png"), &first)) << moment << ": black";
      lit(readFile(out + "/run2-" + moment + ".png"), &second);
      ASSERT_EQ(first.size(), second.size()) << moment;
      EXPECT_TRUE(first == second) << "moment " << moment << " differs between the runs: " << psnr(first, second)
                                   << " dB";
    }
  }
}

}  // namespace

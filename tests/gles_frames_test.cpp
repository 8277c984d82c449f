// The show drawn through its own GL 1.1 layer on OpenGL ES 2 (--gles)
// against the same show drawn by the system's GL 1.1, frame by frame: both
// on the same software renderer, so what differs is the layer's arithmetic.
//
// The program captures the whole show twice at 640x480 and one frame a
// second (--frames, virtual time: every frame is reproducible); the scene
// chain's cues, read back from the sync log, say which frames belong to
// which scene, and each scene is compared at four moments across its span.
// Every compared frame must reach 35 dB PSNR, and the frames 40 dB on
// average. test-out/gles-frames/ gets each scene's weakest pair side by
// side, and the weakest frame of all with its difference, amplified.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/png.h"
#include "support/frame_compare.h"
#include "support/files.h"
#include "scenes/scenes.h"

namespace {

const int frameW = 640, frameH = 480;

// Runs the program (bounded); its exit status, -1 when it did not end.
int runProgram(const std::string& args, const std::string& errPath) {
  std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY SDL_AUDIODRIVER=dummy_none KALVANE_NO_MESSAGE_BOXES=1 "
                        "timeout 900 " KALVANE_PROGRAM " " + args + " 2>" + errPath;
  int status = system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(GlesFrames, EverySceneThroughTheLayerMatchesTheSystemsGL) {
  std::string out = std::string(KALVANE_TEST_OUT) + "/gles-frames";
  mkdir(KALVANE_TEST_OUT, 0755);
  system(("rm -rf '" + out + "' && mkdir -p '" + out + "'").c_str());
  const std::string common = " --size 640x480 --fps 1";
  const std::string desktopDir = out + "/gl11", glesDir = out + "/gles", syncLog = out + "/sync.txt";

  int status = runProgram("--frames " + desktopDir + common + " --sync-log " + syncLog, out + "/gl11-err.txt");
  ASSERT_EQ(status, 0) << readFile(out + "/gl11-err.txt");
  status = runProgram("--gles --frames " + glesDir + common, out + "/gles-err.txt");
  ASSERT_EQ(status, 0) << readFile(out + "/gles-err.txt");

  const int frames = countFrames(desktopDir);
  ASSERT_GT(frames, 0);
  struct stat st;
  ASSERT_EQ(stat(framePath(glesDir, frames - 1).c_str(), &st), 0) << "the --gles run wrote fewer frames";
  EXPECT_NE(stat(framePath(glesDir, frames).c_str(), &st), 0) << "the --gles run wrote more frames";
  std::vector<std::vector<int>> sceneFrames;
  std::string why;
  ASSERT_TRUE(framesByScene(readFile(syncLog), frames, &sceneFrames, &why)) << why;

  struct Compared {
    int frame;
    double db;
  };
  double total = 0, lowest = 1e9;
  int compared = 0, lowestScene = -1, lowestFrame = -1;
  printf("%-10s %-22s %8s %8s\n", "scene", "frames (1 a second)", "min dB", "mean dB");
  for (int scene = 0; scene < sceneCount; ++scene) {
    const std::vector<int>& span = sceneFrames[size_t(scene)];
    SCOPED_TRACE(sceneLoops[scene]->name);
    ASSERT_GE(span.size(), 4u) << "the scene has too few frames at one a second";
    std::vector<Compared> moments;
    for (double at : {0.125, 0.375, 0.625, 0.875}) {
      int frame = span[size_t(at * double(span.size()))];
      int w1 = 0, h1 = 0, w2 = 0, h2 = 0;
      std::vector<unsigned char> a = decodePngRgb(readFile(framePath(desktopDir, frame)), &w1, &h1);
      std::vector<unsigned char> b = decodePngRgb(readFile(framePath(glesDir, frame)), &w2, &h2);
      ASSERT_EQ(w1, frameW) << "frame " << frame;
      ASSERT_EQ(h1, frameH) << "frame " << frame;
      ASSERT_EQ(w2, frameW) << "frame " << frame;
      ASSERT_EQ(h2, frameH) << "frame " << frame;
      double db = psnr(a, b);
      EXPECT_GE(db, 35.0) << "frame " << frame;
      moments.push_back({frame, db});
      total += db;
      ++compared;
      if (db < lowest) {
        lowest = db;
        lowestScene = scene;
        lowestFrame = frame;
      }
    }
    auto weakest = std::min_element(moments.begin(), moments.end(),
                                    [](const Compared& x, const Compared& y) { return x.db < y.db; });
    double mean = 0;
    std::string which;
    for (const Compared& m : moments) {
      mean += m.db / double(moments.size());
      which += (which.empty() ? "" : ",") + std::to_string(m.frame);
    }
    printf("%-10s %-22s %8.2f %8.2f\n", sceneLoops[scene]->name, which.c_str(), weakest->db, mean);
    int w = 0, h = 0;
    std::vector<unsigned char> left = decodePngRgb(readFile(framePath(desktopDir, weakest->frame)), &w, &h);
    std::vector<unsigned char> right = decodePngRgb(readFile(framePath(glesDir, weakest->frame)), &w, &h);
    std::vector<unsigned char> pair = sideBySide({&left, &right}, frameW, frameH);
    writePng(out + "/scene-" + std::to_string(scene + 1) + "-" + sceneLoops[scene]->name + "-gl11-gles.png", pair.data(),
             2 * frameW, frameH);
  }
  double mean = total / compared;
  printf("all %d frames: mean %.2f dB, lowest %.2f dB (%s, frame %d)\n", compared, mean, lowest,
         sceneLoops[lowestScene]->name, lowestFrame);
  EXPECT_GE(mean, 40.0);

  // The weakest frame: GL 1.1, the layer, and their difference times eight.
  int w = 0, h = 0;
  std::vector<unsigned char> a = decodePngRgb(readFile(framePath(desktopDir, lowestFrame)), &w, &h);
  std::vector<unsigned char> b = decodePngRgb(readFile(framePath(glesDir, lowestFrame)), &w, &h);
  std::vector<unsigned char> difference(a.size());
  for (size_t i = 0; i < a.size(); ++i) difference[i] = (unsigned char)std::min(255, 8 * std::abs(int(a[i]) - int(b[i])));
  std::vector<unsigned char> triple = sideBySide({&a, &b, &difference}, frameW, frameH);
  writePng(out + "/weakest-" + sceneLoops[lowestScene]->name + "-gl11-gles-difference.png", triple.data(), 3 * frameW,
           frameH);
  // The two runs' frames are large; the pictures above stay.
  system(("rm -rf '" + desktopDir + "' '" + glesDir + "'").c_str());
}

}  // namespace

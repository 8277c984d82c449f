// Capture: frame and audio counts for the duration and rate, frames equal to
// what the GL drew, audio aligned with the music's start, repeatable
// output, the encoded file, Ctrl-C, and the error paths.
#include <GL/gl.h>
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "capture/capture.h"
#include "app/cli.h"
#include "app/demo.h"
#include "show/frameloop.h"
#include "show/shell.h"
#include "platform/audio.h"
#include "platform/platform.h"
#include "scenes/scenes.h"
#include "support/quiet_capture.h"
#include "support/scratch.h"
#include "support/test_module.h"

namespace {

// Each capture in this file goes through captureQuietly, and its Outcome carries status, report
// and the collected message text.
Outcome capture(const CommandLine& line) { return captureQuietly(line); }

// Output of a shell command (ffprobe), bounded in time.
std::string shell(const std::string& command) {
  std::string text;
  // A timeout of 120 s keeps a hung ffprobe or ffmpeg from stalling the suite, and 2>&1 folds the
  // tool's error text into the result so the assertions can print it.
  FILE* p = popen(("timeout 120 " + command + " 2>&1").c_str(), "r");
  // If popen fails, the result is empty, so the find() checks that follow simply fail.
  if (!p) return text;
  char buffer[1024];
  while (fgets(buffer, sizeof buffer, p)) text += buffer;
  pclose(p);
  return text;
}

std::vector<unsigned char> readFile(const std::string& path) {
  std::vector<unsigned char> bytes;
  FILE* f = fopen(path.c_str(), "rb");
  unsigned char buffer[65536];
  size_t n;
  while (f && (n = fread(buffer, 1, sizeof buffer, f)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
  if (f) fclose(f);
  return bytes;
}

bool exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// Names in a directory containing the fragment.
std::vector<std::string> namesWith(const std::string& dir, const std::string& fragment) {
  std::vector<std::string> names;
  DIR* d = opendir(dir.c_str());
  while (d) {
    dirent* e = readdir(d);
    if (!e) break;
    // A plain substring match on each entry, so "frame_" counts frame_000000.png and the rest.
    if (strstr(e->d_name, fragment.c_str())) names.push_back(e->d_name);
  }
  // A folder that cannot be opened gives an empty list.
  if (d) closedir(d);
  return names;
}

uint32_t le32(const std::vector<unsigned char>& b, size_t at) {
  // Reads an unsigned 32-bit little-endian value starting at byte at, the byte order of WAV header
  // fields; the caller must make sure at + 3 is inside b.
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

class Capture : public ::testing::Test {
 protected:
  ScratchFolder scratch;
  std::string dir;  // the scratch folder
  std::string oldPath;

  void SetUp() override {
    ASSERT_TRUE(enterScratchFolder("capture", &scratch));
    dir = scratch.path;
    // 640 ms an order: every scene change of the chain within 36 s.
    ASSERT_TRUE(writeTestModule("data/tunepak.xm", 64, 1, 250));
    setDefaultSettings();
    const char* path = getenv("PATH");
    // The error cases change PATH, so the starting value is kept and TearDown puts it back.
    oldPath = path ? path : "";
  }
  void TearDown() override {
    setenv("PATH", oldPath.c_str(), 1);
    // The frame observer is global, so it is cleared here too in case a test ended before clearing
    // it.
    setFrameObserver(nullptr);
    ASSERT_TRUE(leaveScratchFolder(scratch));
  }

  // The frame rate defaults to 60/1, and sizeGiven marks the size as explicit.
  CommandLine shortRun(int width, int height, double seconds, unsigned num = 60, unsigned den = 1) {
    CommandLine line;
    line.width = width;
    line.height = height;
    line.sizeGiven = true;
    line.durationSeconds = seconds;
    line.fpsNum = num;
    line.fpsDen = den;
    return line;
  }
};

TEST_F(Capture, FrameAndAudioCountsFollowTheDurationAndRate) {
  struct Case {
    unsigned num, den;
    double seconds;
    int width, height;
    bool video;
    // Worked numbers: 25/1 for 0.5 s gives 12.5 frames, rounded up to 13, then 13 * 44100 / 25 =
    // 22932; 60000/1001 for 1 s gives 60 frames and 60 * 44100 * 1001 / 60000 = 44144.1, kept as
    // 44144.
    uint64_t frames, audioFrames;  // audio: floor(frames * 44100 * den / num)
  } cases[] = {
      {60, 1, 1.0, 160, 120, false, 60, 44100},
      {25, 1, 0.5, 160, 120, false, 13, 22932},
      {60000, 1001, 1.0, 160, 120, true, 60, 44144},
      {50, 1, 0.6, 161, 121, true, 30, 26460},  // odd size: padded by a black line
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.num) + "/" + std::to_string(c.den) + (c.video ? " video" : " frames"));
    CommandLine line = shortRun(c.width, c.height, c.seconds, c.num, c.den);
    std::string out = dir + "/counts" + std::to_string(c.num) + (c.video ? ".mp4" : "");
    (c.video ? line.capturePath : line.framesDir) = out;
    Outcome run = capture(line);
    ASSERT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(run.report.frames, c.frames);
    EXPECT_EQ(run.report.audioFrames, c.audioFrames);
    // The progress text is expected to end at frame N/N, with N the expected count.
    EXPECT_NE(run.errors.find("frame " + std::to_string(c.frames) + "/" + std::to_string(c.frames)),
              std::string::npos)
        << run.errors;
    // The check is that no temporary ".partial" names are left in the scratch folder after a
    // finished run.
    EXPECT_TRUE(namesWith(dir, ".partial").empty());

    if (!c.video) {
      EXPECT_EQ(namesWith(out, "frame_").size(), c.frames);
      EXPECT_TRUE(exists(out + "/frame_000000.png"));
      EXPECT_TRUE(namesWith(out, ".partial").empty());
      std::vector<unsigned char> wav = readFile(out + "/audio.wav");
      // The 44-byte WAV header plus 4 bytes per audio frame, since the data is 16-bit stereo; for
      // 60/1 over 1 s that is 44 + 44100 * 4 = 176444 bytes.
      ASSERT_EQ(wav.size(), 44 + c.audioFrames * 4);
      // In the 44-byte header, offset 40 holds the data chunk size and offset 24 the sample rate.
      EXPECT_EQ(le32(wav, 40), c.audioFrames * 4);
      EXPECT_EQ(le32(wav, 24), 44100u);
      // Faded out over the last frame: the very last sample is silence.
      EXPECT_EQ(le32(wav, wav.size() - 4), 0u);
      continue;
    }
    std::string video = shell("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                              "stream=codec_name,width,height,avg_frame_rate,nb_read_frames -of default=nw=1 " +
                              out);
    EXPECT_NE(video.find("codec_name=h264"), std::string::npos) << video;
    EXPECT_NE(video.find("nb_read_frames=" + std::to_string(c.frames)), std::string::npos) << video;
    // Exact frame times, not rounded to milliseconds.
    EXPECT_NE(video.find("avg_frame_rate=" + std::to_string(c.num) + "/" + std::to_string(c.den)), std::string::npos)
        << video;
    // An odd size is rounded up to even in the encoded file: 161 x 121 becomes 162 x 122.
    EXPECT_NE(video.find("width=" + std::to_string(c.width + c.width % 2)), std::string::npos) << video;
    EXPECT_NE(video.find("height=" + std::to_string(c.height + c.height % 2)), std::string::npos) << video;
    std::string audio = shell("ffprobe -v error -select_streams a:0 -show_entries "
                              "stream=codec_name,sample_rate,channels,duration -of default=nw=1 " + out);
    EXPECT_NE(audio.find("codec_name=aac"), std::string::npos) << audio;
    EXPECT_NE(audio.find("sample_rate=44100"), std::string::npos) << audio;
    EXPECT_NE(audio.find("channels=2"), std::string::npos) << audio;
    size_t at = audio.find("duration=");
    ASSERT_NE(at, std::string::npos) << audio;
    // The 9 skips "duration=", and the tolerance of 0.03 s covers the way AAC frames the stream.
    EXPECT_NEAR(atof(audio.c_str() + at + 9), double(c.audioFrames) / 44100.0, 0.03) << audio;
    // The video is removed once probed, so each case leaves only its own output.
    unlink(out.c_str());
  }
}

// ------------------------------------------------------------ a reference run

// The show run directly, each frame read from the GL at its swap.
struct Reference {
  // One entry per frame read at a swap: the CRC-32 of the top-down RGB bytes, the count of
  // non-black pixels, and the pixels themselves.
  std::vector<uint32_t> sums;
  std::vector<uint32_t> lit;
  std::vector<std::vector<unsigned char>> pixels;  // rows from the top
  int width = 0, height = 0;
  size_t frames = 0;
  // Stays -1 until the first swap at which audioHasModule() is true.
  long musicStartFrame = -1;
};
// A global, because the swap hook is a plain function with no context argument.
Reference reference;

void readReferenceFrame() {
  // Swaps can continue after the close message is posted, and those extra frames are ignored.
  if (reference.sums.size() >= reference.frames) return;
  // The index recorded is the number of frames read before this swap, so the frame drawn with the
  // music has the same numbering as run.report.musicStartFrame.
  if (reference.musicStartFrame < 0 && audioHasModule()) reference.musicStartFrame = long(reference.sums.size());
  const int w = reference.width, h = reference.height;
  std::vector<unsigned char> rgb(size_t(w) * h * 3);
  // Alignment 1 keeps rows packed at w * 3 bytes, which matters when that is not a multiple of 4
  // (161 * 3 = 483, for example).
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, w, h, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
  std::vector<unsigned char> top(rgb.size());
  for (int y = 0; y < h; ++y)
    memcpy(top.data() + size_t(y) * w * 3, rgb.data() + size_t(h - 1 - y) * w * 3, size_t(w) * 3);
  uint32_t lit = 0;
  for (size_t i = 0; i < top.size(); i += 3) lit += (top[i] | top[i + 1] | top[i + 2]) != 0;
  // crc32(0, Z_NULL, 0) is zlib's starting value for a new checksum.
  reference.sums.push_back(uint32_t(crc32(crc32(0L, Z_NULL, 0), top.data(), uInt(top.size()))));
  reference.lit.push_back(lit);
  reference.pixels.push_back(top);
  // Closes the show once exactly `frames` frames are in, so the run ends at the same length as the
  // capture it is compared with.
  if (reference.sums.size() == reference.frames) platformPostMessage(msgClose);
}

void runReference(int width, int height, size_t frames) {
  // The fields from any earlier reference run are cleared first.
  reference = Reference();
  reference.width = width;
  reference.height = height;
  reference.frames = frames;
  setDefaultSettings();
  screenWidth = width;
  screenHeight = height;
  windowMode = 2;
  platformShutdown();
  // The same 60/1 rate, virtual clock start and random state as the capture run, so both should
  // draw identical frames.
  platformSetFrameRate(60, 1);
  platformResetVirtualClock(0);
  resetRandom();
  // The hook must be set before runShow and cleared after it, or later runs would keep appending
  // to the global reference.
  platformSetSwapHook(readReferenceFrame);
  runShow(platformVirtual);
  platformSetSwapHook(nullptr);
}

TEST_F(Capture, FramesAreWhatTheGLDrewAndTheAudioStartsWithTheMusic) {
  // 90 frames at 60 fps give the 1.5 s duration passed below as frames / 60.0.
  const int width = 320, height = 240, frames = 90;
  runReference(width, height, frames);
  ASSERT_EQ(reference.sums.size(), size_t(frames));
  int litFrames = 0;
  for (uint32_t n : reference.lit) litFrames += n > 0;
  // Guards against a pass in which both runs drew only black frames.
  ASSERT_GT(litFrames, 0) << "the show drew nothing in its first frames";

  CommandLine line = shortRun(width, height, frames / 60.0);
  line.framesDir = dir + "/frames";
  Outcome run = capture(line);
  ASSERT_EQ(run.status, 0) << run.errors;
  ASSERT_EQ(run.report.frames, uint64_t(frames));
  // Same pixels, same order, rows the right way up, none lagging behind.
  for (int i = 0; i < frames; ++i) {
    // A frame drawn late or flipped would change its checksum and fail at its index.
    EXPECT_EQ(run.report.frameSums[size_t(i)], reference.sums[size_t(i)]) << "frame " << i;
    EXPECT_EQ(run.report.litPixels[size_t(i)], reference.lit[size_t(i)]) << "frame " << i;
  }

  // The files hold those pixels: a PNG exactly, the H.264 video closely.
  int last = frames - 1;
  char png[64];
  // For last = 89 this makes "/frame_000089.png".
  snprintf(png, sizeof png, "/frame_%06d.png", last);
  // ffmpeg turns the PNG into raw top-down rgb24, the same layout as reference.pixels, so the
  // bytes can be compared directly.
  shell("ffmpeg -v error -nostdin -i " + line.framesDir + png + " -f rawvideo -pix_fmt rgb24 -y " + dir + "/png.rgb");
  EXPECT_TRUE(readFile(dir + "/png.rgb") == reference.pixels[size_t(last)]);

  CommandLine videoLine = line;
  // framesDir is cleared so the second run writes only the video.
  videoLine.framesDir.clear();
  videoLine.capturePath = dir + "/look.mp4";
  Outcome video = capture(videoLine);
  ASSERT_EQ(video.status, 0) << video.errors;
  // select keeps only frame number `last`; the comma is escaped so the filter graph parser does
  // not split on it.
  shell("ffmpeg -v error -nostdin -i " + videoLine.capturePath + " -vf 'select=eq(n\\," + std::to_string(last) +
        ")' -frames:v 1 -f rawvideo -pix_fmt rgb24 -y " + dir + "/video.rgb");
  std::vector<unsigned char> decoded = readFile(dir + "/video.rgb");
  const std::vector<unsigned char>& drawn = reference.pixels[size_t(last)];
  ASSERT_EQ(decoded.size(), drawn.size());
  double difference = 0, upsideDown = 0;
  const size_t stride = size_t(width) * 3;
  for (size_t i = 0; i < drawn.size(); ++i) {
    // The same byte in the mirrored row: with width 320 the stride is 960, so i = 0 (row 0) maps
    // to 239 * 960.
    size_t flipped = (height - 1 - i / stride) * stride + i % stride;
    difference += std::abs(int(decoded[i]) - int(drawn[i]));
    upsideDown += std::abs(int(decoded[i]) - int(drawn[flipped]));
  }
  difference /= double(drawn.size());
  upsideDown /= double(drawn.size());
  // The mean absolute difference per byte may reach 1.5, which leaves room for lossy H.264.
  EXPECT_LT(difference, 1.5);
  // A flipped image must differ clearly more than the upright one; this catches output that is
  // upside down.
  EXPECT_GT(upsideDown, 3 * difference);

  // The audio is silence up to the first frame drawn with the music, then
  // the module from its first sample.
  ASSERT_EQ(long(run.report.musicStartFrame), reference.musicStartFrame);
  // The audio frame at which the music starts, given the video frame and the 60/1 rate.
  uint64_t start = captureAudioStart(run.report.musicStartFrame, 60, 1);
  std::vector<unsigned char> wav = readFile(line.framesDir + "/audio.wav");
  ASSERT_EQ(wav.size(), 44 + run.report.audioFrames * 4);
  // The 16-bit samples after the 44-byte header, interleaved left and right, so frame k covers
  // samples 2k and 2k+1.
  const int16_t* samples = reinterpret_cast<const int16_t*>(wav.data() + 44);
  // Every sample before the music's start must be zero, which is start * 2 samples for stereo.
  for (uint64_t i = 0; i < start * 2; ++i) ASSERT_EQ(samples[i], 0) << "sample " << i;

  ASSERT_TRUE(audioLoadModule("data/tunepak.xm"));
  ASSERT_TRUE(audioPlay());
  // The comparison stops at the start of the last frame, because the fade over that frame changes
  // the samples.
  size_t compare = size_t(captureAudioStart(frames - 1, 60, 1) - start);  // before the fade
  std::vector<int16_t> module(compare * 2);
  // The module is rendered from its first sample into a separate buffer, to compare with the
  // captured audio from `start` on.
  audioRenderCapture(module.data(), compare);
  audioFree();
  int differing = 0, heard = 0;
  for (size_t i = 0; i < compare * 2; ++i) {
    differing += samples[start * 2 + i] != module[i];
    heard += module[i] != 0;
  }
  EXPECT_EQ(differing, 0);
  // Makes sure the compared span is not all silence, which would match trivially.
  EXPECT_GT(heard, 0);
}

TEST_F(Capture, TwoCapturesAreIdenticalBeforeEncoding) {
  CommandLine line = shortRun(200, 150, 1.5, 30000, 1001);
  line.capturePath = dir + "/again.mp4";
  Outcome first = capture(line);
  ASSERT_EQ(first.status, 0) << first.errors;
  Outcome second = capture(line);
  ASSERT_EQ(second.status, 0) << second.errors;
  // 1.5 s at 30000/1001 is about 44.96 frames, rounded up to 45.
  EXPECT_EQ(first.report.frames, 45u);
  EXPECT_EQ(first.report.frames, second.report.frames);
  // Checksums taken before encoding are compared, so encoder nondeterminism cannot affect the
  // result.
  EXPECT_EQ(first.report.frameSums, second.report.frameSums);
  EXPECT_EQ(first.report.audioSum, second.report.audioSum);
  EXPECT_EQ(first.report.audioFrames, second.report.audioFrames);
}

// ------------------------------------------------------------ Ctrl-C

int interruptAtFrame = 0;
// Reset by the test before each use; the observer raises SIGINT when the count reaches
// interruptAtFrame.
int scenesFramesSeen = 0;
void interruptObserver(const SceneLoop&) {
  if (++scenesFramesSeen == interruptAtFrame) raise(SIGINT);
}

TEST_F(Capture, CtrlCStopsAndLeavesAPlayableFileOfWhatWasCaptured) {
  interruptAtFrame = 40;
  scenesFramesSeen = 0;
  setFrameObserver(interruptObserver);
  CommandLine line = shortRun(160, 120, 20);
  line.capturePath = dir + "/stopped.mp4";
  Outcome run = capture(line);
  setFrameObserver(nullptr);
  // 130 is 128 plus SIGINT's number 2, the usual exit status for an interrupt.
  ASSERT_EQ(run.status, 130) << run.errors;
  EXPECT_TRUE(run.report.interrupted);
  EXPECT_GE(run.report.frames, 40u);
  // The run must stop within 20 frames of the signal; without the stop, 20 s at 60 fps would run
  // to 1200 frames.
  EXPECT_LT(run.report.frames, 60u);
  ASSERT_TRUE(exists(line.capturePath)) << run.errors;
  EXPECT_TRUE(namesWith(dir, ".partial").empty());
  // The message must name the file that was kept.
  EXPECT_NE(run.errors.find(line.capturePath), std::string::npos) << run.errors;
  std::string frames = shell("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                             "stream=nb_read_frames -of default=nw=1 " + line.capturePath);
  EXPECT_NE(frames.find("nb_read_frames=" + std::to_string(run.report.frames)), std::string::npos) << frames;
  // Decodes from start to end without a complaint.
  EXPECT_EQ(shell("ffmpeg -v error -nostdin -i " + line.capturePath + " -f null -"), "");
}

// ------------------------------------------------------------ errors

TEST_F(Capture, ErrorsEndWithAMessageAndNothingUnderTheFinalName) {
  // Relative to the working directory; the case table reaches the same folder as dir + "/bin",
  // both as a PATH entry and as an existing folder given as output.
  ASSERT_EQ(mkdir("bin", 0755), 0);
  FILE* fake = fopen("bin/ffmpeg", "w");
  ASSERT_NE(fake, nullptr);
  fputs("#!/bin/sh\necho 'encoder refuses: bad settings' >&2\nexit 1\n", fake);
  fclose(fake);
  ASSERT_EQ(chmod("bin/ffmpeg", 0755), 0);
  // An empty regular file, used where a parent folder is expected.
  FILE* plain = fopen("plain", "w");
  ASSERT_NE(plain, nullptr);
  fclose(plain);

  struct Case {
    const char* name;
    std::string capture, frames;  // one of them
    std::string path;             // PATH while capturing ("" leaves it)
    int width, height;
    const char* message;
  } cases[] = {
      {"no ffmpeg", dir + "/a.mp4", "", dir + "/empty", 160, 120, "capture needs ffmpeg"},
      {"missing folder", dir + "/no/such/a.mp4", "", "", 160, 120, "No such file or directory"},
      {"folder is a file", dir + "/plain/a.mp4", "", "", 160, 120, "Not a directory"},
      {"output is a folder", dir + "/bin", "", "", 160, 120, "is a directory"},
      {"frames under a file", "", dir + "/plain/frames", "", 160, 120, "Not a directory"},
      {"size too large", dir + "/a.mp4", "", "", 20000, 16, "cannot capture at 20000x16"},
      {"ffmpeg fails", dir + "/a.mp4", "", dir + "/bin", 160, 120, "encoder refuses: bad settings"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // An empty path leaves the original PATH; dir + "/empty" is never created, so no ffmpeg can be
    // found there.
    setenv("PATH", c.path.empty() ? oldPath.c_str() : c.path.c_str(), 1);
    CommandLine line = shortRun(c.width, c.height, 1.0);
    line.capturePath = c.capture;
    line.framesDir = c.frames;
    Outcome run = capture(line);
    // Restored right after the run, before any assertion can stop the loop.
    setenv("PATH", oldPath.c_str(), 1);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.errors.find(c.message), std::string::npos) << run.errors;
    // dir + "/bin" existed before the run, so only the other output names must be absent.
    if (!c.capture.empty() && c.capture != dir + "/bin") EXPECT_FALSE(exists(c.capture));
    EXPECT_TRUE(namesWith(dir, ".partial").empty());
  }
}

class FullDisk : public Capture {
 protected:
  std::string small;
  bool mounted = false;
  void SetUp() override {
    Capture::SetUp();
    small = dir + "/small";
    ASSERT_EQ(mkdir(small.c_str(), 0755), 0);
    // A 384 KiB tmpfs, which a 3 s run at 320 x 240 is expected to fill; mounting needs privilege,
    // and on failure mounted stays false.
    mounted = mount("tmpfs", small.c_str(), "tmpfs", 0, "size=384k") == 0;
  }
  void TearDown() override {
    // MNT_DETACH detaches the mount even if something still holds it open.
    if (mounted) umount2(small.c_str(), MNT_DETACH);
    Capture::TearDown();
  }
};

TEST_F(FullDisk, EndsWithAMessageAndKeepsOnlyWholeFramesWithTheirAudio) {
  if (!mounted) GTEST_SKIP() << "cannot mount a small tmpfs here (needs root)";
  for (bool video : {true, false}) {
    SCOPED_TRACE(video ? "video" : "frames");
    CommandLine line = shortRun(320, 240, 3.0);
    (video ? line.capturePath : line.framesDir) = small + (video ? "/full.mp4" : "/frames");
    Outcome run = capture(line);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.errors.find("No space left on device"), std::string::npos) << run.errors;
    EXPECT_TRUE(namesWith(small, ".partial").empty());
    if (video) {
      EXPECT_FALSE(exists(line.capturePath));
    } else if (run.report.frames == 0) {
      // A folder created by this run and left without any frame must be removed.
      EXPECT_FALSE(exists(line.framesDir)) << "a folder this run made and could not fill goes";
    } else {
      // The frames written, and the audio of exactly those frames.
      EXPECT_EQ(namesWith(line.framesDir, "frame_").size(), run.report.frames);
      std::vector<unsigned char> wav = readFile(line.framesDir + "/audio.wav");
      ASSERT_GE(wav.size(), 44u);
      // The data size must equal the audio for exactly the frames kept, 4 bytes per audio frame.
      EXPECT_EQ(le32(wav, 40), captureAudioStart(run.report.frames, 60, 1) * 4);
      // The file size must be the header plus the stated data size, with no trailing bytes.
      EXPECT_EQ(wav.size(), 44 + size_t(le32(wav, 40)));
    }
    // Empties the small filesystem so the second case starts with free space.
    ASSERT_EQ(system(("rm -rf " + small + "/*").c_str()), 0);
  }
}

// ------------------------------------------------------------ command line

TEST(CaptureCommandLine, DurationTakesPositiveSeconds) {
  struct Case {
    const char* value;
    bool ok;
    double seconds;
  } cases[] = {{"10", true, 10.0}, {"2.5", true, 2.5}, {"0", false, 0}, {"-1", false, 0},
               {"abc", false, 0},  {"nan", false, 0},  {"1e9", false, 0}};
  for (const Case& c : cases) {
    const char* argv[] = {"kalvane", "--capture", "x.mp4", "--duration", c.value};
    CommandLine line;
    std::string error;
    // parseCommandLine takes char**, hence the const_cast on the array of literals.
    bool ok = parseCommandLine(5, const_cast<char**>(argv), &line, &error);
    EXPECT_EQ(ok, c.ok) << c.value << ": " << error;
    if (ok) EXPECT_DOUBLE_EQ(line.durationSeconds, c.seconds);
  }
}

}  // namespace

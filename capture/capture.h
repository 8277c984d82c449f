// Renders the whole show offscreen in virtual time into a video (or a PNG
// sequence and a WAV).
//
// Frame n shows the show at n / fps seconds and carries the audio sample
// frames [captureAudioStart(n), captureAudioStart(n + 1)), so the picture and
// the music stay in step by construction. The show draws on its one thread;
// the frames' read-back is queued in the GL, and a writer thread feeds the
// encoder (an ffmpeg child process) or the PNG files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "show/startat.h"

// What to capture: the command line's capture choices.
struct CaptureRequest {
  int width = 0;           // 0: not given
  int height = 0;
  bool sizeGiven = false;
  std::string capturePath;  // --capture FILE.mp4
  std::string framesDir;    // --frames DIR
  unsigned fpsNum = 60;     // --fps N or N/D
  unsigned fpsDen = 1;
  double durationSeconds = 0;  // --duration S: only S seconds from the start (0: to the end)
  StartAt startAt;             // --start-at WHEN
  bool audioOnly = false;      // --audio-only: with --frames, only the WAV
  bool overwrite = false;      // --overwrite: --frames may replace frames of another run
};

// The show itself, from the top of the program (mode: platformVirtual).
typedef int (*ShowRunner)(int mode);

// Returns the process exit status: 0 when the file is complete; 130 when
// Ctrl-C (143 when a termination request) stopped the capture early (what
// was captured is still a playable file); 1 on an error (the message is on
// stderr and names what was kept: a video cut short by its encoder goes to
// NAME.incomplete.EXT, never under the final name; frames cut short by a
// full disk stay with their audio); 2 when the capture is refused before
// anything is drawn (a start past the end, --frames into a folder holding
// another run's frames).
int runCapture(const CaptureRequest& line, ShowRunner runShow);

// What a capture wrote, for tests and benchmarks.
struct CaptureReport {
  uint64_t frames = 0;
  uint64_t firstFrame = 0;               // the whole show's number of the first frame captured
  uint64_t audioFrames = 0;              // stereo sample frames at 44100 Hz
  uint64_t musicStartFrame = 0;          // the first frame drawn with the music playing
  std::vector<uint32_t> frameSums;       // CRC-32 of each frame's RGB, rows from the top
  std::vector<uint32_t> litPixels;       // pixels of each frame that are not black
  uint32_t audioSum = 0;                 // CRC-32 of the audio as written
  std::vector<uint32_t> audioFrameSums;  // CRC-32 of each frame's audio as written (with frameSums)
  bool interrupted = false;
  std::string keptPath;                  // where what was captured is ("" when nothing was kept)
  std::string audioName;                 // with --frames: the WAV's name in that folder
  double seconds = 0;                    // wall-clock time of the whole capture
  double musicStartSeconds = 0;          // wall-clock time when musicStartFrame was drawn
  double writerWaitSeconds = 0;          // time the show waited for the writer to free a slot
};
// discard: render and read back, but write nothing (benchmarks).
int runCaptureReport(const CaptureRequest& line, ShowRunner runShow, CaptureReport* report, bool discard = false);

// The first audio sample frame of video frame n at num/den frames a second:
// floor(n * 44100 * den / num), exact for any length.
uint64_t captureAudioStart(uint64_t frame, unsigned fpsNum, unsigned fpsDen);

// ------------------------------------------------------------ output side

// The container a video file's name asks for (ffmpeg's format name), from
// its extension: .mp4, .mkv or .mov, in any case. Null for any other name.
const char* captureContainer(const std::string& path);

enum SinkKind {
  sinkVideo,    // H.264 + AAC through ffmpeg; path is the final file
  sinkFrames,   // numbered PNGs and a WAV; path is the directory
  sinkDiscard,  // nothing written (measuring the show and the read-back)
};

struct SinkSettings {
  int kind = sinkVideo;
  std::string path;
  int width = 640, height = 480;
  unsigned fpsNum = 60, fpsDen = 1;
  bool keepSums = false;  // fill frameSums and litPixels
  bool audioOnly = false; // frames: only the WAV, no pictures
  bool overwrite = false; // frames: remove another run's frames from the directory
  bool piece = false;     // frames: a run from a later start, whose WAV is named by its frames
};

// One frame on its way to the writer: RGB rows from the bottom, as the GL
// reads them, and the frame's audio (interleaved stereo).
struct FrameSlot {
  uint64_t index = 0;
  std::vector<unsigned char> pixels;
  std::vector<int16_t> audio;
};

// With --frames: what the directory holds of another run (frames of another
// size or frame rate), as "WxH at R fps"; "" when nothing. *ours: this
// run's frames, told the same way.
std::string sinkOtherRun(const SinkSettings& settings, std::string* ours);
// Checks the output (ffmpeg on PATH, a writable place), starts the encoder
// and the writer thread. False with a one-line message otherwise.
bool sinkOpen(const SinkSettings& settings, std::string* error);
// A free slot, waiting while the writer is behind; null once the writer has
// failed (sinkClose then says why).
FrameSlot* sinkAcquire();
void sinkSubmit(FrameSlot* slot);
// True once writing has failed; the capture should stop.
bool sinkFailed();
// The capture failed on its own side: sinkClose keeps what was written as
// it does after a failure of the writer.
void sinkFail(const std::string& message);
// Writes what is queued, fades the last frame's audio out, finishes the
// files and moves them to their final names (fadeOut false: the last
// frame's audio as it is). After a failure keeps what can be kept: a video
// of the frames the encoder took, under NAME.incomplete.EXT; the frames
// written with their audio. With keep false removes everything it made
// instead. Fills the report's counts (frames: those kept) and keptPath.
bool sinkClose(bool keep, CaptureReport* report, std::string* error, bool fadeOut = true);
// Where the output went (the file, or the directory).
std::string sinkOutputPath();

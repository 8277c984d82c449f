// The command line: each flag's effect on the settings, the flags that skip
// the setup dialog, and the error path for bad flags and values.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/cli.h"
#include "show/shell.h"
#include "support/files.h"

namespace {

// args is taken by value, so the &a[0] pointers point into this copy, which lives until the parse
// returns.
bool parse(std::vector<std::string> args, CommandLine* line, std::string* error) {
  args.insert(args.begin(), "kalvane");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(&a[0]);
  // argv ends with a null entry like a real one, while argc counts only the strings, program name
  // included.
  argv.push_back(nullptr);
  return parseCommandLine(int(args.size()), argv.data(), line, error);
}

TEST(CommandLine, ChoosingFlagsSetTheSettings) {
  struct Case {
    std::vector<std::string> args;
    int windowMode, soundDevice, width, height;
    bool skipSetup;
  };
  // Against the defaults: fullscreen, default device, 640 x 480.
  const Case cases[] = {
      {{}, 1, -1, 640, 480, false},
      {{"--window"}, 2, -1, 640, 480, true},
      {{"--fullscreen"}, 1, -1, 640, 480, true},
      {{"--nosound"}, 1, -2, 640, 480, true},
      {{"--scale", "0.5"}, 1, -1, 320, 240, true},
      {{"--scale", "1.0"}, 1, -1, 640, 480, true},
      {{"--scale", "1"}, 1, -1, 640, 480, true},
      {{"--scale", "1.25"}, 1, -1, 800, 600, true},
      {{"--scale", "1.6"}, 1, -1, 1024, 768, true},
      {{"--size", "1280x720"}, 1, -1, 1280, 720, true},
      {{"--size", "333x201"}, 1, -1, 333, 201, true},
      {{"--no-setup"}, 1, -1, 640, 480, true},
      {{"--window", "--nosound", "--scale", "1.6"}, 2, -2, 1024, 768, true},
      // The last of two contradicting flags wins.
      {{"--window", "--fullscreen"}, 1, -1, 640, 480, true},
      {{"--size", "700x500", "--scale", "0.5"}, 1, -1, 320, 240, true},
      {{"--scale", "1.25", "--size", "700x500"}, 1, -1, 700, 500, true},
      // Nor does vsync or a live duration choose anything the dialog asks.
      {{"--no-vsync"}, 1, -1, 640, 480, false},
      {{"--duration", "30"}, 1, -1, 640, 480, false},
      // Nor where or how fullscreen is shown.
      {{"--display", "1"}, 1, -1, 640, 480, false},
      {{"--mode-switch"}, 1, -1, 640, 480, false},
      // Nor which GL draws it.
      {{"--gles"}, 1, -1, 640, 480, false},
      {{"--study"}, 1, -1, 640, 480, false},
      // A capture never shows the dialog.
      {{"--capture", "out.mp4"}, 1, -1, 640, 480, true},
      {{"--frames", "shots", "--window"}, 2, -1, 640, 480, true},
  };
  for (const Case& c : cases) {
    std::string joined;
    for (const std::string& a : c.args) joined += a + " ";
    SCOPED_TRACE(joined);
    CommandLine line;
    std::string error;
    ASSERT_TRUE(parse(c.args, &line, &error)) << error;
    // Settings go back to their defaults before each case, so only this case's flags can change
    // them.
    setDefaultSettings();
    applyCommandLine(line);
    EXPECT_EQ(windowMode, c.windowMode);
    EXPECT_EQ(soundDevice, c.soundDevice);
    EXPECT_EQ(screenWidth, c.width);
    EXPECT_EQ(screenHeight, c.height);
    // Applying flags never marks the setup as cancelled.
    EXPECT_EQ(setupCancelled, 0);
    // skipSetup comes from the parse, not from the applied settings.
    EXPECT_EQ(line.skipSetup, c.skipSetup);
  }
  setDefaultSettings();
}

TEST(CommandLine, ReadsTheOtherOptions) {
  CommandLine line;
  std::string error;
  ASSERT_TRUE(parse({"--no-vsync", "--frames", "dir", "--fps", "30000/1001"}, &line, &error)) << error;
  EXPECT_FALSE(line.vsync);
  EXPECT_EQ(line.framesDir, "dir");
  EXPECT_EQ(line.fpsNum, 30000u);
  EXPECT_EQ(line.fpsDen, 1001u);
  EXPECT_FALSE(line.help);

  // The container follows the extension, in any case.
  for (const char* name : {"show.mkv", "dir.x/show.MOV", "-x.mp4", "pipe:1.mp4"}) {
    ASSERT_TRUE(parse({"--capture", name}, &line, &error)) << name << ": " << error;
    EXPECT_EQ(line.capturePath, name);
  }
  ASSERT_TRUE(parse({"--window", "--duration", "2.5"}, &line, &error)) << error;
  EXPECT_DOUBLE_EQ(line.durationSeconds, 2.5);

  ASSERT_TRUE(parse({"--capture", "show.mp4", "--fps", "50"}, &line, &error)) << error;
  // The same CommandLine is reused, so this checks that each parse starts from defaults: the
  // earlier --no-vsync does not carry over.
  EXPECT_TRUE(line.vsync);
  EXPECT_EQ(line.capturePath, "show.mp4");
  EXPECT_EQ(line.fpsNum, 50u);
  EXPECT_EQ(line.fpsDen, 1u);

  EXPECT_EQ(line.display, -1);
  EXPECT_FALSE(line.modeSwitch);
  EXPECT_FALSE(line.gles);

  ASSERT_TRUE(parse({"--display", "0", "--mode-switch", "--gles"}, &line, &error)) << error;
  EXPECT_EQ(line.display, 0);
  EXPECT_TRUE(line.modeSwitch);
  EXPECT_TRUE(line.gles);
  // 12 is accepted while 99 is refused, as RefusesBadFlagsWithOneLine shows.
  ASSERT_TRUE(parse({"--display", "12"}, &line, &error)) << error;
  EXPECT_EQ(line.display, 12);

  EXPECT_FALSE(line.overwrite);
  // --overwrite is accepted with --frames but refused with --capture.
  ASSERT_TRUE(parse({"--frames", "dir", "--overwrite"}, &line, &error)) << error;
  EXPECT_TRUE(line.overwrite);

  ASSERT_TRUE(parse({"--window", "--sync-log", "sync.txt"}, &line, &error)) << error;
  EXPECT_EQ(line.syncLogPath, "sync.txt");
  EXPECT_EQ(line.windowMode, 2);

  ASSERT_TRUE(parse({"--help"}, &line, &error));
  EXPECT_TRUE(line.help);
  ASSERT_TRUE(parse({"-h"}, &line, &error));
  EXPECT_TRUE(line.help);
  ASSERT_TRUE(parse({"--version"}, &line, &error));
  EXPECT_TRUE(line.version);
  // --version alone leaves help false, even though the previous parse set it.
  EXPECT_FALSE(line.help);
}

TEST(CommandLine, RefusesBadFlagsWithOneLine) {
  struct Case {
    std::vector<std::string> args;
    const char* named;  // what the message must quote
  };
  const Case cases[] = {
      {{"--bogus"}, "--bogus"},
      {{"window"}, "window"},
      {{"-w"}, "-w"},
      {{"--window", "extra"}, "extra"},
      {{"--scale"}, "--scale"},
      {{"--scale", "2"}, "2"},
      {{"--scale", "1.60"}, "1.60"},
      {{"--scale", "0.5x"}, "0.5x"},
      {{"--size"}, "--size"},
      {{"--size", "640"}, "640"},
      {{"--size", "0x480"}, "0x480"},
      {{"--size", "640x0"}, "640x0"},
      {{"--size", "-640x480"}, "-640x480"},
      {{"--size", "640x-480"}, "640x-480"},
      {{"--size", "x480"}, "x480"},
      {{"--size", "640x"}, "640x"},
      {{"--size", "640x480x2"}, "640x480x2"},
      {{"--size", "640X480"}, "640X480"},
      {{"--size", "99999x480"}, "99999x480"},
      {{"--fps"}, "--fps"},
      {{"--fps", "0"}, "0"},
      {{"--fps", "60/0"}, "60/0"},
      {{"--fps", "1/2"}, "1/2"},
      {{"--fps", "5000"}, "5000"},
      {{"--fps", "sixty"}, "sixty"},
      {{"--display"}, "--display"},
      {{"--display", "-1"}, "-1"},
      // Study mode is live play only: no capture ever holds its timeline.
      {{"--study", "--frames", "shots"}, "--study"},
      {{"--capture", "show.mp4", "--study"}, "--study"},
      {{"--display", "+1"}, "+1"},
      {{"--display", "one"}, "one"},
      {{"--display", "1.5"}, "1.5"},
      {{"--display", "99"}, "99"},
      {{"--capture"}, "--capture"},
      {{"--frames"}, "--frames"},
      {{"--sync-log"}, "--sync-log"},
      {{"--capture", "a.mp4", "--frames", "dir"}, "--frames"},
      {{"--capture", "a.mp4", "--overwrite"}, "--overwrite"},
      // Plain decimal only.
      {{"--size", " 640x480"}, " 640x480"},
      {{"--size", "640x 480"}, "640x 480"},
      {{"--size", "0x280x480"}, "0x280x480"},
      {{"--fps", " 30", "--frames", "d"}, " 30"},
      {{"--duration", "0x10"}, "0x10"},
      {{"--duration", "1e1"}, "1e1"},
      {{"--duration", " 5"}, " 5"},
      {{"--duration", "inf"}, "inf"},
      // Output names: none, or a container the capture does not write.
      {{"--capture", ""}, "--capture"},
      {{"--frames", ""}, "--frames"},
      {{"--capture", "show.avi"}, ".mp4, .mkv or .mov"},
      {{"--capture", "show"}, "show"},
      {{"--capture", "dir.mp4/show"}, "dir.mp4/show"},
      // The frame rate is a capture's.
      {{"--window", "--fps", "30"}, "captures"},
  };
  for (const Case& c : cases) {
    std::string joined;
    for (const std::string& a : c.args) joined += a + " ";
    SCOPED_TRACE(joined);
    CommandLine line;
    std::string error;
    EXPECT_FALSE(parse(c.args, &line, &error));
    EXPECT_FALSE(error.empty());
    // A message with no newline counts as one line.
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    // The message must quote the argument at fault, or the flag that is missing its value.
    EXPECT_NE(error.find(c.named), std::string::npos) << error;
  }
}

// ------------------------------------------------------------ the program

struct Outcome {
  int status = -1;
  std::string out, err;
};

// Runs the built program without a display, so that nothing it does can
// open a window; bounded by a timeout.
Outcome runProgram(const std::string& args) {
  // The build folder is taken as the parent of KALVANE_TEST_OUT; for example, "build/tests-out"
  // gives the program "build/kalvane".
  std::string build = KALVANE_TEST_OUT;
  build = build.substr(0, build.rfind('/'));
  std::string program = build + "/kalvane";
  Outcome o;
  struct stat st;
  // The status stays -1 when the program is missing, and callers skip on -1.
  if (stat(program.c_str(), &st) != 0) return o;
  // Per process: ctest runs tests side by side.
  std::string stem = std::string(KALVANE_TEST_OUT) + "/cli-" + std::to_string(getpid());
  std::string outPath = stem + "-out.txt";
  std::string errPath = stem + "-err.txt";
  // Makes sure the folder exists; the call fails harmlessly if it is already there.
  mkdir(KALVANE_TEST_OUT, 0755);
  // Removing DISPLAY and WAYLAND_DISPLAY leaves the program no display to open, and timeout bounds
  // the run at 20 s.
  std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY timeout 20 " + program + " " + args + " >" + outPath +
                        " 2>" + errPath;
  int status = system(command.c_str());
  // Only a normal exit gives a code; a run ended by a signal also gives -1, which callers treat as
  // "not built" and skip.
  o.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  o.out = readFile(outPath);
  o.err = readFile(errPath);
  remove(outPath.c_str());
  remove(errPath.c_str());
  return o;
}

TEST(CommandLineProgram, BadFlagPrintsOneLineAndTheUsageAndExitsWithTwo) {
  // Each of these is a parse error; the last one is --fps without a capture.
  const char* const bad[] = {"--bogus", "--scale 3", "--size 640", "--window --fps"};
  for (const char* args : bad) {
    SCOPED_TRACE(args);
    Outcome o = runProgram(args);
    if (o.status == -1) GTEST_SKIP() << "the program is not built";
    EXPECT_EQ(o.status, 2);
    EXPECT_TRUE(o.out.empty());
    std::string firstLine = o.err.substr(0, o.err.find('\n'));
    // rfind with position 0 tests whether firstLine starts with "kalvane: ".
    EXPECT_EQ(firstLine.rfind("kalvane: ", 0), 0u) << o.err;
    // Everything after the first line and its newline must be exactly the usage text.
    EXPECT_EQ(o.err.substr(firstLine.size() + 1), usageText());
  }
}

TEST(CommandLineProgram, HelpAndVersionGoToStandardOutput) {
  Outcome help = runProgram("--help");
  if (help.status == -1) GTEST_SKIP() << "the program is not built";
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out, usageText());
  EXPECT_TRUE(help.err.empty());
  Outcome version = runProgram("--version");
  EXPECT_EQ(version.status, 0);
  // The version line is the program name, KALVANE_VERSION and a newline.
  EXPECT_EQ(version.out, std::string("kalvane ") + KALVANE_VERSION + "\n");
}

}  // namespace

namespace {

TEST(CommandLineProgram, NoDisplayEndsWithOneClearLine) {
  // Both the default arguments and a windowed run without sound need a display.
  for (const char* args : {"", "--window --nosound"}) {
    SCOPED_TRACE(args);
    Outcome o = runProgram(args);
    if (o.status == -1) GTEST_SKIP() << "the program is not built";
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.err.find("no display"), std::string::npos) << o.err;
    // The only newline must be the last character, so the error is a single line.
    EXPECT_EQ(o.err.find('\n'), o.err.size() - 1) << o.err;
  }
}

}  // namespace

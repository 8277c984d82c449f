// The browser page's side of study mode: what its control bar reads of the
// show (exported from the WebAssembly as plain C functions), and its
// requests, which arrive through the message pump as msgPage messages and
// go to the entry points the keys use.
#include "app/page.h"

#include "scenes/scenes.h"
#include "show/frameloop.h"
#include "show/shell.h"
#include "show/startat.h"
#include "study/study.h"

namespace {

// The state handed to the page, one number each (see pageState below).
enum Field {
  fieldOn,          // study mode
  fieldReady,       // the chain runs and the start is reached: requests act
  fieldFrame,       // the frame now: shown last when paused, the show's time when playing
  fieldPaused,
  fieldSeeking,
  fieldScene,       // 1 to 10, 0 between runs of the chain
  fieldEnd,         // estimated end of the show, in grid frames
  fieldStartFrame,  // the first frame shown (a start-at start's frame)
  fieldTimeline,    // the timeline is drawn into the picture (Tab)
  fieldScenes,      // then the ten scene starts (known, else estimated)
  fieldCount = fieldScenes + sceneCount
};
double state[fieldCount];

}  // namespace

void pageWindowProcedure(const Message& message) {
  if (message.kind != msgPage) {
    windowProcedure(message);
    return;
  }
  uint64_t frame = 0;
  if (message.wParam == pageSeekFrame) {
    studySeekFrame(message.lParam);
  } else if (message.wParam == pageClickAt) {
    if (timelineShown && timelineFrameAt(int(message.lParam & 0xFFFF), int(message.lParam >> 16), &frame))
      studySeekFrame(frame);
    else
      studyCommand(studyTogglePause);
  } else if (message.wParam <= studyToggleTimeline) studyCommand(int(message.wParam));
}

extern "C" {

// One call a refresh of the bar: the numbers above, refreshed.
double* kalvanePageState() {
  bool on = studyMode();
  for (double& v : state) v = 0;
  state[fieldOn] = on;
  if (!on) return state;
  state[fieldReady] = studyScene() >= 1 && !catchingUp();
  state[fieldPaused] = studyPaused();
  // Paused, the show is on its way until it stands on the frame.
  state[fieldSeeking] = studySeeking() || (studyPaused() && !studyHolding());
  state[fieldFrame] = double(studyPaused() ? studyShownFrame() : studyFrameNow());
  state[fieldScene] = studyScene();
  state[fieldEnd] = double(studyEstimatedEnd());
  state[fieldStartFrame] = catchingUp() ? 0 : double(startFrame());
  state[fieldTimeline] = timelineShown;
  for (int k = 1; k <= sceneCount; ++k) {
    uint64_t known = studySceneStart(k);
    state[fieldScenes + k - 1] = double(known ? known : studyEstimatedSceneStart(k));
  }
  return state;
}

const char* kalvanePageSceneName(int scene) {
  return scene >= 1 && scene <= sceneCount ? sceneLoops[scene - 1]->name : "";
}

}  // extern "C"

// Scene: closing credits; ends by time, 34 seconds after its set-up.
#include <GL/gl.h>

#include "app/shell.h"
#include "scenes/scenes.h"

namespace {

uint32_t creditsStart = 0;
int running = 0;

void setUp() {
  creditsStart = demoMs();
  running = 1;
}

// Tested right after the position read; the frame that clears the flag is
// still updated and drawn in full.
void afterPosition() {
  if (demoMs() - creditsStart > 34000) running = 0;
}

void render() { glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT); }

int finished() { return running ? 0 : 1; }

}  // namespace

const SceneLoop creditsLoop = {"credits", readAfterPump, 0, 0, setUp, nullptr, nullptr, render,
                               nullptr, afterPosition, finished, nullptr};

int creditsScene() { return runScene(creditsLoop); }

// Scene: pipes and sparkles over a map.
#include <GL/gl.h>

#include "app/shell.h"
#include "scenes/scenes.h"

namespace {

void render() { glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT); }

}  // namespace

const SceneLoop pipesLoop = {"pipes", readAfterSteps, 0, 44, nullptr, nullptr, nullptr, render,
                              nullptr, nullptr, nullptr, nullptr};

int pipesScene() { return runScene(pipesLoop); }

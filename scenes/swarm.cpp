// Scene: breathing particle swarm and wide-angle ball.
#include <GL/gl.h>

#include "app/shell.h"
#include "scenes/scenes.h"

namespace {

void render() { glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT); }

}  // namespace

const SceneLoop swarmLoop = {"swarm", readAfterSteps, 0, 6, nullptr, nullptr, nullptr, render,
                              nullptr, nullptr, nullptr, nullptr};

int swarmScene() { return runScene(swarmLoop); }

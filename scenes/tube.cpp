// Scene: tube flight with software tunnel.
#include <GL/gl.h>

#include "app/shell.h"
#include "scenes/scenes.h"

namespace {

void render() { glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT); }

}  // namespace

const SceneLoop tubeLoop = {"tube", readAfterPump, 0, 40, nullptr, nullptr, nullptr, render,
                              nullptr, nullptr, nullptr, nullptr};

int tubeScene() { return runScene(tubeLoop); }

/*
 * The ten scenes in show order: sceneChain holds each scene's entry function, and sceneLoops holds
 * its loop description at the same index. Two switches follow, both set by default.
 */
#include "scenes/scenes.h"

int (*const sceneChain[sceneCount])() = {swarmScene, blobScene, crossScene, gearsScene, knotScene,
                                          tubeScene,  pipesScene, toriScene, helixScene, creditsScene};

const SceneLoop* const sceneLoops[sceneCount] = {&swarmLoop, &blobLoop, &crossLoop, &gearsLoop, &knotLoop,
                                                 &tubeLoop,  &pipesLoop, &toriLoop, &helixLoop, &creditsLoop};

bool leaveOutHiddenDraws = true;
bool nearSpritesSkipMipmaps = true;

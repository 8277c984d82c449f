// The cross scene's own state: one stream of particles drawn three times,
// the fades of sky, backdrop, light and captions, and the cross's motion.
// Set at set-up; tests and benchmarks look at it between frames.
#pragma once

const int crossParticleCount = 100;

struct CrossParticle {
  float x, y, z;
};

struct CrossState {
  CrossParticle particles[crossParticleCount];  // centres of one stream's squares
  float brightness;  // backdrop and particles; in the fade-out also light 0 and the material
  float skyRed, skyGreen, skyBlue;  // clear colour and fog colour
  float caption1Alpha;  // texture 168
  float caption2Alpha;  // texture 169
  float sink;           // downward offset of the cross
  float pitch;          // degrees about x; phase of the light's motion and the depth bob
  float yaw;            // degrees about y
  float roll;           // degrees about z
  float lightDiffuse[4];
  float lightSpecular[4];
  float lightAmbient[4];
  float lightPosition[4];
  float materialSpecular[4];
  float materialShininess;
};

extern CrossState crossState;

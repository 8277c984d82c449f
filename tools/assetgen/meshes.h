// The show's meshes: built in the coordinates the program sees after its
// readers' axis change and scale, written as 3D Studio chunk files and
// ASCII scene-export files.
#pragma once

#include <array>
#include <string>
#include <vector>

namespace assetgen {

struct Vec3 {
  float x, y, z;
};
inline Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3 operator*(Vec3 a, float k) { return {a.x * k, a.y * k, a.z * k}; }
float dot(Vec3 a, Vec3 b);
Vec3 cross(Vec3 a, Vec3 b);
Vec3 normalize(Vec3 a);

struct MeshData {
  std::string file;        // name in the data directory
  std::string object;      // object / node name inside the file
  bool ase = false;        // ASCII export instead of 3DS chunks
  float scale = 1.0f;      // factor the program's reader multiplies positions by
  bool withNormals = false;
  int texture = 0;         // image the show draws it with (for the contact sheet)
  std::vector<Vec3> pos;   // program coordinates: x right, y up, z towards the viewer
  std::vector<std::array<float, 2>> uv;
  std::vector<Vec3> normal;
  std::vector<std::array<int, 3>> faces;  // counter-clockwise seen from the front side
};

// All nine meshes, in the order the program reads them.
std::vector<MeshData> buildMeshes();

std::vector<unsigned char> encode3ds(const MeshData& m);
std::string encodeAse(const MeshData& m);

}  // namespace assetgen

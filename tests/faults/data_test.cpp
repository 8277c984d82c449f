// Damaged data as a user meets it: a mesh or module file missing, empty, cut
// short or random in the data/ the show reads, and kalvane-meshinfo on files
// that are no mesh at all. The show plays on as before and names the file and
// what is wrong with it, once.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "faults/fault_run.h"
#include "support/files.h"

namespace {

bool writeFile(const std::string& path, const std::string& bytes) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return fclose(f) == 0 && ok;
}

// Bytes that are no file of any kind the show reads (a fixed pattern, so a
// run is repeatable).
std::string noise(size_t size) {
  std::string bytes(size, 0);
  uint32_t x = 2463534242u;
  for (char& c : bytes) {
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    c = char(x >> 24);
  }
  return bytes;
}

size_t count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// The program beside the scratch folder's data/, so a file missing there is
// not found beside the build's program instead.
std::string programIn(const std::string& scratch) {
  std::string copy = scratch + "/kalvane";
  if (link(KALVANE_PROGRAM, copy.c_str()) != 0) {
    std::string cmd = "cp '" + std::string(KALVANE_PROGRAM) + "' '" + copy + "'";
    if (system(cmd.c_str()) != 0) return "";
  }
  return copy;
}

TEST(DataFaults, DamagedFilesAreNamedOnceAndTheShowPlaysOn) {
  // Each row damages one file of a fresh copy of data/ and renders the
  // show's first second; the line names the file and the damage.
  const struct Row {
    const char* fault;
    const char* file;
    std::function<std::string(const std::string&)> damage;  // new bytes from the old
    bool remove;
    std::string said;
  } rows[] = {
      {"mesh file missing", "tube.3ds", nullptr, true, "kalvane: data/tube.3ds: missing\n"},
      {"mesh file empty", "tor.ase", [](const std::string&) { return std::string(); }, false,
       "kalvane: data/tor.ase: empty, not an ASE file\n"},
      {"mesh file cut short", "pallo.3ds", [](const std::string& b) { return b.substr(0, 10000); }, false,
       "kalvane: data/pallo.3ds: cut short at byte 10000 (its chunks run on to byte "},
      {"mesh file random", "ratas.ase", [](const std::string&) { return noise(3000); }, false,
       "kalvane: data/ratas.ase: not an ASE file (not one mesh keyword in it)\n"},
      {"module cut short", "tunepak.xm", [](const std::string& b) { return b.substr(0, b.size() * 2 / 3); }, false,
       "kalvane: data/tunepak.xm: cut short at byte "},
      {"own module that cannot be loaded", "tunepak.mo3", [](const std::string&) { return noise(5000); }, false,
       "kalvane: cannot load the module data/tunepak.mo3 (not a module libopenmpt can read: error loading file); "
       "playing the generated data/tunepak.xm instead\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.fault);
    std::string scratch = makeScratch("data");
    ASSERT_FALSE(scratch.empty());
    std::string path = scratch + "/data/" + row.file;
    std::string damaged;
    if (row.remove) {
      ASSERT_EQ(unlink(path.c_str()), 0);
    } else {
      damaged = row.damage(readFile(path));
      ASSERT_TRUE(writeFile(path, damaged));
    }
    FaultCall call;
    call.program = programIn(scratch);
    ASSERT_FALSE(call.program.empty());
    call.args = {"--frames", "out", "--size", "160x120", "--fps", "10", "--duration", "1"};
    call.env = {{"SDL_AUDIODRIVER", "dummy"}};
    FaultRun run = runFault(scratch, call);
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(count(run.err, row.said), 1u) << run.err;
    // Once, and nothing about the other files.
    EXPECT_EQ(count(run.err, std::string("data/") + row.file), 1u) << run.err;
    EXPECT_EQ(count(run.err, "kalvane: data/") + count(run.err, "kalvane: cannot load"), 1u) << run.err;
    // The show went on: every frame and the audio are there, the data as it was.
    std::vector<std::string> out = filesUnder(scratch + "/out");
    EXPECT_EQ(out.size(), 11u);
    EXPECT_EQ(out.back(), "frame_000009.png");
    if (!row.remove) EXPECT_EQ(readFile(path), damaged);
    removeScratch(scratch);
  }
}

TEST(DataFaults, MeshInfoCallsOnlyAMeshAMesh) {
  // A 3DS file whose second face has a corner past its three vertices.
  auto chunk = [](int id, const std::string& body) {
    size_t length = 6 + body.size();
    std::string head = {char(id & 0xFF), char(id >> 8), char(length & 0xFF), char(length >> 8), 0, 0};
    return head + body;
  };
  std::string vertices = std::string("\x03\0", 2) + std::string(36, '\0');
  std::string faces = std::string("\x02\0" "\0\0\x01\0\x02\0\x07\0" "\0\0\x01\0\x09\0\x07\0", 18);
  std::string valid = chunk(0x4D4D, chunk(0x3D3D, chunk(0x4100, chunk(0x4110, vertices) + chunk(0x4120, faces))));
  const struct Row {
    const char* fault;
    const char* name;
    std::string bytes;
    int status;
    std::string said;
  } rows[] = {
      {"empty file", "empty.3ds", "", 1, "  empty, not a 3DS file\n"},
      {"random bytes", "random.bin", noise(2000), 1, "  not a 3DS or ASE file\n"},
      {"random text named .ase", "random.ase", "lorem ipsum {\n", 1, "  not an ASE file (not one mesh keyword in it)\n"},
      {"a mesh with a face dropped", "dropped.3ds", valid, 0, "  faces drawn: 1 of 2\n"},
  };
  std::string scratch = makeScratch("meshinfo", false);
  ASSERT_FALSE(scratch.empty());
  for (const Row& row : rows) {
    SCOPED_TRACE(row.fault);
    ASSERT_TRUE(writeFile(scratch + "/" + row.name, row.bytes));
    FaultCall call;
    call.program = buildFile("kalvane-meshinfo");
    call.args = {row.name};
    FaultRun run = runFault(scratch, call);
    EXPECT_EQ(run.status, row.status) << run.out;
    EXPECT_NE(run.out.find(row.said), std::string::npos) << run.out;
    EXPECT_EQ(run.err, "");
  }
  removeScratch(scratch);
}

}  // namespace

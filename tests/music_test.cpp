// The generated music as its users meet it: tunepak.xm read back and played
// through libopenmpt, the jingle decoded by SDL, and the generator rerun to
// show it writes the same bytes every time.

#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <libopenmpt/libopenmpt.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tools/musicgen/jingle.h"
#include "tools/musicgen/loudness.h"

namespace {

const std::string kDataDir = KALVANE_DATA_DIR;
const std::string kModulePath = kDataDir + "/tunepak.xm";
const std::string kJinglePath = kDataDir + "/../generated/jingle.wav";
const std::string kGeneratorPath = kDataDir + "/../tools/musicgen/kalvane-musicgen";

constexpr int kShowOrders = 63;  // orders 0..62 carry the show
constexpr double kOrderSeconds = 5.0;
constexpr int kRate = 44100;

std::vector<char> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void collectLog(const char* message, void* user) {
  static_cast<std::vector<std::string>*>(user)->push_back(message ? message : "");
}

// The module, loaded once, with whatever libopenmpt logged while loading.
struct LoadedModule {
  std::vector<char> bytes;
  std::vector<std::string> log;
  openmpt_module* module = nullptr;
  int error = 0;

  explicit LoadedModule(const std::string& path) : bytes(readFile(path)) {
    if (bytes.empty()) return;
    module = openmpt_module_create_from_memory2(bytes.data(), bytes.size(), collectLog, &log, nullptr, nullptr,
                                                &error, nullptr, nullptr);
  }
  ~LoadedModule() {
    if (module) openmpt_module_destroy(module);
  }
  LoadedModule(const LoadedModule&) = delete;
  LoadedModule& operator=(const LoadedModule&) = delete;
};

// One complete playback at the show's rate, kept for every render test:
// loudness and peaks, the output frame at which each (order, row) began,
// and the energy of every 64-frame slice.
struct Playback {
  bool loaded = false;
  int error = 0;
  std::vector<std::string> log;
  size_t frames = 0;
  double integratedLufs = 0, samplePeakDb = 0, truePeakDb = 0;
  int orders = 0;
  std::vector<long> rowStart;  // order * 96 + row -> first frame, -1 if never reached
  std::vector<double> sliceEnergy;
  static constexpr int kSlice = 64;

  // Root mean square over output frames [from, to).
  double rms(long from, long to) const {
    double sum = 0;
    long n = 0;
    for (long s = std::max(0L, from / kSlice); s < to / kSlice && s < long(sliceEnergy.size()); ++s, ++n)
      sum += sliceEnergy[size_t(s)];
    return n ? std::sqrt(sum / double(n)) : 0.0;
  }
  long start(int order, int row) const {
    const size_t i = size_t(order) * 96 + size_t(row);
    return i < rowStart.size() ? rowStart[i] : -1;
  }
};

const Playback& playback() {
  static const Playback p = [] {
    Playback r;
    LoadedModule m(kModulePath);
    if (!m.module) return r;
    r.loaded = true;
    r.orders = openmpt_module_get_num_orders(m.module);
    r.rowStart.assign(size_t(r.orders) * 96, -1);
    musicgen::LoudnessMeter meter(kRate);
    std::vector<float> buffer(2 * Playback::kSlice);
    // Bounded: the module's own length plus a minute.
    const size_t limit = size_t((openmpt_module_get_duration_seconds(m.module) + 60) * kRate);
    while (r.frames < limit) {
      const int order = openmpt_module_get_current_order(m.module);
      const int row = openmpt_module_get_current_row(m.module);
      if (order >= 0 && order < r.orders && row >= 0 && row < 96 && r.rowStart[size_t(order) * 96 + size_t(row)] < 0)
        r.rowStart[size_t(order) * 96 + size_t(row)] = long(r.frames);
      const size_t got = openmpt_module_read_interleaved_float_stereo(m.module, kRate, Playback::kSlice, buffer.data());
      if (!got) break;
      meter.add(buffer.data(), got);
      double energy = 0;
      for (size_t i = 0; i < 2 * got; ++i) energy += double(buffer[i]) * buffer[i];
      r.sliceEnergy.push_back(energy / double(2 * got));
      r.frames += got;
    }
    r.error = openmpt_module_error_get_last(m.module);
    r.log = m.log;
    r.integratedLufs = meter.integrated();
    r.samplePeakDb = musicgen::LoudnessMeter::decibels(meter.samplePeak());
    r.truePeakDb = musicgen::LoudnessMeter::decibels(meter.truePeak());
    return r;
  }();
  return p;
}

double decibels(double ratio) { return 20 * std::log10(std::max(ratio, 1e-9)); }

class MusicModule : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { loaded_ = new LoadedModule(kModulePath); }
  static void TearDownTestSuite() {
    delete loaded_;
    loaded_ = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(loaded_->module) << kModulePath << " missing or unreadable (build the musicdata target); error "
                                 << loaded_->error;
  }
  openmpt_module* module() { return loaded_->module; }
  static LoadedModule* loaded_;
};
LoadedModule* MusicModule::loaded_ = nullptr;

TEST_F(MusicModule, HasTheShowsOrdersChannelsAndLongPatterns) {
  const char* type = openmpt_module_get_metadata(module(), "type");
  EXPECT_STREQ(type, "xm");
  openmpt_free_string(type);
  const int orders = openmpt_module_get_num_orders(module());
  // The show's 63 orders and one or two closing orders after them.
  EXPECT_GE(orders, kShowOrders + 1);
  EXPECT_LE(orders, kShowOrders + 2);
  const int channels = openmpt_module_get_num_channels(module());
  EXPECT_GE(channels, 8);
  EXPECT_LE(channels, 16);
  EXPECT_GT(openmpt_module_get_num_instruments(module()), 0);
  for (int o = 0; o < orders; ++o) {
    const int pattern = openmpt_module_get_order_pattern(module(), o);
    ASSERT_GE(pattern, 0) << "order " << o;
    // Scenes cue on rows up to 85.
    EXPECT_GE(openmpt_module_get_pattern_num_rows(module(), pattern), 96) << "order " << o;
  }
}

TEST_F(MusicModule, OrdersStartEveryFiveSeconds) {
  const int orders = openmpt_module_get_num_orders(module());
  double previous = 0;
  for (int o = 0; o < orders; ++o) {
    openmpt_module_set_position_order_row(module(), o, 0);
    const double t = openmpt_module_get_position_seconds(module());
    EXPECT_NEAR(t, o * kOrderSeconds, 0.1) << "order " << o;
    if (o > 0) EXPECT_NEAR(t - previous, kOrderSeconds, 0.1) << "order " << o;
    previous = t;
  }
}

TEST_F(MusicModule, CueRowsFallWhereTheScenesExpectThem) {
  // Rows are even: row r of order o starts r / 96 of the way through it.
  const int cues[][2] = {{10, 33}, {39, 76}, {43, 86}, {61, 11}, {62, 95}};
  for (const auto& c : cues) {
    openmpt_module_set_position_order_row(module(), c[0], c[1]);
    EXPECT_EQ(openmpt_module_get_current_order(module()), c[0]);
    EXPECT_EQ(openmpt_module_get_current_row(module()), c[1]);
    EXPECT_NEAR(openmpt_module_get_position_seconds(module()), (c[0] + c[1] / 96.0) * kOrderSeconds, 0.1)
        << "order " << c[0] << " row " << c[1];
  }
}

TEST(MusicRender, PlaysThroughWithoutErrorPastTheClosingScene) {
  const Playback& p = playback();
  ASSERT_TRUE(p.loaded) << kModulePath;
  EXPECT_EQ(p.error, OPENMPT_ERROR_OK);
  for (const std::string& line : p.log) ADD_FAILURE() << "libopenmpt: " << line;
  // The closing scene starts at order 56 and runs 34 s; the song outlasts it.
  EXPECT_GT(double(p.frames) / kRate, 56 * kOrderSeconds + 34 + 2);
  for (int o = 0; o < p.orders; ++o) EXPECT_GE(p.start(o, 0), 0) << "order " << o << " never played";
}

TEST(MusicRender, StaysBelowMinusOneDecibelAndNearMinusSixteenLufs) {
  const Playback& p = playback();
  ASSERT_TRUE(p.loaded) << kModulePath;
  EXPECT_LT(p.samplePeakDb, -1.0);
  EXPECT_LT(p.truePeakDb, -1.0);
  EXPECT_NEAR(p.integratedLufs, -16.0, 2.0);
}

TEST(MusicRender, CuesLandOnAnAudibleHit) {
  const Playback& p = playback();
  ASSERT_TRUE(p.loaded) << kModulePath;
  // The scenes' fade cues inside orders, then the first order of each scene.
  const int cues[][2] = {{10, 33}, {39, 76}, {43, 86}, {61, 11}, {6, 0},  {12, 0}, {24, 0},
                         {29, 0},  {36, 0},  {40, 0},  {44, 0},  {49, 0}, {56, 0}};
  const long ms = kRate / 1000;
  for (const auto& c : cues) {
    const long t = p.start(c[0], c[1]);
    ASSERT_GE(t, 0) << "order " << c[0] << " row " << c[1] << " never played";
    const double before = p.rms(t - 80 * ms, t - 5 * ms);
    double after = 0;
    for (int k = 0; k < 6; ++k) after = std::max(after, p.rms(t + 10 * k * ms, t + 10 * (k + 1) * ms + 64));
    EXPECT_GT(decibels(after / std::max(before, 1e-9)), 4.0)
        << "no onset at order " << c[0] << " row " << c[1];
  }
}

TEST(MusicRender, FadesGoQuiet) {
  const Playback& p = playback();
  ASSERT_TRUE(p.loaded) << kModulePath;
  const long half = kRate / 2;
  struct Fade {
    int order;
    double drop;  // at least this many dB from the first to the last half second
  };
  const Fade fades[] = {{48, 30}, {55, 20}, {62, 6}};
  for (const Fade& f : fades) {
    const long begin = p.start(f.order, 0), end = p.start(f.order + 1, 0);
    ASSERT_GT(end, begin) << "order " << f.order;
    EXPECT_GT(decibels(p.rms(begin, begin + half) / std::max(p.rms(end - half, end), 1e-9)), f.drop)
        << "order " << f.order;
  }
  // Silent at the very end, whatever plays after the show.
  EXPECT_LT(decibels(p.rms(long(p.frames) - half, long(p.frames))), -50.0);
}

// The jingle as the dialog loads it.
class Jingle : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SDL_LoadWAV(kJinglePath.c_str(), &spec_, &buffer_, &length_)) << kJinglePath << ": " << SDL_GetError();
  }
  void TearDown() override {
    if (buffer_) SDL_FreeWAV(buffer_);
  }
  std::vector<int> samples() const {
    const Sint16* s = reinterpret_cast<const Sint16*>(buffer_);
    return std::vector<int>(s, s + length_ / 2);
  }
  SDL_AudioSpec spec_{};
  Uint8* buffer_ = nullptr;
  Uint32 length_ = 0;
};

TEST_F(Jingle, IsFourBitAdpcmInHalfKilobyteBlocks) {
  const std::vector<char> f = readFile(kJinglePath);
  ASSERT_GT(f.size(), 44u);
  auto u16 = [&](size_t at) { return unsigned(uint8_t(f[at])) | unsigned(uint8_t(f[at + 1])) << 8; };
  ASSERT_EQ(std::string(f.data() + 12, 4), "fmt ");
  EXPECT_EQ(u16(20), 2u);    // Microsoft ADPCM
  EXPECT_EQ(u16(22), 1u);    // one channel
  EXPECT_EQ(u16(24), 22050u);
  EXPECT_EQ(u16(32), 512u);  // block align
  EXPECT_EQ(u16(34), 4u);    // bits a sample
}

TEST_F(Jingle, DecodesToMono22050WithItsIntendedLength) {
  EXPECT_EQ(spec_.freq, 22050);
  EXPECT_EQ(spec_.channels, 1);
  EXPECT_EQ(spec_.format, AUDIO_S16SYS);
  EXPECT_EQ(length_ / 2, Uint32(musicgen::kJingleFrames));
  const double seconds = double(length_ / 2) / spec_.freq;
  EXPECT_GE(seconds, 4.0);
  EXPECT_LE(seconds, 8.0);
}

TEST_F(Jingle, IsAudibleUnclippedAndLoopsWithoutAClick) {
  const std::vector<int> s = samples();
  const long n = long(s.size());
  ASSERT_GT(n, 22050);
  auto at = [&](long i) { return s[size_t((i % n + n) % n)]; };
  double energy = 0;
  int peak = 0;
  for (int v : s) {
    energy += double(v) * v;
    peak = std::max(peak, std::abs(v));
  }
  EXPECT_GT(10 * std::log10(energy / double(n)) - decibels(32768), -30.0);
  EXPECT_LT(decibels(peak / 32768.0), -1.0);

  // Played in a loop, the 10 ms after the seam sound as loud as the 10 ms
  // before it...
  double before = 0, after = 0;
  for (long i = 1; i <= 220; ++i) {
    before += double(at(-i)) * at(-i);
    after += double(at(i - 1)) * at(i - 1);
  }
  EXPECT_NEAR(10 * std::log10(std::max(after, 1.0) / std::max(before, 1.0)), 0.0, 3.0);
  // ...and the step from the last sample to the first is no bigger than
  // nine in ten of the steps around it.
  std::vector<int> steps;
  for (long i = -200; i < 200; ++i)
    if (i != 0) steps.push_back(std::abs(at(i) - at(i - 1)));
  std::sort(steps.begin(), steps.end());
  EXPECT_LE(std::abs(at(0) - at(-1)), steps[steps.size() * 9 / 10]);
}

TEST(MusicGenerator, WritesTheSameBytesOnEveryRun) {
  char pattern[] = "/tmp/kalvane-music-XXXXXX";
  ASSERT_TRUE(mkdtemp(pattern)) << "cannot make a temporary directory";
  const std::string dir = pattern;
  std::vector<std::string> made;
  for (const char* run : {"a", "b"}) {
    const std::string xm = dir + "/" + run + ".xm", wav = dir + "/" + run + ".wav";
    // Bounded: the generator takes about a second.
    const std::string command = "timeout 120 '" + kGeneratorPath + "' '" + xm + "' '" + wav + "' > /dev/null";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    made.push_back(xm);
    made.push_back(wav);
  }
  const std::vector<char> xmA = readFile(made[0]), wavA = readFile(made[1]);
  EXPECT_FALSE(xmA.empty());
  EXPECT_FALSE(wavA.empty());
  EXPECT_TRUE(xmA == readFile(made[2])) << "two runs wrote different modules";
  EXPECT_TRUE(wavA == readFile(made[3])) << "two runs wrote different jingles";
  // And the build's own files are what a run writes.
  EXPECT_TRUE(xmA == readFile(kModulePath)) << kModulePath << " differs from a fresh run";
  EXPECT_TRUE(wavA == readFile(kJinglePath)) << kJinglePath << " differs from a fresh run";
  for (const std::string& f : made) std::remove(f.c_str());
  rmdir(dir.c_str());
}

}  // namespace

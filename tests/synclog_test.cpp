// The sync log: one line per position read, with the read's moment on the
// machine's monotonic clock; a log that cannot be written is refused with a
// message naming it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "show/shell.h"
#include "show/synclog.h"
#include "platform/audio.h"
#include "platform/wallclock.h"

namespace {

uint32_t orderThreeRowSeven(uint32_t) { return 3u | 7u << 16; }

TEST(SyncLog, EachPositionReadIsOneLineWithItsMoment) {
  std::string path = std::string(KALVANE_TEST_OUT) + "/synclog-" + std::to_string(getpid()) + ".txt";
  std::string error;
  // Reads without a log open write nothing anywhere.
  audioSetPositionScript(orderThreeRowSeven);
  readMusicPosition();
  ASSERT_TRUE(openSyncLog(path.c_str(), &error)) << error;
  unsigned long long before = platformWallMicros();
  for (int i = 0; i < 3; ++i) readMusicPosition();
  unsigned long long after = platformWallMicros();
  closeSyncLog();
  audioSetPositionScript(nullptr);
  EXPECT_FALSE(syncLogOpen());

  std::ifstream in(path);
  std::string line;
  std::vector<unsigned long long> moments;
  bool header = false;
  while (std::getline(in, line)) {
    if (line[0] == '#') {
      header = header || line.find("audio driver ") != std::string::npos;
      continue;
    }
    unsigned ms = 0, order = 0, row = 0;
    unsigned long long wall = 0;
    ASSERT_EQ(sscanf(line.c_str(), "%u %llu %u %u", &ms, &wall, &order, &row), 4) << line;
    EXPECT_EQ(order, 3u);
    EXPECT_EQ(row, 7u);
    moments.push_back(wall);
  }
  remove(path.c_str());
  EXPECT_TRUE(header);
  ASSERT_EQ(moments.size(), 3u);
  EXPECT_GE(moments.front(), before);
  EXPECT_LE(moments.back(), after);
  EXPECT_LE(moments[0], moments[1]);
  EXPECT_LE(moments[1], moments[2]);
}

TEST(SyncLog, AnUnwritablePathIsRefusedWithItsName) {
  std::string error;
  EXPECT_FALSE(openSyncLog("/no/such/folder/sync.log", &error));
  EXPECT_NE(error.find("/no/such/folder/sync.log"), std::string::npos) << error;
  EXPECT_EQ(error.find('\n'), std::string::npos) << error;
  EXPECT_FALSE(syncLogOpen());
}

}  // namespace

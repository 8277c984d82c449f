/*
 * Makes a uniquely named folder under /tmp from the stem, remembers the working directory, enters
 * the folder and creates data/ in it. Leaving returns to the remembered directory first and only
 * then removes the folder with rm -rf.
 */
#include "support/scratch.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

bool enterScratchFolder(const char* stem, ScratchFolder* folder) {
  std::string pattern = std::string("/tmp/kalvane-") + stem + "-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back(0);
  char cwd[4096];
  if (!mkdtemp(name.data()) || !getcwd(cwd, sizeof cwd)) return false;
  folder->path = name.data();
  folder->oldCwd = cwd;
  return chdir(folder->path.c_str()) == 0 && mkdir("data", 0755) == 0;
}

bool leaveScratchFolder(const ScratchFolder& folder) {
  if (folder.oldCwd.empty() || chdir(folder.oldCwd.c_str()) != 0) return false;
  return system(("rm -rf '" + folder.path + "'").c_str()) == 0;
}

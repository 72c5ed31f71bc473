// Stands in for steam and steamos-add-to-steam: appends one line to $FAKE_STEAM_LOG with the
// name it was started under, its arguments and the descriptors above 2 it inherited; waits
// while the file $FAKE_STEAM_HOLD exists; exits with $FAKE_STEAM_EXIT (0 when unset).
#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
  std::string line = std::strrchr(argv[0], '/') ? std::strrchr(argv[0], '/') + 1 : argv[0];
  for (int i = 1; i < argc; ++i) line += std::string(" ") + argv[i];
  line += " fds:";
  if (DIR* dir = opendir("/proc/self/fd")) {
    const int own = dirfd(dir);
    while (dirent* entry = readdir(dir)) {
      const int fd = std::atoi(entry->d_name);
      if (entry->d_name[0] != '.' && fd > 2 && fd != own) line += std::string(" ") + entry->d_name;
    }
    closedir(dir);
  }
  if (const char* log = std::getenv("FAKE_STEAM_LOG")) {
    if (FILE* out = std::fopen(log, "a")) {
      std::fprintf(out, "%s\n", line.c_str());
      std::fclose(out);
    }
  }
  if (const char* hold = std::getenv("FAKE_STEAM_HOLD")) {
    for (int i = 0; i < 6000 && access(hold, F_OK) == 0; ++i) usleep(10000);
  }
  const char* code = std::getenv("FAKE_STEAM_EXIT");
  return code != nullptr ? std::atoi(code) : 0;
}

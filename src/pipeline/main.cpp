#include <csignal>

#include "pipeline/run.h"

int main(int argc, char** argv) {
#ifdef SIGXFSZ
  // Past a file-size limit the system would kill the run without a word; ignored, the write
  // fails with the reason instead, and the run ends as on a full disk.
  std::signal(SIGXFSZ, SIG_IGN);
#endif
  return upright::run(argc, argv);
}

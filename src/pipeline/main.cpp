#include "pipeline/run.h"

int main(int argc, char** argv) {
  return upright::run(argc, argv);
}

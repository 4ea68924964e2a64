// A stand-in program for the runner tests: prints each argument it got, argv[0] first, one a line.
#include <cstdio>

int main(int argc, char** argv) {
  for (int i = 0; i < argc; ++i) std::printf("%s\n", argv[i]);
  return 0;
}

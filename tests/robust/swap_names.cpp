// An attacker's tool for the tests: swaps two names in a folder as fast as it can, atomically
// (renameat2 with RENAME_EXCHANGE), every 50 microseconds, until the time is up or it is killed.
// Usage: swap_names FOLDER NAME1 NAME2 SECONDS
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: swap_names FOLDER NAME1 NAME2 SECONDS\n");
    return 2;
  }
  const int folder = open(argv[1], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) {
    std::perror(argv[1]);
    return 1;
  }
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(std::atoi(argv[4]));
  long swaps = 0;
  while (std::chrono::steady_clock::now() < end) {
    if (renameat2(folder, argv[2], folder, argv[3], RENAME_EXCHANGE) != 0) {
      std::perror("renameat2");
      return 1;
    }
    ++swaps;
    std::this_thread::sleep_for(std::chrono::microseconds(50));
  }
  std::printf("%ld swaps\n", swaps);
  return 0;
}

// The demo product: what the demo setup installs as "brimvale".
#include <cstdio>

int main() {
  std::puts("Brimvale Demo 1.0 - erfolgreich installiert.");
  return 0;
}

#include <cstdio>

// Placeholder entry until the command line lands.
int main() {
  std::puts("vantorix 0.2.0");
  return 0;
}

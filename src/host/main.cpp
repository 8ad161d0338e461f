// STUB: replaced by the host's command line.
#include <cstdio>

int main() {
  std::puts("tarvek");
  return 0;
}

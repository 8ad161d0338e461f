// STUB: replaced by the set-up tool.
#include <cstdio>
#include <cstring>
int main(int argc, char** argv) {
  const char* out = "CONFIG.TVK";
  for (int i = 1; i + 1 < argc; ++i)
    if (!std::strcmp(argv[i], "--out")) out = argv[i + 1];
  FILE* f = std::fopen(out, "wb");
  if (!f) return 1;
  std::fclose(f);
  return 0;
}

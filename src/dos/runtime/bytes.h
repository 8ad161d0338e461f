// The C library's byte-block and string-length functions, for the DOS
// edition's memcpy, memmove, memset, memcmp and strlen.
#pragma once

#include <stddef.h>

namespace dosrt {

void* copy_bytes(void* to, const void* from, size_t n);  // the blocks do not overlap
void* move_bytes(void* to, const void* from, size_t n);  // they may
void* fill_bytes(void* to, int value, size_t n);
int compare_bytes(const void* a, const void* b, size_t n);  // as unsigned chars
size_t string_length(const char* s);

}  // namespace dosrt

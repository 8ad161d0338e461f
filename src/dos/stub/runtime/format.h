// Stand-in for the runtime's formatter until it lands.
#pragma once

#include <stdarg.h>
#include <stddef.h>

namespace dosrt {
using put_fn = void (*)(void* context, char c);
int vformat(put_fn put, void* context, const char* format, va_list args);
int vsnformat(char* out, size_t size, const char* format, va_list args);
}  // namespace dosrt

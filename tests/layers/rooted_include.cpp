// A program file that reaches for a machine header by its rooted name: the
// program's include root does not hold it, so this must not compile.
#include "machine/vga.h"

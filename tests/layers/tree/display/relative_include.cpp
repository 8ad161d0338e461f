// A program file that reaches a machine header by a relative path, which the
// compiler finds beside the file whatever the include roots: the check over
// the program's sources must refuse it.
#include "../machine/vga.h"

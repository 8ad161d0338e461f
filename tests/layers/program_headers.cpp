// What a program file may include, with the same include root: pc.h and the
// program's own headers.
#include "display/video.h"
#include "pc/pc.h"

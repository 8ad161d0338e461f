// STUB: replaced by the start-up sequence.
#include "startup/startup.h"

#include "pc/pc.h"

void tarvek_main() { pc::exit(0); }

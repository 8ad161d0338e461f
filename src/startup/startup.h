// The program's entry point.
#pragma once

// Runs the analyser on the machine behind pc.h. Never returns: the program
// ends through pc::exit. Every global starts from its load-time value, so the
// program can be run again in one process (tests).
[[noreturn]] void tarvek_main();

// Puts every global of the program back to its load-time value.
void program_reset();

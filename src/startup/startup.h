// The program's entry point.
#pragma once

// Runs the analyser on the machine behind pc.h. Never returns: the program
// ends through pc::exit.
[[noreturn]] void tarvek_main();

// The program's entry point.
#pragma once

// The program's exit statuses besides 0, a normal end.
constexpr int exit_card_or_memory = 1;  // the DSP did not answer, or memory is short
constexpr int exit_config_missing = 2;
constexpr int exit_config_corrupted = 4;

// The files the program reads from its current directory.
constexpr char config_file_name[] = "CONFIG.TVK";
constexpr char help_file_english[] = "hlp_eng.dat";
constexpr char help_file_italian[] = "hlp_ita.dat";

// Runs the analyser on the machine behind pc.h. Never returns: the program
// ends through pc::exit. Every global starts from its load-time value, so the
// program can be run again in one process (tests).
[[noreturn]] void tarvek_main();

// Puts every global of the program back to its load-time value.
void program_reset();

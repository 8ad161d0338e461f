// Output files that are whole or absent. A regular file is written under a
// temporary name in the same folder and takes the target's name only once
// every byte is out: a write that fails part way leaves whatever was there
// before, untouched. A target that is not a regular file (a pipe,
// /dev/stdout, a device) is written straight and never removed; a named pipe
// is given 2 seconds for its reader to come. Nothing the
// writer did not create is ever removed. A symbolic link is followed: the file
// it points to is replaced, the link stays.
//
// No SDL and no machine here: every host and tool can use it.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

#include "session/exit_status.h"
#include "session/report.h"

namespace host {

// An output file that could not be written. The message names the file and
// the reason ("cannot write shot.png: No space left on device"); status is
// the process's exit status for it.
class OutputError : public Failed {
 public:
  static constexpr int cannot_create = exit_cannot_write;  // it cannot be created there
  static constexpr int write_failed = exit_io_error;       // writing it failed

  using Failed::Failed;
};

// Why path cannot be written, checked before anything is: its folder does
// not exist or may not be written into, or path is a folder, or an existing
// path may not be written. Empty when it looks writable.
std::string output_path_problem(const std::string& path);

class OutputFile {
 public:
  // What happens to a file already at the name: replaced, or kept (a name
  // that must never be overwritten, such as a numbered screenshot's), or
  // the entry itself replaced: a symbolic link there gives way to the file
  // rather than being followed.
  enum class Existing { replace, keep, replace_entry };

  // Opens the output: the temporary file beside a regular (or new) target,
  // the target itself otherwise. Throws OutputError(cannot_create).
  explicit OutputFile(std::string path, Existing existing = Existing::replace);
  // An output never committed is abandoned: the temporary file is removed.
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Where the bytes go. Write errors are seen by commit().
  std::FILE* stream() const { return stream_; }
  const std::string& path() const { return path_; }

  // Whether the bytes go straight to this process's standard output.
  bool to_standard_output() const { return to_standard_output_; }

  // Throws OutputError(write_failed) once a write has failed: for an output
  // that is written as the run goes (a trace), so that a reader that went
  // away ends the run at once. commit() then only closes it.
  void check();
  // The errno of the failure check() found, or 0.
  int broken() const { return broken_; }

  // Completes the file: flushes and closes it and gives it its name. Throws
  // OutputError: write_failed when a byte could not be written (the target
  // is then as it was), cannot_create when Existing::keep finds the name
  // taken.
  void commit();
  // Existing::keep only: completes the file under another name than the one
  // it was opened for, in the same folder. False when that name is taken; the
  // output then stays open for a further try. Throws OutputError otherwise.
  bool commit_as_new(const std::string& path);

 private:
  void finish_writing();  // flush and close; throws write_failed
  void fail(int status, int error);

  std::string path_;       // the name asked for
  std::string target_;     // the file it means, symbolic links followed
  std::string temporary_;  // empty: written straight
  Existing existing_;
  std::FILE* stream_ = nullptr;
  int registered_ = -1;  // slot in the list of temporaries to remove on a fatal signal
  bool done_ = false;
  bool to_standard_output_ = false;
  int broken_ = 0;
};

// Whether path is this process's standard output (its pipe, its terminal,
// the file it was sent to).
bool leads_to_standard_output(const std::string& path);

// Whether two names lead to the same file (or would make the same one).
bool same_file(const std::string& a, const std::string& b);
// Whether path is a character device (a terminal, /dev/null).
bool is_character_device(const std::string& path);

// The whole of data as the file at path.
void write_output_file(const std::string& path, const void* data, size_t size,
                       OutputFile::Existing existing = OutputFile::Existing::replace);

// Removes every temporary output file still open. Async-signal-safe: for a
// signal handler that ends the process at once.
void remove_output_temporaries() noexcept;

}  // namespace host

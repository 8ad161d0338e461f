// Which maths the program's own code calls in this test binary: the host's C
// library, or the DOS runtime's coprocessor functions. The binary defines
// log, sin, cos, sincos and sqrt itself, so the analysis sources linked into
// it (which the compiler turns into calls of log and sincos) call these, and
// a test switches them over.
#pragma once

#include <vector>

namespace tvk_dos_test {

enum class Maths { host, coprocessor };

// The maths the program's calls reach; the host's unless a test says otherwise.
extern Maths program_maths;

// When set, every angle the program's sin, cos and sincos calls take is
// appended to it.
extern std::vector<double>* recorded_angles;

// The host C library's own functions, whatever program_maths says.
double host_sqrt(double x);
double host_log(double x);
double host_sin(double x);
double host_cos(double x);

// Sets program_maths for a scope and puts the host's back after it.
class MathsScope {
 public:
  explicit MathsScope(Maths m) { program_maths = m; }
  ~MathsScope() { program_maths = Maths::host; }
  MathsScope(const MathsScope&) = delete;
  MathsScope& operator=(const MathsScope&) = delete;
};

}  // namespace tvk_dos_test

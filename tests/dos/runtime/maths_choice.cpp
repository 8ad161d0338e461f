// The C library's maths, defined again in this binary so that the program's
// calls come here first; the host's own functions are found behind them.
#include "maths_choice.h"

#include <dlfcn.h>

#include <cstdlib>

#include "dos/runtime/math87.h"

namespace tvk_dos_test {

Maths program_maths = Maths::host;
std::vector<double>* recorded_angles = nullptr;

namespace {

using unary = double (*)(double);
using pair = void (*)(double, double*, double*);

template <typename F>
F host_function(const char* name) {
  void* f = dlsym(RTLD_NEXT, name);
  if (f == nullptr) std::abort();
  return reinterpret_cast<F>(f);
}

bool coprocessor() { return program_maths == Maths::coprocessor; }

void record(double angle) {
  if (recorded_angles != nullptr) recorded_angles->push_back(angle);
}

}  // namespace

double host_sqrt(double x) {
  static const unary f = host_function<unary>("sqrt");
  return f(x);
}
double host_log(double x) {
  static const unary f = host_function<unary>("log");
  return f(x);
}
double host_sin(double x) {
  static const unary f = host_function<unary>("sin");
  return f(x);
}
double host_cos(double x) {
  static const unary f = host_function<unary>("cos");
  return f(x);
}

}  // namespace tvk_dos_test

using tvk_dos_test::coprocessor;
using tvk_dos_test::record;

extern "C" {

double sqrt(double x) { return coprocessor() ? dosrt::sqrt(x) : tvk_dos_test::host_sqrt(x); }
double log(double x) { return coprocessor() ? dosrt::log(x) : tvk_dos_test::host_log(x); }
double sin(double x) {
  record(x);
  return coprocessor() ? dosrt::sin(x) : tvk_dos_test::host_sin(x);
}
double cos(double x) {
  record(x);
  return coprocessor() ? dosrt::cos(x) : tvk_dos_test::host_cos(x);
}
// Written with the functions behind sin and cos: two calls of those names
// with one argument would be made a call of sincos again.
void sincos(double x, double* s, double* c) {
  record(x);
  *s = coprocessor() ? dosrt::sin(x) : tvk_dos_test::host_sin(x);
  *c = coprocessor() ? dosrt::cos(x) : tvk_dos_test::host_cos(x);
}

}  // extern "C"

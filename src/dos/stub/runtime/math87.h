// Stand-in for the runtime's coprocessor maths until it lands.
#pragma once

namespace dosrt {
double sqrt(double x);
double log(double x);
double sin(double x);
double cos(double x);
}  // namespace dosrt

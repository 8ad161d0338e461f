// The four functions of <cmath> the program calls, on the maths coprocessor
// (a 387, or a 486DX's own unit). Each result is the coprocessor's, stored
// to a double with round to nearest. The coprocessor's control word is left
// as it was found.
#pragma once

namespace dosrt {

// FSQRT at double precision: the correctly rounded square root, so equal to
// every IEEE square root. Rounding a 64-bit result to 53 bits instead could
// round twice.
double sqrt(double x);
// FLDLN2, FYL2X: ln 2 * log2(x), rounded once more to a double. 0 gives -inf
// and a negative number a NaN.
double log(double x);
// FSIN and FCOS. The coprocessor reduces the angle with its own 66-bit pi;
// from 2^63 on, FPREM1 by 2 pi brings the angle into its range first.
double sin(double x);
double cos(double x);

// For start-up: FNINIT, then the control word 027Fh: every exception
// masked, round to nearest, and 53-bit precision, at which the
// coprocessor's +, -, *, / and square root round each result as a double,
// as the Linux build's SSE arithmetic does. (After FNINIT alone they keep
// 64 bits between stores, and the transform's outputs differ in their last
// bits.) The transcendental instructions are not affected by the setting.
void coprocessor_start();

}  // namespace dosrt

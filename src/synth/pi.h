// pi and 2 pi, the doubles nearest them, for the plug-in, its tests and the tools alike:
// the phase of every generator and every analysis starts from these bits.
#pragma once

constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;
static_assert(kTwoPi == 2.0 * kPi, "2 pi is pi doubled exactly");

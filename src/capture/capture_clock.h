#pragma once
// The time stamp of a captured packet: the system clock when the capture thread reads it.
#include <ctime>

namespace lark {

// Seconds since 1970 with the fraction, to 100 ns; 0.0 for an instant before 1970.
double capture_time(const timespec& clock);
double capture_time_now();

}  // namespace lark

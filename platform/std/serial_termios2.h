// Speed setting and read-back through termios2 (arbitrary baud rates with BOTHER). Kept apart
// because the kernel's termios structures cannot share a translation unit with <termios.h>.
// Any thread; no state.
#pragma once

namespace plat::serial_detail {

// Sets input and output speed to any rate; 0 or errno.
int SetSpeedTermios2(int fd, int baud);
// The output speed in baud; 0 or errno.
int GetSpeedTermios2(int fd, int* baud);

}  // namespace plat::serial_detail

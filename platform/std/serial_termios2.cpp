// termios2 lives in the kernel's headers; this file must not include <termios.h>.
#include "platform/std/serial_termios2.h"

#include <asm/termbits.h>
#include <cerrno>
#include <sys/ioctl.h>

namespace plat::serial_detail {

int SetSpeedTermios2(int fd, int baud) {
  struct termios2 t {};
  if (ioctl(fd, TCGETS2, &t) != 0) return errno;
  t.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT));
  t.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
  t.c_ispeed = static_cast<speed_t>(baud);
  t.c_ospeed = static_cast<speed_t>(baud);
  if (ioctl(fd, TCSETS2, &t) != 0) return errno;
  return 0;
}

int GetSpeedTermios2(int fd, int* baud) {
  struct termios2 t {};
  if (ioctl(fd, TCGETS2, &t) != 0) return errno;
  // The kernel keeps the numeric rate in c_ospeed for constant and BOTHER speeds alike.
  *baud = static_cast<int>(t.c_ospeed);
  return 0;
}

}  // namespace plat::serial_detail

// Rates without a termios constant read back through the kernel's own termios2 structure, so the
// check does not rest on the wrapper's read-back. <termios.h> must stay out of this file.
#include <asm/termbits.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "platform/std/serial_port.h"

namespace {

TEST(SerialTermios2, OddRatesAreSetWithBother) {
  int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  char name[128] = {};
  ASSERT_EQ(::ptsname_r(master, name, sizeof name), 0);
  int slave = ::open(name, O_RDWR | O_NOCTTY);
  ASSERT_GE(slave, 0);
  plat::SerialPort port;
  ASSERT_TRUE(port.Open(name).Ok());
  for (int baud : {14400, 56000, 128000, 256000}) {
    ASSERT_TRUE(port.ApplyLineSettings(baud).Ok()) << baud;
    struct termios2 t {};
    ASSERT_EQ(::ioctl(slave, TCGETS2, &t), 0);
    EXPECT_EQ(t.c_cflag & CBAUD, static_cast<tcflag_t>(BOTHER)) << baud;
    EXPECT_EQ(t.c_ospeed, static_cast<speed_t>(baud)) << "expected " << baud << ", kernel has " << t.c_ospeed;
    EXPECT_EQ(t.c_ispeed, static_cast<speed_t>(baud));
    EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  }
  port.Close();
  ::close(slave);
  ::close(master);
}

}  // namespace

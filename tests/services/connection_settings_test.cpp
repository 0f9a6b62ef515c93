#include "services/connection_settings.h"

#include <gtest/gtest.h>

namespace {

TEST(MakeStreamCommParam, SerialRecordsCarryPortTimeoutAndBaudOr9600) {
  struct Case {
    HV::Nullable<int> baud;
    int expected;
  };
  const Case cases[] = {{{}, 9600}, {115200, 115200}};
  for (const Case& c : cases) {
    ConnectionSettings s;
    s.commType = 1;
    s.resends = 5;
    s.timeoutMs = 350;
    s.serialName = "/dev/ttyUSB1";
    s.ip = "127.0.0.1";
    s.baud = c.baud;
    auto p = MakeStreamCommParam(s);
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(p->GetType(), HV::kStreamSerial);
    auto* serial = dynamic_cast<HV::SerialStreamCommParam*>(p.get());
    ASSERT_NE(serial, nullptr);
    EXPECT_EQ(serial->portName, "/dev/ttyUSB1");
    EXPECT_EQ(serial->timeoutMs, 350);
    EXPECT_EQ(serial->baudRate, c.expected);
  }
}

TEST(MakeStreamCommParam, NetworkRecordsGoToPort11880OfTheAddressAsItIs) {
  for (const char* ip : {"127.0.0.7", ""}) {
    for (int timeout : {200, 0, -5}) {
      ConnectionSettings s;
      s.commType = 0;
      s.ip = ip;
      s.timeoutMs = timeout;
      s.serialName = "/dev/ttyS0";
      s.baud = 115200;
      auto p = MakeStreamCommParam(s);
      ASSERT_NE(p, nullptr);
      auto* udp = dynamic_cast<HV::UDPStreamCommParam*>(p.get());
      ASSERT_NE(udp, nullptr);
      EXPECT_EQ(udp->host, ip);
      EXPECT_EQ(udp->port, 11880);
      EXPECT_EQ(udp->timeoutMs, timeout);  // passed on unchanged, 0 and negatives included
    }
  }
}

TEST(MakeStreamCommParam, OtherTransportCodesGiveNoObject) {
  for (int type : {2, -1, 99}) {
    ConnectionSettings s;
    s.commType = type;
    EXPECT_EQ(MakeStreamCommParam(s), nullptr) << type;
  }
}

}  // namespace

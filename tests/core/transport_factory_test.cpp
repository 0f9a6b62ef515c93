// CreateStreamComm: the parameter object's type code picks the stream, which copies the
// parameters and starts closed; an unknown code or an object of another class gives none.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/stream_comm.h"
#include "core/stream_serial.h"
#include "core/stream_tcp.h"
#include "core/stream_udp.h"
#include "platform/std/debug_output.h"

namespace {

class CodeThree : public HV::StreamCommParam {
 public:
  int GetType() const override { return 3; }
};

// Claims the serial code while being a UDP parameter object.
class MislabelledUdp : public HV::UDPStreamCommParam {
 public:
  int GetType() const override { return HV::kStreamSerial; }
};

// Claims the UDP code without being a UDP parameter object.
class MislabelledBare : public HV::StreamCommParam {
 public:
  int GetType() const override { return HV::kStreamUdp; }
};

TEST(CreateStreamComm, PicksTheStreamByTypeCode) {
  HV::SerialStreamCommParam serial;
  serial.portName = "/dev/ttyUSB0";
  serial.baudRate = 115200;
  serial.timeoutMs = 200;
  std::unique_ptr<HV::IStreamComm> s(HV::CreateStreamComm(serial));
  auto* port = dynamic_cast<HV::CStreamComm_WinComPort*>(s.get());
  ASSERT_NE(port, nullptr);
  EXPECT_FALSE(port->IsOpen());
  EXPECT_EQ(port->Param().portName, "/dev/ttyUSB0");
  EXPECT_EQ(port->Param().baudRate, 115200);
  EXPECT_EQ(port->Param().timeoutMs, 200);
  EXPECT_NE(dynamic_cast<HV::ISerialStreamComm*>(s.get()), nullptr);
  EXPECT_EQ(dynamic_cast<HV::IUDPStreamComm*>(s.get()), nullptr);

  HV::UDPStreamCommParam udp;
  udp.host = "127.0.0.1";
  udp.port = 11880;
  udp.timeoutMs = 300;
  std::unique_ptr<HV::IStreamComm> u(HV::CreateStreamComm(udp));
  auto* compound = dynamic_cast<HV::CStreamComm_RadCompoundUDP*>(u.get());
  ASSERT_NE(compound, nullptr);  // never a single-socket stream
  EXPECT_FALSE(compound->IsOpen());
  EXPECT_EQ(compound->Current(), 0);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(compound->Socket(i).Param().host, "127.0.0.1");
    EXPECT_EQ(compound->Socket(i).Param().port, 11880);
    EXPECT_EQ(compound->Socket(i).Param().timeoutMs, 300);
  }

  HV::TCPStreamCommParam tcp;
  tcp.host = "127.0.0.1";
  tcp.port = 11889;
  std::unique_ptr<HV::IStreamComm> t(HV::CreateStreamComm(tcp));
  auto* tcpStream = dynamic_cast<HV::CStreamComm_RadTCP*>(t.get());
  ASSERT_NE(tcpStream, nullptr);
  EXPECT_EQ(tcpStream->Param().port, 11889);
  EXPECT_EQ(dynamic_cast<HV::IUDPStreamComm*>(t.get()), nullptr);
}

TEST(CreateStreamComm, UnknownCodeOrMismatchingClassGivesNull) {
  plat::ScopedDebugCapture trace;
  EXPECT_EQ(HV::CreateStreamComm(CodeThree()), nullptr);
  EXPECT_EQ(HV::CreateStreamComm(MislabelledUdp()), nullptr);
  EXPECT_EQ(HV::CreateStreamComm(MislabelledBare()), nullptr);
  // Each refusal says why in the developers' trace.
  EXPECT_EQ(trace.Lines(), (std::vector<std::string>{"Stream: creation failed: no stream for type code 3",
                                                     "Stream: creation failed: no stream for type code 1",
                                                     "Stream: creation failed: no stream for type code 0"}));
}

TEST(CreateStreamComm, StreamKeepsItsOwnCopyOfTheParameters) {
  HV::UDPStreamCommParam udp;
  udp.host = "127.0.0.1";
  udp.port = 11880;
  std::unique_ptr<HV::IStreamComm> u(HV::CreateStreamComm(udp));
  udp.port = 1;
  udp.host = "changed";
  auto* compound = dynamic_cast<HV::CStreamComm_RadCompoundUDP*>(u.get());
  ASSERT_NE(compound, nullptr);
  EXPECT_EQ(compound->Socket(0).Param().port, 11880);
  EXPECT_EQ(compound->Socket(0).Param().host, "127.0.0.1");
}

}  // namespace

// The tracker simulator as a library: the device model behind a UDP socket and, optionally, a
// pseudo-terminal, with a sim clock, fault injection and a frame log. One I/O thread serves the
// links; every public call is thread-safe (it takes the model mutex and first brings the model up
// to now), and none blocks on the link except waitForLog.
//
// Time: the simulator reads its own clock (Config::clock, the machine's steady clock by default),
// never the program's installed time source, so a test that moves the host's virtual time moves
// nothing here. Real time below means this clock.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/std/time_source.h"
#include "sim/device_model.h"
#include "sim/faults.h"
#include "sim/link_pty.h"
#include "sim/link_udp.h"
#include "sim/sim_log.h"

namespace tracker_sim {

struct Config {
  std::string bindAddress = "127.0.0.1";
  uint16_t udpPort = 0;                 // 0: a free port chosen by the system
  std::optional<std::string> ptyLink;   // symbolic link to the pseudo-terminal's slave
  bool pty = false;                     // open a pseudo-terminal even without a link
  Profile profile = Profile::V3_10;
  std::string name = "TRACKER-SIM";
  // The simulator's real-time clock; only its MonoMs() is read. It drives the link windows (Wi-Fi
  // grace and hold, restart window, header expiry, retransmission window), reply delays, the log's
  // real times and, without manualClock, sim time. Empty: the machine's steady clock. A test may
  // hand in a virtual source of its own (a manual plat::TestTimeSource, moved by Advance) to step
  // these windows without waiting; shared, so it lives as long as the simulator needs it.
  std::shared_ptr<plat::ITimeSource> clock;
  double timeScale = 1.0;               // sim milliseconds per real millisecond
  bool manualClock = false;             // sim time moves only through advance()
  uint64_t seed = 1;
  RandomFaults random;
  DeviceConstants constants;
  Timings timings;
  bool lineEcho = false;                // pseudo-terminal: echo every byte before handling it
  std::optional<std::string> logFile;
  size_t logCapacity = 200000;          // entries kept in memory (the file keeps all)
  // Called once, from the I/O thread and without the simulator's lock, when the simulator can no
  // longer serve as asked: its I/O thread stopped on an error (it then answers nothing more), or
  // the log file could not be written. The text says what failed and why; ioError() keeps it.
  std::function<void(const std::string&)> onIoError;
};

class Simulator {
 public:
  explicit Simulator(Config config = {});
  ~Simulator();  // calls stop()
  Simulator(const Simulator&) = delete;
  Simulator& operator=(const Simulator&) = delete;

  // Opens the log, binds the socket, opens the pseudo-terminal and starts the I/O thread.
  // Throws std::runtime_error on failure (port in use, no pseudo-terminal, link path taken by
  // another kind of file, log not opening), with nothing left open.
  void start();
  // Idempotent: joins the I/O thread, drops queued replies, closes everything, removes the link.
  void stop();
  uint16_t udpPort() const;
  std::string ptyPath() const;  // the slave's device path, empty without a pseudo-terminal

  // registers
  uint8_t peek(uint16_t addr) const;
  uint32_t peekInt(uint16_t addr, int width) const;
  void poke(uint16_t addr, uint8_t v);
  void pokeInt(uint16_t addr, uint32_t v, int width);
  char writeRegister(uint16_t addr, uint8_t v);
  std::string deviceName() const;
  void setDeviceName(const std::string& name);

  // axes, task, trail, device
  AxisState axis(int digit) const;
  void setAxisPosition(int digit, double steps);
  void setAxisInitialised(int digit, bool initialised);
  TaskState task() const;
  TrailState trail() const;
  Counters counters() const;
  WifiState wifi() const;
  bool finderLight() const;
  void setWifi(bool on);
  void powerCycle();
  void setProfile(Profile profile);
  void setConstants(const DeviceConstants& constants);
  void setTimings(const Timings& timings);

  // clock
  int64_t simTimeMs() const;
  void setTimeScale(double scale);  // finite, > 0; sim time stays continuous
  void advance(int64_t ms);         // moves sim time forward (manual or automatic clock)

  // faults
  RuleId addRule(const FaultRule& rule);
  void removeRule(RuleId id);
  void clearRules();
  void holdBusy(uint16_t reg, int reads, uint8_t value = 1);
  void setRandomFaults(const RandomFaults& random);
  void setSilentAxis(int digit, bool silent = true);
  void setStuckAxis(int digit, bool stuck = true);
  void setFullBuffer(bool full = true);
  // A second device on another loopback address (default 127.0.0.2) and this one's port; both
  // sockets then set SO_REUSEADDR. This simulator must be bound to 0.0.0.0 for broadcasts; it passes
  // each broadcast discovery query on, and the second device answers from its own address.
  // Before start() the second device starts with this one; after it, at once.
  // Without a config: 127.0.0.2, named "TRACKER-SIM-2", on this simulator's clock.
  Simulator& addSecondDevice(Config config);
  Simulator& addSecondDevice();
  // On each broadcast discovery query these datagrams are sent in order, from this simulator's
  // socket (fromAddress empty) or from a socket bound to fromAddress; replaceValid withholds the
  // valid answer.
  void addDiscoveryAnswers(std::vector<Bytes> answers, const std::string& fromAddress,
                           bool replaceValid);

  // The first I/O failure (see Config::onIoError); empty while there has been none.
  std::string ioError() const;

  // frame log
  std::vector<LogEntry> log() const;
  void clearLog();
  // Waits until an entry matches or `timeout` has passed on the machine's steady clock (whatever
  // Config::clock is: traffic arrives in real time). True when an entry matches.
  bool waitForLog(const std::function<bool(const LogEntry&)>& pred,
                  std::chrono::milliseconds timeout);

 private:
  struct Outgoing {
    int64_t dueMs;
    Link link;
    sockaddr_in to;
    in_addr from;          // source address of the reply; 0.0.0.0: the system's choice
    const UdpSender* via;  // nullptr: this simulator's socket
    Bytes bytes;
    std::string note;
    bool delayed;
  };
  struct AnswerGroup {
    std::vector<Bytes> answers;
    std::unique_ptr<UdpSender> sender;
    bool replaceValid;
  };

  friend struct SimulatorTestPeer;  // tests: injects an I/O thread failure

  int64_t RealNow() const;
  int64_t SimNowLocked(int64_t realMs) const;
  void AdvanceLocked() const;
  void AddLogLocked(LogEntry e);
  LogEntry EntryLocked(LogDir dir, Link link, const sockaddr_in* peer, Bytes bytes, int64_t realMs,
                       int64_t simMs) const;

  void IoLoop();
  void Wake() const;
  // Keeps the first I/O failure; NotifyIoError (without the lock) passes it to onIoError once.
  void SetIoErrorLocked(const std::string& what);
  void NotifyIoError();
  // Returns true when the datagram is a broadcast discovery query for the second device.
  bool HandleDatagramLocked(const Datagram& d);
  void HandlePtyBytesLocked(const uint8_t* data, size_t n);
  // Handles one frame or raw block with its faults and replies. True when the device model took it
  // and accepted it ('=' first), whatever the faults then did to the reply.
  // `local` is the address the datagram was sent to (replies leave from it; 0.0.0.0 lets the
  // system choose).
  bool DispatchLocked(Link link, const sockaddr_in* peer, in_addr local, const Bytes& bytes,
                      bool raw, bool discovery, int64_t realMs, int64_t simMs);
  void SendLocked(const Outgoing& o, int64_t realMs);
  void SendDueLocked(int64_t realMs);
  void InjectBroadcast(const Datagram& d);

  Config cfg_;
  mutable std::mutex mu_;
  std::condition_variable logCv_;
  mutable DeviceModel model_;
  FaultEngine faults_;
  FrameLog log_;

  // Sim clock: sim = anchorSim_ + (real - anchorReal_) * scale_, or manualSim_.
  int64_t baseReal_;
  double scale_;
  int64_t anchorReal_;
  double anchorSim_ = 0;
  double manualSim_ = 0;

  UdpLink udp_;
  PtyLink pty_;
  PtyFramer framer_;
  BroadcastAddresses broadcast_;
  std::string ptyPath_;
  uint16_t port_ = 0;
  int wakeFd_ = -1;
  std::thread io_;
  std::atomic<bool> stopping_{false};
  bool started_ = false;
  bool stopped_ = false;
  bool reuseAddr_ = false;
  std::vector<Outgoing> queue_;  // delayed replies, in due order
  std::unique_ptr<Simulator> second_;
  std::vector<AnswerGroup> answerGroups_;
  std::string ioError_;
  bool ioErrorNotified_ = false;
  std::atomic<int> injectedPollError_{0};  // tests: the next poll fails with this errno
};

}  // namespace tracker_sim

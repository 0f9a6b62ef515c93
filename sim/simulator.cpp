#include "sim/simulator.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace tracker_sim {
namespace {

ModelConfig ModelConfigOf(const Config& c) {
  ModelConfig m;
  m.profile = c.profile;
  m.name = c.name;
  m.constants = c.constants;
  m.timings = c.timings;
  return m;
}

std::string JoinNotes(const std::string& a, const std::string& b) {
  if (a.empty()) return b;
  if (b.empty()) return a;
  return a + "; " + b;
}

bool IsCommandDatagram(const Bytes& b) {
  if (b.size() < 2 || b.front() != ':' || b.back() != '\r') return false;
  return std::count(b.begin(), b.end(), uint8_t('\r')) == 1;
}

const Bytes kDiscoveryQuery = {':', 'e', '1', '\r'};
constexpr size_t kMaxDatagram = 1500;
constexpr int kMaxDatagramsPerWake = 64;

// The machine's monotonic clock: the default real-time clock, and the I/O thread's own pacing.
int64_t SteadyMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

Simulator::Simulator(Config config)
    : cfg_(std::move(config)),
      model_(ModelConfigOf(cfg_)),
      faults_(cfg_.seed),
      baseReal_(cfg_.clock ? cfg_.clock->MonoMs() : SteadyMs()),
      scale_(cfg_.timeScale),
      anchorReal_(baseReal_) {
  if (!std::isfinite(scale_) || scale_ <= 0) throw std::invalid_argument("time scale must be finite and > 0");
  faults_.SetRandom(cfg_.random);
  log_.SetCapacity(cfg_.logCapacity);
}

Simulator::~Simulator() { stop(); }

int64_t Simulator::RealNow() const { return cfg_.clock ? cfg_.clock->MonoMs() : SteadyMs(); }

int64_t Simulator::SimNowLocked(int64_t realMs) const {
  const double s = cfg_.manualClock ? manualSim_
                                    : anchorSim_ + static_cast<double>(realMs - anchorReal_) * scale_;
  return static_cast<int64_t>(std::floor(s));
}

void Simulator::AdvanceLocked() const {
  const int64_t r = RealNow();
  model_.AdvanceTo(SimNowLocked(r), r);
}

void Simulator::Wake() const {
  if (wakeFd_ >= 0) {
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(wakeFd_, &one, sizeof one);
  }
}

void Simulator::start() {
  std::unique_lock<std::mutex> lock(mu_);
  if (started_ || stopped_) throw std::logic_error("a simulator starts once");
  try {
    if (cfg_.logFile && !log_.OpenFile(*cfg_.logFile))
      throw std::runtime_error("cannot open the log file " + *cfg_.logFile);
    udp_.Open(cfg_.bindAddress, cfg_.udpPort, reuseAddr_ || second_ != nullptr);
    if (cfg_.pty || cfg_.ptyLink) {
      pty_.Open(cfg_.ptyLink);
      ptyPath_ = pty_.SlavePath();
    }
    wakeFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wakeFd_ < 0) throw std::runtime_error("cannot create the wake-up descriptor");
  } catch (...) {
    pty_.Close();
    udp_.Close();
    log_.CloseFile();
    ptyPath_.clear();
    throw;
  }
  broadcast_.Refresh();
  port_ = udp_.Port();
  started_ = true;
  io_ = std::thread([this] { IoLoop(); });
  Simulator* second = second_.get();
  lock.unlock();
  if (second) {
    second->cfg_.udpPort = port_;
    second->reuseAddr_ = true;
    try {
      second->start();
    } catch (...) {
      stop();
      throw;
    }
  }
}

void Simulator::stop() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (stopped_) return;
    stopped_ = true;
    stopping_ = true;
  }
  Wake();
  if (io_.joinable()) io_.join();
  if (second_) second_->stop();
  std::lock_guard<std::mutex> lock(mu_);
  queue_.clear();
  answerGroups_.clear();
  udp_.Close();
  pty_.Close();
  if (wakeFd_ >= 0) ::close(wakeFd_);
  wakeFd_ = -1;
  log_.CloseFile();
}

uint16_t Simulator::udpPort() const {
  std::lock_guard<std::mutex> lock(mu_);
  return port_;
}

std::string Simulator::ptyPath() const {
  std::lock_guard<std::mutex> lock(mu_);
  return ptyPath_;
}

// ---- library passthroughs: lock, bring the model to now, call ----

#define SIM_LOCKED_ADVANCED               \
  std::lock_guard<std::mutex> lock(mu_); \
  AdvanceLocked()

uint8_t Simulator::peek(uint16_t addr) const { SIM_LOCKED_ADVANCED; return model_.peek(addr); }
uint32_t Simulator::peekInt(uint16_t addr, int width) const {
  SIM_LOCKED_ADVANCED;
  return model_.peekInt(addr, width);
}
void Simulator::poke(uint16_t addr, uint8_t v) { SIM_LOCKED_ADVANCED; model_.poke(addr, v); }
void Simulator::pokeInt(uint16_t addr, uint32_t v, int width) {
  SIM_LOCKED_ADVANCED;
  model_.pokeInt(addr, v, width);
}
char Simulator::writeRegister(uint16_t addr, uint8_t v) {
  SIM_LOCKED_ADVANCED;
  return model_.writeRegister(addr, v);
}
std::string Simulator::deviceName() const { SIM_LOCKED_ADVANCED; return model_.deviceName(); }
void Simulator::setDeviceName(const std::string& name) { SIM_LOCKED_ADVANCED; model_.setDeviceName(name); }
AxisState Simulator::axis(int digit) const { SIM_LOCKED_ADVANCED; return model_.axis(digit); }
void Simulator::setAxisPosition(int digit, double steps) {
  SIM_LOCKED_ADVANCED;
  model_.setAxisPosition(digit, steps);
}
void Simulator::setAxisInitialised(int digit, bool initialised) {
  SIM_LOCKED_ADVANCED;
  model_.setAxisInitialised(digit, initialised);
}
TaskState Simulator::task() const { SIM_LOCKED_ADVANCED; return model_.task(); }
TrailState Simulator::trail() const { SIM_LOCKED_ADVANCED; return model_.trail(); }
Counters Simulator::counters() const { SIM_LOCKED_ADVANCED; return model_.counters(); }
WifiState Simulator::wifi() const { SIM_LOCKED_ADVANCED; return model_.wifi(); }
bool Simulator::finderLight() const { SIM_LOCKED_ADVANCED; return model_.finderLight(); }
void Simulator::setWifi(bool on) { SIM_LOCKED_ADVANCED; model_.setWifi(on); }
void Simulator::powerCycle() { SIM_LOCKED_ADVANCED; model_.powerCycle(); }
void Simulator::setProfile(Profile profile) { SIM_LOCKED_ADVANCED; model_.setProfile(profile); }
void Simulator::setConstants(const DeviceConstants& c) { SIM_LOCKED_ADVANCED; model_.setConstants(c); }
void Simulator::setTimings(const Timings& t) { SIM_LOCKED_ADVANCED; model_.setTimings(t); }
void Simulator::holdBusy(uint16_t reg, int reads, uint8_t value) {
  SIM_LOCKED_ADVANCED;
  model_.holdBusy(reg, reads, value);
}
void Simulator::setStuckAxis(int digit, bool stuck) { SIM_LOCKED_ADVANCED; model_.setStuckAxis(digit, stuck); }
void Simulator::setFullBuffer(bool full) { SIM_LOCKED_ADVANCED; model_.setFullBuffer(full); }

#undef SIM_LOCKED_ADVANCED

// ---- clock ----

int64_t Simulator::simTimeMs() const {
  std::lock_guard<std::mutex> lock(mu_);
  return SimNowLocked(RealNow());
}

void Simulator::setTimeScale(double scale) {
  if (!std::isfinite(scale) || scale <= 0) throw std::invalid_argument("time scale must be finite and > 0");
  std::lock_guard<std::mutex> lock(mu_);
  AdvanceLocked();
  const int64_t r = RealNow();
  anchorSim_ = anchorSim_ + static_cast<double>(r - anchorReal_) * scale_;
  anchorReal_ = r;
  scale_ = scale;
}

void Simulator::advance(int64_t ms) {
  if (ms < 0) throw std::invalid_argument("sim time cannot go backwards");
  std::lock_guard<std::mutex> lock(mu_);
  if (cfg_.manualClock)
    manualSim_ += static_cast<double>(ms);
  else
    anchorSim_ += static_cast<double>(ms);
  AdvanceLocked();
}

// ---- faults ----

RuleId Simulator::addRule(const FaultRule& rule) {
  std::lock_guard<std::mutex> lock(mu_);
  return faults_.AddRule(rule);
}
void Simulator::removeRule(RuleId id) {
  std::lock_guard<std::mutex> lock(mu_);
  faults_.RemoveRule(id);
}
void Simulator::clearRules() {
  std::lock_guard<std::mutex> lock(mu_);
  faults_.ClearRules();
}
void Simulator::setRandomFaults(const RandomFaults& random) {
  std::lock_guard<std::mutex> lock(mu_);
  faults_.SetRandom(random);
}
void Simulator::setSilentAxis(int digit, bool silent) {
  std::lock_guard<std::mutex> lock(mu_);
  faults_.SetSilentAxis(static_cast<char>('0' + digit), silent);
}

Simulator& Simulator::addSecondDevice() {
  Config c;
  c.clock = cfg_.clock;  // one clock for both devices of a test
  c.bindAddress = "127.0.0.2";
  c.name = "TRACKER-SIM-2";
  return addSecondDevice(std::move(c));
}

Simulator& Simulator::addSecondDevice(Config config) {
  std::unique_lock<std::mutex> lock(mu_);
  if (second_) throw std::logic_error("a second device is already there");
  if (stopped_) throw std::logic_error("simulator stopped");
  config.ptyLink.reset();
  config.pty = false;
  config.udpPort = port_;
  // Both sockets must carry SO_REUSEADDR for the second bind to share the port.
  if (started_) udp_.SetReuseAddr();
  second_ = std::make_unique<Simulator>(std::move(config));
  second_->reuseAddr_ = true;
  Simulator* second = second_.get();
  if (!started_) return *second;
  lock.unlock();
  second->start();
  return *second;
}

void Simulator::addDiscoveryAnswers(std::vector<Bytes> answers, const std::string& fromAddress,
                                    bool replaceValid) {
  AnswerGroup g;
  g.answers = std::move(answers);
  if (!fromAddress.empty()) g.sender = std::make_unique<UdpSender>(fromAddress);
  g.replaceValid = replaceValid;
  std::lock_guard<std::mutex> lock(mu_);
  answerGroups_.push_back(std::move(g));
}

// ---- log ----

std::vector<LogEntry> Simulator::log() const {
  std::lock_guard<std::mutex> lock(mu_);
  return std::vector<LogEntry>(log_.Entries().begin(), log_.Entries().end());
}

void Simulator::clearLog() {
  std::lock_guard<std::mutex> lock(mu_);
  log_.Clear();
}

bool Simulator::waitForLog(const std::function<bool(const LogEntry&)>& pred,
                           std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mu_);
  return logCv_.wait_until(lock, std::chrono::steady_clock::now() + timeout, [&] {
    const auto& es = log_.Entries();
    return std::any_of(es.begin(), es.end(), pred);
  });
}

void Simulator::AddLogLocked(LogEntry e) {
  if (!log_.Add(std::move(e))) SetIoErrorLocked(log_.FileError());
  logCv_.notify_all();
}

// ---- I/O failures ----

std::string Simulator::ioError() const {
  std::lock_guard<std::mutex> lock(mu_);
  return ioError_;
}

void Simulator::SetIoErrorLocked(const std::string& what) {
  if (ioError_.empty()) ioError_ = what;
}

void Simulator::NotifyIoError() {
  std::string text;
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (ioErrorNotified_ || ioError_.empty()) return;
    ioErrorNotified_ = true;
    text = ioError_;
  }
  if (cfg_.onIoError) cfg_.onIoError(text);
}

LogEntry Simulator::EntryLocked(LogDir dir, Link link, const sockaddr_in* peer, Bytes bytes,
                                int64_t realMs, int64_t simMs) const {
  LogEntry e;
  e.realMs = realMs - baseReal_;
  e.simMs = simMs;
  e.dir = dir;
  e.link = link;
  if (peer && link == Link::Udp) {
    e.peerAddress = AddressText(peer->sin_addr);
    e.peerPort = ntohs(peer->sin_port);
  }
  e.bytes = std::move(bytes);
  return e;
}

// ---- I/O thread ----

void Simulator::IoLoop() {
  std::vector<uint8_t> ptyBuf(4096);
  int64_t ptyPausedUntil = 0;
  const bool steadyClock = cfg_.clock == nullptr;
  // Nothing would be served any more: say so instead of falling silent.
  auto failed = [this](const std::string& what) {
    {
      std::lock_guard<std::mutex> lock(mu_);
      SetIoErrorLocked("the I/O thread stopped: " + what);
    }
    NotifyIoError();
  };
  while (!stopping_) {
    int timeout = -1;
    const int64_t now = RealNow();
    const int64_t steadyNow = SteadyMs();
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (!queue_.empty()) {
        const int64_t wait = std::max<int64_t>(0, queue_.front().dueMs - now);
        // On a virtual clock the due time moves with that clock, not with poll's: look again
        // every few milliseconds.
        timeout = static_cast<int>(std::min<int64_t>(wait, steadyClock ? 60000 : 5));
      }
    }
    pollfd fds[3];
    nfds_t n = 0;
    fds[n++] = pollfd{wakeFd_, POLLIN, 0};
    const int udpIndex = udp_.IsOpen() ? static_cast<int>(n) : -1;
    if (udpIndex >= 0) fds[n++] = pollfd{udp_.Fd(), POLLIN, 0};
    int ptyIndex = -1;
    if (pty_.IsOpen()) {
      if (steadyNow >= ptyPausedUntil) {
        ptyIndex = static_cast<int>(n);
        fds[n++] = pollfd{pty_.MasterFd(), POLLIN, 0};
      } else if (timeout < 0 || timeout > 20) {
        timeout = 20;
      }
    }
    int pr;
    if (const int injected = injectedPollError_.exchange(0)) {
      pr = -1;
      errno = injected;
    } else {
      pr = ::poll(fds, n, timeout);
    }
    if (pr < 0 && errno != EINTR) {
      const int err = errno;
      failed(std::string("poll failed: ") + std::strerror(err));
      return;
    }
    if (stopping_) break;
    for (nfds_t i = 0; pr > 0 && i < n; ++i) {
      if (fds[i].revents & POLLNVAL) {
        failed("a link's descriptor is no longer open");
        return;
      }
    }
    if (pr > 0 && (fds[0].revents & POLLIN)) {
      uint64_t v;
      [[maybe_unused]] ssize_t r = ::read(wakeFd_, &v, sizeof v);
    }
    // POLLERR too: reading is what clears a pending socket error, so it can never spin the loop.
    if (pr > 0 && udpIndex >= 0 && (fds[udpIndex].revents & (POLLIN | POLLERR))) {
      for (int i = 0; i < kMaxDatagramsPerWake; ++i) {
        Datagram d;
        if (!udp_.Receive(&d)) break;
        Simulator* forwardTo = nullptr;
        {
          std::lock_guard<std::mutex> lock(mu_);
          if (HandleDatagramLocked(d)) forwardTo = second_.get();
        }
        if (forwardTo) forwardTo->InjectBroadcast(d);
      }
    }
    if (pr > 0 && ptyIndex >= 0 && fds[ptyIndex].revents) {
      const ssize_t got = pty_.Read(ptyBuf.data(), ptyBuf.size());
      if (got > 0) {
        std::lock_guard<std::mutex> lock(mu_);
        HandlePtyBytesLocked(ptyBuf.data(), static_cast<size_t>(got));
      } else if (got < 0 || (fds[ptyIndex].revents & (POLLHUP | POLLERR))) {
        // Should not happen while we hold the slave open; never spin on it.
        ptyPausedUntil = SteadyMs() + 20;
      }
    }
    {
      std::lock_guard<std::mutex> lock(mu_);
      SendDueLocked(RealNow());
    }
    NotifyIoError();
  }
}

void Simulator::InjectBroadcast(const Datagram& d) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (!started_ || stopped_) return;
    HandleDatagramLocked(d);
    Wake();
  }
}

bool Simulator::HandleDatagramLocked(const Datagram& d) {
  const int64_t real = RealNow();
  const int64_t sim = SimNowLocked(real);
  model_.AdvanceTo(sim, real);
  auto ignore = [&](const char* why) {
    LogEntry e = EntryLocked(LogDir::Received, Link::Udp, &d.source, d.bytes, real, sim);
    e.note = why;
    AddLogLocked(std::move(e));
  };
  if (d.truncated || d.bytes.size() > kMaxDatagram) {
    ignore("ignored: longer than 1500 bytes");
    return false;
  }
  if (d.bytes.empty()) {
    ignore("ignored: empty");
    return false;
  }
  const bool broadcast = broadcast_.Contains(d.destination);
  const bool discovery = broadcast && d.bytes == kDiscoveryQuery;
  // The second device is a device of its own: it hears the query whatever happens here.
  const bool forward = discovery && second_ != nullptr;
  if (!model_.WifiOn()) {
    ignore("wifi off: dropped");
    return forward;
  }
  const size_t pending = model_.PendingRawBlockBytes();
  if (pending > 0 && d.bytes.size() == pending) {
    DispatchLocked(Link::Udp, &d.source, d.local, d.bytes, true, false, real, sim);
    return false;
  }
  if (!IsCommandDatagram(d.bytes)) {
    ignore("ignored: not a frame");
    return false;
  }
  DispatchLocked(Link::Udp, &d.source, d.local, d.bytes, false, discovery, real, sim);
  return forward;
}

void Simulator::HandlePtyBytesLocked(const uint8_t* data, size_t n) {
  const int64_t real = RealNow();
  const int64_t sim = SimNowLocked(real);
  model_.AdvanceTo(sim, real);
  std::vector<PtyFramer::Item> items;
  auto logDropped = [&](PtyFramer::Item& it, const char* why) {
    LogEntry e = EntryLocked(LogDir::Received, Link::Pty, nullptr, std::move(it.bytes), real, sim);
    e.note = why;
    AddLogLocked(std::move(e));
  };
  for (size_t i = 0; i < n; ++i) {
    if (cfg_.lineEcho) pty_.Write(Bytes{data[i]});
    items.clear();
    // A block is only awaited while its header is: once the header has expired or another one
    // took its place, the bytes are frames again instead of being swallowed as a block.
    const size_t expected = framer_.RawExpected();
    if (expected > 0 && model_.PendingRawBlockBytes() != expected) {
      framer_.CancelRaw(&items);
      for (auto& it : items) logDropped(it, "ignored: difference header no longer pending");
      items.clear();
    }
    framer_.Feed(data[i], &items);
    for (auto& it : items) {
      switch (it.kind) {
        case PtyFramer::Kind::Dropped:
          logDropped(it, "ignored: not a frame");
          break;
        case PtyFramer::Kind::RawBlock:
          DispatchLocked(Link::Pty, nullptr, in_addr{}, it.bytes, true, false, real, sim);
          break;
        case PtyFramer::Kind::Frame: {
          const bool accepted =
              DispatchLocked(Link::Pty, nullptr, in_addr{}, it.bytes, false, false, real, sim);
          // Only a difference header accepted from this link makes the next bytes a raw block.
          const size_t pending = model_.PendingRawBlockBytes();
          const FrameInfo f = DescribeFrame(it.bytes, Link::Pty, false, 0);
          if (accepted && pending > 0 && f.letter == 'X' && f.xSub && *f.xSub == 0x08)
            framer_.ExpectRaw(pending);
          break;
        }
      }
    }
  }
  items.clear();
  framer_.FlushDropped(&items);
  for (auto& it : items) logDropped(it, "ignored: not a frame");
}

bool Simulator::DispatchLocked(Link link, const sockaddr_in* peer, in_addr local, const Bytes& bytes,
                               bool raw, bool discovery, int64_t realMs, int64_t simMs) {
  FrameInfo info;
  if (raw) {
    info.link = link;
    info.rawBlock = true;
  } else {
    info = DescribeFrame(bytes, link, discovery, model_.SelectedRegister());
  }
  const FaultDecision d = faults_.Decide(info);
  LogEntry rx = EntryLocked(LogDir::Received, link, peer, bytes, realMs, simMs);
  if (d.dropRequest) {
    rx.note = d.note;
    AddLogLocked(std::move(rx));
    return false;
  }
  std::vector<Bytes> replies;
  std::string modelNote;
  bool accepted = false;
  if (d.refuse) {
    replies.push_back(Bytes{'!', '3', '\r'});
  } else {
    try {
      FrameOutcome out = raw ? model_.HandleRawBlock(bytes, link, simMs, realMs)
                             : model_.HandleFrame(bytes, link, simMs, realMs);
      replies = std::move(out.replies);
      modelNote = std::move(out.note);
      accepted = !replies.empty() && replies.front().front() == '=';
    } catch (const std::exception& ex) {
      // A model fault must never take the link down: answer nothing and say why.
      modelNote = std::string("model error: ") + ex.what();
    }
  }
  rx.note = JoinNotes(d.note, modelNote);
  AddLogLocked(std::move(rx));

  bool validReplaced = false;
  if (discovery)
    for (const auto& g : answerGroups_) validReplaced = validReplaced || g.replaceValid;
  if (validReplaced) replies.clear();

  if (!d.dropReply) {
    if (d.replace) replies.assign(1, *d.replace);
    const int copies = 1 + d.extraCopies;
    for (const Bytes& r : replies) {
      std::string garbleNote;
      Bytes sent = ApplyGarble(d, r, &garbleNote);
      if (sent.empty()) continue;
      for (int c = 0; c < copies; ++c) {
        Outgoing o{};
        o.dueMs = realMs + d.delayMs + c * d.gapMs;
        o.link = link;
        if (peer) o.to = *peer;
        o.from = local;
        o.via = nullptr;
        o.bytes = sent;
        std::string note = garbleNote;
        if (d.replace) note = JoinNotes(note, "replaced");
        if (d.refuse) note = JoinNotes(note, "refused by rule");
        if (copies > 1) note = JoinNotes(note, "copy " + std::to_string(c + 1) + " of " + std::to_string(copies));
        if (d.delayMs > 0) note = JoinNotes(note, "delayed " + std::to_string(d.delayMs) + " ms");
        o.note = std::move(note);
        o.delayed = o.dueMs > realMs;
        if (!o.delayed) {
          SendLocked(o, realMs);
        } else {
          auto pos = std::upper_bound(queue_.begin(), queue_.end(), o.dueMs,
                                      [](int64_t due, const Outgoing& q) { return due < q.dueMs; });
          queue_.insert(pos, std::move(o));
          Wake();
        }
      }
    }
  }

  if (discovery && peer) {
    for (const auto& g : answerGroups_) {
      for (const Bytes& a : g.answers) {
        Outgoing o{};
        o.dueMs = realMs;
        o.link = Link::Udp;
        o.to = *peer;
        o.from = local;
        o.via = g.sender.get();
        o.bytes = a;
        o.note = "discovery answer";
        o.delayed = false;
        SendLocked(o, realMs);
      }
    }
  }
  return accepted;
}

void Simulator::SendLocked(const Outgoing& o, int64_t realMs) {
  const int64_t sim = SimNowLocked(realMs);
  if (o.link == Link::Pty) {
    const size_t n = pty_.Write(o.bytes);
    if (n == 0) return;
    LogEntry e = EntryLocked(LogDir::Sent, Link::Pty, nullptr, Bytes(o.bytes.begin(), o.bytes.begin() + static_cast<std::ptrdiff_t>(n)), realMs, sim);
    e.note = n < o.bytes.size() ? JoinNotes(o.note, "cut short: line full") : o.note;
    AddLogLocked(std::move(e));
    return;
  }
  // A delayed reply that falls due while Wi-Fi is off is dropped like any other traffic.
  if (o.delayed) {
    model_.AdvanceTo(sim, realMs);
    if (!model_.WifiOn()) return;
  }
  const bool ok = o.via ? o.via->Send(o.bytes, o.to) : udp_.Send(o.bytes, o.to, o.from);
  if (!ok) return;
  LogEntry e = EntryLocked(LogDir::Sent, Link::Udp, &o.to, o.bytes, realMs, sim);
  e.note = o.note;
  AddLogLocked(std::move(e));
}

void Simulator::SendDueLocked(int64_t realMs) {
  size_t i = 0;
  while (i < queue_.size() && queue_[i].dueMs <= realMs) ++i;
  if (i == 0) return;
  std::vector<Outgoing> due(std::make_move_iterator(queue_.begin()),
                            std::make_move_iterator(queue_.begin() + static_cast<std::ptrdiff_t>(i)));
  queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(i));
  for (const auto& o : due) SendLocked(o, realMs);
}

}  // namespace tracker_sim

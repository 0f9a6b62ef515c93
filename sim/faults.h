// Fault injection for the simulator's links: ordered rules (match, schedule, action), the silent
// axis, and seeded random faults that take exactly five draws per handled frame. Not locked: the
// simulator calls it under its model mutex, from the I/O thread or a library call.
#pragma once

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "sim/device_model.h"

namespace tracker_sim {

enum class FaultAction {
  DropRequest,  // not handled, no reply
  DropReply,    // handled, no reply sent
  Delay,        // handled; replies leave `ms` real milliseconds later
  Late,         // as Delay, default 1000 ms: after the host's conversation has given up
  Duplicate,    // replies sent 1 + copies times, `gapMs` apart
  Garble,       // replies altered by `garble`
  Refuse,       // not handled; the reply is "!3\r"
  Replace,      // handled; `bytes` are sent instead of its replies
};

enum class GarbleKind {
  LowerHex,  // A-F after the lead byte become a-f (applies when the reply holds A-F)
  Short,     // the last data character is removed (applies when the reply has data)
  Long,      // a '0' is added before the CR (always)
  Trailing,  // an LF is added after the CR (always)
};

// All given fields must match.
struct FaultMatch {
  std::optional<Link> link;
  std::optional<char> letter;     // command letter
  std::optional<uint8_t> xSub;    // 'X' sub-command
  std::optional<char> axis;       // axis digit character, '1' or '2'
  std::optional<uint16_t> reg;    // 'C' selecting it; 'n'/'N' while it is selected
  std::optional<bool> discovery;  // ":e1\r" addressed to a broadcast address
  std::optional<bool> rawBlock;   // the raw difference block
};

struct FaultRule {
  FaultMatch match;
  int skip = 0;   // let the first `skip` matches pass
  int count = 1;  // then act on the next `count` (0: for ever)
  FaultAction action = FaultAction::DropRequest;
  int64_t ms = 1000;                         // Delay, Late
  int copies = 1;                            // Duplicate
  int64_t gapMs = 0;                         // Duplicate
  GarbleKind garble = GarbleKind::LowerHex;  // Garble
  Bytes bytes;                               // Replace
};

using RuleId = uint64_t;

struct RandomFaults {
  double dropRequest = 0, dropReply = 0, duplicate = 0, garble = 0;  // probabilities 0..1
  int64_t delayMs = 0;  // real-time delay of every reply of a frame no rule acted on
};

// What the rules see of one frame.
struct FrameInfo {
  Link link = Link::Udp;
  bool rawBlock = false;
  bool discovery = false;
  char letter = 0;
  char axis = 0;
  std::optional<uint8_t> xSub;
  std::optional<uint16_t> reg;
};

// Parses a command frame (':' letter axis data CR) into what the rules match on; the selected
// register is the model's before the frame is handled.
FrameInfo DescribeFrame(const Bytes& frame, Link link, bool discovery, int selectedRegister);

struct FaultDecision {
  bool dropRequest = false;
  bool refuse = false;
  bool dropReply = false;
  int64_t delayMs = 0;
  int extraCopies = 0;
  int64_t gapMs = 0;
  std::optional<GarbleKind> garble;  // a rule's fixed kind
  std::optional<double> randomGarble;  // u5: kind chosen per reply among the applicable ones
  std::optional<Bytes> replace;
  std::string note;  // what acted, for the log
};

std::vector<GarbleKind> ApplicableGarbleKinds(const Bytes& reply);
Bytes GarbleReply(const Bytes& reply, GarbleKind kind);
const char* GarbleKindName(GarbleKind kind);
// The reply as sent after the decision's garbling, with a note of the kind used ("" when none).
Bytes ApplyGarble(const FaultDecision& d, const Bytes& reply, std::string* note);

class FaultEngine {
 public:
  explicit FaultEngine(uint64_t seed = 1) : gen_(seed) {}

  RuleId AddRule(const FaultRule& rule);
  void RemoveRule(RuleId id);
  void ClearRules();
  void SetRandom(const RandomFaults& r) { random_ = r; }
  const RandomFaults& Random() const { return random_; }
  void Seed(uint64_t seed) { gen_.seed(seed); }
  void SetSilentAxis(char digit, bool silent);

  // Decides the faults of one handled frame. Takes exactly five draws, whatever happens.
  FaultDecision Decide(const FrameInfo& info);

 private:
  struct Entry {
    RuleId id;
    FaultRule rule;
    int64_t matches = 0;
  };
  static bool Matches(const FaultMatch& m, const FrameInfo& f);

  std::vector<Entry> rules_;
  RuleId nextId_ = 1;
  RandomFaults random_;
  std::mt19937_64 gen_;
  std::string silentAxes_;
};

}  // namespace tracker_sim

#include "sim/faults.h"

#include <algorithm>
#include <cmath>

namespace tracker_sim {
namespace {

bool IsUpperHex(uint8_t c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }
int HexVal(uint8_t c) { return c <= '9' ? c - '0' : c - 'A' + 10; }

const char* ActionName(FaultAction a) {
  switch (a) {
    case FaultAction::DropRequest: return "drop request";
    case FaultAction::DropReply: return "drop reply";
    case FaultAction::Delay: return "delay";
    case FaultAction::Late: return "late";
    case FaultAction::Duplicate: return "duplicate";
    case FaultAction::Garble: return "garble";
    case FaultAction::Refuse: return "refuse";
    case FaultAction::Replace: return "replace";
  }
  return "?";
}

// The data part of a reply: between the lead byte and the CR (or the end when there is no CR).
size_t DataEnd(const Bytes& r) {
  auto cr = std::find(r.begin() + (r.empty() ? 0 : 1), r.end(), uint8_t('\r'));
  return static_cast<size_t>(cr - r.begin());
}

}  // namespace

FrameInfo DescribeFrame(const Bytes& frame, Link link, bool discovery, int selectedRegister) {
  FrameInfo f;
  f.link = link;
  f.discovery = discovery;
  if (frame.size() >= 2) f.letter = static_cast<char>(frame[1]);
  if (frame.size() >= 3) f.axis = static_cast<char>(frame[2]);
  // Data: between the axis digit and the CR.
  const size_t dataBegin = 3;
  const size_t dataEnd = frame.empty() ? 0 : frame.size() - 1;
  auto hexAt = [&](size_t i) { return i < dataEnd && IsUpperHex(frame[i]); };
  if (f.letter == 'X' && hexAt(3) && hexAt(4)) {
    f.xSub = static_cast<uint8_t>(HexVal(frame[3]) * 16 + HexVal(frame[4]));
  } else if (f.letter == 'C' && dataEnd >= dataBegin && dataEnd - dataBegin == 4 && hexAt(3) &&
             hexAt(4) && hexAt(5) && hexAt(6)) {
    const int lo = HexVal(frame[3]) * 16 + HexVal(frame[4]);
    const int hi = HexVal(frame[5]) * 16 + HexVal(frame[6]);
    f.reg = static_cast<uint16_t>(hi * 256 + lo);
  } else if (f.letter == 'n' || f.letter == 'N') {
    f.reg = static_cast<uint16_t>(selectedRegister);
  }
  return f;
}

std::vector<GarbleKind> ApplicableGarbleKinds(const Bytes& reply) {
  std::vector<GarbleKind> kinds;
  const size_t end = DataEnd(reply);
  bool hasAF = false;
  for (size_t i = 1; i < reply.size(); ++i)
    if (reply[i] >= 'A' && reply[i] <= 'F') hasAF = true;
  if (hasAF) kinds.push_back(GarbleKind::LowerHex);
  if (end > 1) kinds.push_back(GarbleKind::Short);
  kinds.push_back(GarbleKind::Long);
  kinds.push_back(GarbleKind::Trailing);
  return kinds;
}

Bytes GarbleReply(const Bytes& reply, GarbleKind kind) {
  Bytes out = reply;
  const size_t end = DataEnd(reply);
  switch (kind) {
    case GarbleKind::LowerHex:
      for (size_t i = 1; i < out.size(); ++i)
        if (out[i] >= 'A' && out[i] <= 'F') out[i] = static_cast<uint8_t>(out[i] - 'A' + 'a');
      break;
    case GarbleKind::Short:
      if (end > 1) out.erase(out.begin() + static_cast<std::ptrdiff_t>(end - 1));
      break;
    case GarbleKind::Long:
      out.insert(out.begin() + static_cast<std::ptrdiff_t>(end), uint8_t('0'));
      break;
    case GarbleKind::Trailing:
      out.push_back('\n');
      break;
  }
  return out;
}

const char* GarbleKindName(GarbleKind kind) {
  switch (kind) {
    case GarbleKind::LowerHex: return "lower-hex";
    case GarbleKind::Short: return "short";
    case GarbleKind::Long: return "long";
    case GarbleKind::Trailing: return "trailing";
  }
  return "?";
}

Bytes ApplyGarble(const FaultDecision& d, const Bytes& reply, std::string* note) {
  std::optional<GarbleKind> kind = d.garble;
  if (!kind && d.randomGarble) {
    const auto kinds = ApplicableGarbleKinds(reply);
    size_t i = static_cast<size_t>(std::floor(*d.randomGarble * static_cast<double>(kinds.size())));
    kind = kinds[std::min(i, kinds.size() - 1)];
  }
  if (!kind) return reply;
  if (note) *note = std::string("garbled ") + GarbleKindName(*kind);
  return GarbleReply(reply, *kind);
}

RuleId FaultEngine::AddRule(const FaultRule& rule) {
  const RuleId id = nextId_++;
  rules_.push_back(Entry{id, rule, 0});
  return id;
}

void FaultEngine::RemoveRule(RuleId id) {
  rules_.erase(std::remove_if(rules_.begin(), rules_.end(), [&](const Entry& e) { return e.id == id; }),
               rules_.end());
}

void FaultEngine::ClearRules() { rules_.clear(); }

void FaultEngine::SetSilentAxis(char digit, bool silent) {
  auto pos = silentAxes_.find(digit);
  if (silent && pos == std::string::npos) silentAxes_ += digit;
  if (!silent && pos != std::string::npos) silentAxes_.erase(pos, 1);
}

bool FaultEngine::Matches(const FaultMatch& m, const FrameInfo& f) {
  if (m.link && *m.link != f.link) return false;
  if (m.rawBlock && *m.rawBlock != f.rawBlock) return false;
  if (m.discovery && *m.discovery != f.discovery) return false;
  if (m.letter && (f.rawBlock || *m.letter != f.letter)) return false;
  if (m.xSub && (f.rawBlock || !f.xSub || *m.xSub != *f.xSub)) return false;
  if (m.axis && (f.rawBlock || *m.axis != f.axis)) return false;
  if (m.reg && (f.rawBlock || !f.reg || *m.reg != *f.reg)) return false;
  return true;
}

FaultDecision FaultEngine::Decide(const FrameInfo& info) {
  // Exactly five draws per frame, taken first, so a frame's faults never shift another's.
  double u[5];
  for (double& x : u) x = std::generate_canonical<double, 53>(gen_);

  FaultDecision d;
  if (!info.rawBlock && info.axis != 0 && silentAxes_.find(info.axis) != std::string::npos) {
    d.dropRequest = true;
    d.note = "silent axis";
    return d;
  }

  // Every matching rule counts the frame; the first one that is due acts.
  const Entry* acting = nullptr;
  for (Entry& e : rules_) {
    if (!Matches(e.rule.match, info)) continue;
    ++e.matches;
    const bool due = e.matches > e.rule.skip &&
                     (e.rule.count <= 0 || e.matches <= static_cast<int64_t>(e.rule.skip) + e.rule.count);
    if (due && !acting) acting = &e;
  }
  if (acting) {
    const FaultRule& r = acting->rule;
    d.note = "rule " + std::to_string(acting->id) + ": " + ActionName(r.action);
    switch (r.action) {
      case FaultAction::DropRequest: d.dropRequest = true; break;
      case FaultAction::DropReply: d.dropReply = true; break;
      case FaultAction::Delay:
      case FaultAction::Late: d.delayMs = std::max<int64_t>(0, r.ms); break;
      case FaultAction::Duplicate:
        d.extraCopies = std::max(0, r.copies);
        d.gapMs = std::max<int64_t>(0, r.gapMs);
        break;
      case FaultAction::Garble: d.garble = r.garble; break;
      case FaultAction::Refuse: d.refuse = true; break;
      case FaultAction::Replace: d.replace = r.bytes; break;
    }
    return d;
  }

  // Random faults: drop request first and alone, then drop reply, then duplicate and garble.
  d.delayMs = std::max<int64_t>(0, random_.delayMs);
  if (u[0] < random_.dropRequest) {
    d.dropRequest = true;
    d.note = "random: drop request";
    return d;
  }
  if (u[1] < random_.dropReply) {
    d.dropReply = true;
    d.note = "random: drop reply";
    return d;
  }
  if (u[2] < random_.duplicate) {
    d.extraCopies = 1;
    d.note = "random: duplicate";
  }
  if (u[3] < random_.garble) {
    d.randomGarble = u[4];
    d.note += d.note.empty() ? "random: garble" : ", garble";
  }
  return d;
}

}  // namespace tracker_sim

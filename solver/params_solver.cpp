// Exposure-plan solver: relation binding, propagation, the all-or-nothing SetValue and the
// compute rule of each parameter.
#include "solver/params_solver.h"

namespace HV {

namespace {

using Param = CParamsSolver::Param;

// Frame count and frame period never come out below 1. A NaN stays a NaN.
double ClampAtLeastOne(double x) { return 1 >= x ? 1 : x; }

// a / b for a derived parameter. A zero dividend gives `zeroResult` without looking at b. A zero
// divisor writes 1.0 into the parameter that supplied it (when there is one) and the dividend
// into `self`, then throws: the writes only ever land in SetValue's working copy, which is then
// discarded. Comparisons with 0 are exact; a NaN is not 0.
double GuardedQuotient(Param& self, double a, double b, Param* supplier, double zeroResult,
                       bool clamped) {
  if (a == 0) return zeroResult;
  if (b != 0) return clamped ? ClampAtLeastOne(a / b) : a / b;
  if (supplier != nullptr) supplier->value = 1.0;
  self.value = clamped ? ClampAtLeastOne(a) : a;
  throw std::runtime_error("div by zero");
}

}  // namespace

CParamsSolver::CParamsSolver() {
  Bind(g_tTC, {&T_Total, &N_Cycles, &T_Cycle});
  Bind(g_t4, {&T_Cycle, &T_Exposure, &T_Settle, &T_Move});
  Bind(g_aTC, {&A_Total, &N_Cycles, &A_Cycle});
  Bind(g_avCycle, {&A_Cycle, &T_Move, &V_Cycle});
  Bind(g_vidFps, {&N_Cycles, &T_Video, &Fps});
  Bind(g_avTotal, {&A_Total, &T_Total, &V_Total});
  Bind(g_avcEff, {&A_Cycle, &T_Cycle, &V_Total});
  Bind(g_swings, {&A_Total, &A_Range, &N_Swings});
}

void CParamsSolver::Bind(Relation& relation, std::initializer_list<Param*> params) {
  for (Param* p : params) {
    p->relations.push_back(&relation);
    relation.members.push_back(p);
  }
}

std::array<Param*, CParamsSolver::kParamCount> CParamsSolver::Params() {
  return {&T_Total, &N_Cycles, &T_Video, &A_Total,    &A_Cycle,  &V_Total, &V_Cycle,
          &A_Range, &N_Swings, &T_Cycle, &T_Exposure, &T_Settle, &T_Move,  &Fps};
}

std::array<const Param*, CParamsSolver::kParamCount> CParamsSolver::Params() const {
  return {&T_Total, &N_Cycles, &T_Video, &A_Total,    &A_Cycle,  &V_Total, &V_Cycle,
          &A_Range, &N_Swings, &T_Cycle, &T_Exposure, &T_Settle, &T_Move,  &Fps};
}

void CParamsSolver::CopyValuesFrom(const CParamsSolver& other) {
  const auto from = other.Params();
  const auto to = Params();
  for (std::size_t i = 0; i < kParamCount; ++i) {
    to[i]->value = from[i]->value;
    to[i]->known = from[i]->known;
    to[i]->fixed = from[i]->fixed;
  }
}

CParamsSolver::Param* CParamsSolver::GetParam(const std::string& name) {
  for (Param* p : Params()) {
    if (p->name == name) return p;
  }
  return nullptr;
}

void CParamsSolver::Param::Propagate() {
  known = true;
  for (Relation* relation : relations) {
    // A relation derives something only when exactly one of its members is still unknown.
    Param* unknown = nullptr;
    bool severalUnknown = false;
    for (Param* member : relation->members) {
      if (member->known) continue;
      if (unknown != nullptr) {
        severalUnknown = true;
        break;
      }
      unknown = member;
    }
    if (severalUnknown || unknown == nullptr) continue;
    // Depth first: the derived member spreads its consequences before this parameter's next
    // relation is looked at, so the first relation to reach a parameter decides its value.
    if (unknown->Compute(relation)) unknown->Propagate();
  }
}

bool CParamsSolver::Param::SetValue(double v) {
  // Work on a private copy so that a failure half-way through the propagation leaves the owner
  // exactly as it was. Only std::runtime_error (the "div by zero") is caught; anything else
  // passes on, with the owner untouched as well.
  CParamsSolver work;
  work.CopyValuesFrom(*owner);
  try {
    // Every parameter is built by its solver under one of the fourteen names, so this finds it.
    Param* q = work.GetParam(name);
    q->value = v;
    q->fixed = true;
    q->Propagate();
    owner->CopyValuesFrom(work);
  } catch (const std::runtime_error&) {
    return false;
  }
  return true;
}

// ---- Compute rules: one per parameter class, one branch per relation it belongs to ----

bool CParamsSolver::CT_Total::Compute(Relation* r) {
  CParamsSolver& s = *owner;
  if (r == &s.g_tTC) {
    value = s.N_Cycles.value * s.T_Cycle.value;
  } else if (r == &s.g_avTotal) {
    value = GuardedQuotient(*this, s.A_Total.value, s.V_Total.value, &s.V_Total, 0, false);
  }
  return true;
}

bool CParamsSolver::CN_Cycles::Compute(Relation* r) {
  CParamsSolver& s = *owner;
  if (r == &s.g_tTC) {
    value = GuardedQuotient(*this, s.T_Total.value, s.T_Cycle.value, &s.T_Cycle, 1, true);
  } else if (r == &s.g_aTC) {
    const double total = s.A_Total.value;
    const double cycle = s.A_Cycle.value;
    if (total == 0) {
      // No angle at all: one frame, unless the angle per frame is 0 too, which says nothing
      // about the frame count.
      if (cycle == 0) return false;
      value = 1;
    } else if (cycle != 0) {
      value = ClampAtLeastOne(total / cycle + 1);
    } else {
      s.A_Cycle.value = 1.0;
      value = ClampAtLeastOne(total + 1);
      throw std::runtime_error("div by zero");
    }
  } else if (r == &s.g_vidFps) {
    value = ClampAtLeastOne(s.T_Video.value * s.Fps.value);
  }
  return true;
}

bool CParamsSolver::CT_Video::Compute(Relation* r) {
  CParamsSolver& s = *owner;
  if (r == &s.g_vidFps) {
    value = GuardedQuotient(*this, s.N_Cycles.value, s.Fps.value, &s.Fps, 0, false);
  }
  return true;
}

bool CParamsSolver::CA_Total::Compute(Relation* r) {
  CParamsSolver& s = *owner;
  if (r == &s.g_aTC) {
    value = (s.N_Cycles.value - 1) * s.A_Cycle.value;
  } else if (r == &s.g_avTotal) {
    value = s.T_Total.value * s.V_Total.value;
  } else if (r == &s.g_swings) {
    value = s.A_Range.value * s.N_Swings.value;
  }
  return true;
}

bool CParamsSolver::CA_Cycle::Compute(Relation* r) {
  CParamsSolver& s = *owner;
  if (r == &s.g_aTC) {
    // The divisor N_Cycles - 1 is no parameter: nothing receives the 1.0.
    value = GuardedQuotient(*this, s.A_Total.value, s.N_Cycles.value - 1, nullptr, 0, false);
  } else if (r == &s.g_avCycle) {
    value = s.T_Move.value * s.V_Cycle.value;
  } else if (r == &s.g_avcEff) {
    value = s.T_Cycle.value * s.V_Total.value;
  }
  return true;
}

bool CParamsSolver::CV_Total::Compute(Relation* r) {
  CParamsSolver& s = *owner;
  if (r == &s.g_avTotal) {
    value = GuardedQuotient(*this, s.A_Total.value, s.T_Total.value, &s.T_Total, 0, false);
  } else if (r == &s.g_avcEff) {
    value = GuardedQuotient(*this, s.A_Cycle.value, s.T_Cycle.value, &s.T_Cycle, 0, false);
  }
  return true;
}

bool CParamsSolver::CV_Cycle::Compute(Relation* r) {
  CParamsSolver& s = *owner;
  if (r == &s.g_avCycle) {
    value = GuardedQuotient(*this, s.A_Cycle.value, s.T_Move.value, &s.T_Move, 0, false);
  }
  return true;
}

bool CParamsSolver::CA_Range::Compute(Relation* r) {
  CParamsSolver& s = *owner;
  if (r == &s.g_swings) {
    value = GuardedQuotient(*this, s.A_Total.value, s.N_Swings.value, &s.N_Swings, 0, false);
  }
  return true;
}

bool CParamsSolver::CN_Swings::Compute(Relation* r) {
  CParamsSolver& s = *owner;
  if (r == &s.g_swings) {
    value = GuardedQuotient(*this, s.A_Total.value, s.A_Range.value, &s.A_Range, 0, false);
  }
  return true;
}

bool CParamsSolver::CT_Cycle::Compute(Relation* r) {
  CParamsSolver& s = *owner;
  if (r == &s.g_tTC) {
    value = GuardedQuotient(*this, s.T_Total.value, s.N_Cycles.value, &s.N_Cycles, 1, true);
  } else if (r == &s.g_t4) {
    value = ClampAtLeastOne(s.T_Exposure.value + s.T_Settle.value + s.T_Move.value);
  } else if (r == &s.g_avcEff) {
    value = GuardedQuotient(*this, s.A_Cycle.value, s.V_Total.value, &s.V_Total, 1, true);
  }
  return true;
}

bool CParamsSolver::CT_Exposure::Compute(Relation* r) {
  CParamsSolver& s = *owner;
  if (r == &s.g_t4) value = s.T_Cycle.value - s.T_Settle.value - s.T_Move.value;
  return true;
}

bool CParamsSolver::CT_Settle::Compute(Relation* r) {
  CParamsSolver& s = *owner;
  if (r == &s.g_t4) value = s.T_Cycle.value - s.T_Exposure.value - s.T_Move.value;
  return true;
}

bool CParamsSolver::CT_Move::Compute(Relation* r) {
  CParamsSolver& s = *owner;
  if (r == &s.g_t4) {
    value = s.T_Cycle.value - s.T_Exposure.value - s.T_Settle.value;
  } else if (r == &s.g_avCycle) {
    value = GuardedQuotient(*this, s.A_Cycle.value, s.V_Cycle.value, &s.V_Cycle, 0, false);
  }
  return true;
}

bool CParamsSolver::CFps::Compute(Relation* r) {
  CParamsSolver& s = *owner;
  if (r == &s.g_vidFps) {
    value = GuardedQuotient(*this, s.N_Cycles.value, s.T_Video.value, &s.T_Video, 0, false);
  }
  return true;
}

}  // namespace HV

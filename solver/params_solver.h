// Exposure-plan solver: fourteen named plan parameters (times, counts, angles, speeds) tied by
// eight relations; fixing a parameter derives every value that then follows, by local propagation.
// A solver is a short-lived value object used by one thread at a time (the UI thread); no locks.
#pragma once

#include <array>
#include <cstddef>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <utility>

namespace HV {

class CParamsSolver {
 public:
  class Param;

  // An ordered list of non-owned pointers with a small fixed capacity. A relation has at most
  // four members and a parameter belongs to at most three relations, so the working solver that
  // every SetValue builds needs no heap allocation.
  template <class T, std::size_t N>
  class PtrList {
   public:
    void push_back(T* item) {
      if (size_ == N) throw std::length_error("CParamsSolver::PtrList: capacity exceeded");
      items_[size_++] = item;
    }
    std::size_t size() const { return size_; }
    T* operator[](std::size_t i) const { return items_[i]; }
    T* const* begin() const { return items_.data(); }
    T* const* end() const { return items_.data() + size_; }

   private:
    std::array<T*, N> items_{};
    std::size_t size_ = 0;
  };

  // One relation: the parameters it links, in bind order. Nothing reads its name.
  class Relation {
   public:
    explicit Relation(std::string relationName) : name(std::move(relationName)) {}
    Relation(const Relation&) = delete;
    Relation& operator=(const Relation&) = delete;

    const std::string name;
    PtrList<Param, 4> members;
  };

  // A plan parameter. `value` is meaningful only while `known` is set (it is 0 before).
  // `known` and `fixed` are set once and never cleared.
  class Param {
   public:
    Param(const Param&) = delete;
    Param& operator=(const Param&) = delete;

    // Derives `value` from the other members of `relation` (which must all be known). Leaves
    // `known` alone. Returns false only when nothing could be derived; throws
    // std::runtime_error("div by zero") on a zero divisor. A null relation, or one this
    // parameter does not belong to, changes nothing and returns true.
    virtual bool Compute(Relation* relation) = 0;

    // Marks the parameter known and derives, depth first, every member that becomes the only
    // unknown one of a relation.
    void Propagate();

    // Fixes the parameter at `v` and propagates, all or nothing: on a division by zero the
    // owner is left exactly as it was and the result is false.
    bool SetValue(double v);

    double value = 0.0;
    PtrList<Relation, 3> relations;
    CParamsSolver* const owner;
    const std::string name;
    bool known = false;
    bool fixed = false;

   protected:
    Param(CParamsSolver* ownerSolver, const char* paramName) : owner(ownerSolver), name(paramName) {}
    ~Param() = default;
  };

  // The fourteen parameter classes differ only in name and compute rule; only the solver
  // constructs them.
#define HV_PLAN_PARAM_CLASS(Class, Name)                                    \
  class Class final : public Param {                                        \
   public:                                                                  \
    bool Compute(Relation* relation) override;                              \
                                                                            \
   private:                                                                 \
    friend class CParamsSolver;                                             \
    explicit Class(CParamsSolver* ownerSolver) : Param(ownerSolver, Name) {} \
  }

  HV_PLAN_PARAM_CLASS(CT_Total, "T_Total");
  HV_PLAN_PARAM_CLASS(CN_Cycles, "N_Cycles");
  HV_PLAN_PARAM_CLASS(CT_Video, "T_Video");
  HV_PLAN_PARAM_CLASS(CA_Total, "A_Total");
  HV_PLAN_PARAM_CLASS(CA_Cycle, "A_Cycle");
  HV_PLAN_PARAM_CLASS(CV_Total, "V_Total");
  HV_PLAN_PARAM_CLASS(CV_Cycle, "V_Cycle");
  HV_PLAN_PARAM_CLASS(CA_Range, "A_Range");
  HV_PLAN_PARAM_CLASS(CN_Swings, "N_Swings");
  HV_PLAN_PARAM_CLASS(CT_Cycle, "T_Cycle");
  HV_PLAN_PARAM_CLASS(CT_Exposure, "T_Exposure");
  HV_PLAN_PARAM_CLASS(CT_Settle, "T_Settle");
  HV_PLAN_PARAM_CLASS(CT_Move, "T_Move");
  HV_PLAN_PARAM_CLASS(CFps, "Fps");
#undef HV_PLAN_PARAM_CLASS

  static constexpr std::size_t kParamCount = 14;

  CParamsSolver();
  // Parameters and relations point at each other and at their solver: never copied or moved.
  CParamsSolver(const CParamsSolver&) = delete;
  CParamsSolver& operator=(const CParamsSolver&) = delete;

  // Copies value, known and fixed of the fourteen parameters, by position, from `other`.
  void CopyValuesFrom(const CParamsSolver& other);

  // The parameter whose name equals `name` exactly (case-sensitive), or null.
  Param* GetParam(const std::string& name);

  // Relations, in this order; they must be declared before the parameters.
  Relation g_tTC{"g_tTC"};          // T_Total = N_Cycles * T_Cycle
  Relation g_t4{"g_t4"};            // T_Cycle = T_Exposure + T_Settle + T_Move
  Relation g_aTC{"g_aTC"};          // A_Total = (N_Cycles - 1) * A_Cycle
  Relation g_avCycle{"g_avCycle"};  // A_Cycle = T_Move * V_Cycle
  Relation g_vidFps{"g_vidFps"};    // N_Cycles = T_Video * Fps
  Relation g_avTotal{"g_avTotal"};  // A_Total = T_Total * V_Total
  Relation g_avcEff{"g_avcEff"};    // A_Cycle = T_Cycle * V_Total
  Relation g_swings{"g_swings"};    // A_Total = A_Range * N_Swings

  // Parameters, in this order (GetParam and CopyValuesFrom follow it).
  CT_Total T_Total{this};          // total shooting time, s
  CN_Cycles N_Cycles{this};        // number of frames
  CT_Video T_Video{this};          // video length, s
  CA_Total A_Total{this};          // total angle, degrees
  CA_Cycle A_Cycle{this};          // angle per frame, degrees
  CV_Total V_Total{this};          // average speed over the plan, degrees/s
  CV_Cycle V_Cycle{this};          // speed while moving between frames, degrees/s
  CA_Range A_Range{this};          // swing range, degrees
  CN_Swings N_Swings{this};        // number of swings
  CT_Cycle T_Cycle{this};          // frame period, s
  CT_Exposure T_Exposure{this};    // exposure per frame, s
  CT_Settle T_Settle{this};        // settling time per frame, s
  CT_Move T_Move{this};            // moving time per frame, s
  CFps Fps{this};                  // video frame rate, frames/s

 private:
  void Bind(Relation& relation, std::initializer_list<Param*> params);
  std::array<Param*, kParamCount> Params();
  std::array<const Param*, kParamCount> Params() const;
};

}  // namespace HV

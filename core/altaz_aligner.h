// The star-alignment model of an alt-azimuth mount: sky positions are (hour angle,
// declination), apparent; axis positions are (azimuth from north towards east, altitude).
// Supplies the latitude-dependent default matrices, the choice of azimuth turn near a
// reference, star grading and the mount-tilt results. Threading as CAligner.
#pragma once

#include "core/star_alignment.h"

namespace HV {

class CAlignerAz final : public CAligner {
 public:
  // Bound to the mount's pitch limit (which outlives the aligner); starts with the default
  // matrices for the current latitude and follows location changes while not aligned.
  explicit CAlignerAz(const PITCH_LIMIT& pitchLimit);
  ~CAlignerAz() override;

  // The azimuth lies within half a turn of reference[0] (and within two turns of north).
  void SkyToAxisNear(double sky[2], const double* reference, double axis[2],
                     bool applyErrorTerms) override;
  // As SkyToAxisNear; extra is not read.
  void SkyToAxisNearEx(double sky[2], const double* reference, int32_t extra, double axis[2],
                       bool applyErrorTerms) override;
  std::unique_ptr<CAlignerAuxiliary> CreateAuxiliary() override;
  double AdjustAxisValue(int32_t which, double value) override;

  int GradeSecondStar(AnglePair p1, AnglePair p2, int plannedStars) override;
  int GradeThirdStar(AnglePair p1, AnglePair p2, AnglePair p3) override;

  // Wrap every star value into [-pi, pi), align on a copy of the names (the caller's list is
  // not resized), and for two and three stars store the tilt results afterwards, whatever the
  // result.
  int AlignOneStar(ALIGN_STAR s, std::vector<std::string>& names) override;
  int AlignTwoStars(ALIGN_STAR s1, ALIGN_STAR s2, std::vector<std::string>& names) override;
  int AlignThreeStars(ALIGN_STAR s1, ALIGN_STAR s2, ALIGN_STAR s3,
                      std::vector<std::string>& names) override;

  // Zenith distance of the true zenith in the mount's frame.
  double GetTilt() override;
  // (azimuth, zenith distance) of the mount's vertical axis.
  AnglePair GetTiltDirection() override;
  AnglePair GetAuxiliaryPair() override { return {0.0, 0.0}; }
  void NotifyAuxiliary() override {}

  void MakeDefaultModel(ALIGN_MODEL* model) override;
  // The base grade, and only below 60 degrees of altitude.
  int PitchLimitGrade(const double p[2]) override;

 private:
  void StoreTilt();
};

}  // namespace HV

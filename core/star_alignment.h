// The pointing model of a mount: converts sky positions into the angles of the mount's two axes
// and back through a 3x3 matrix and three mechanical error terms (index I, cone C,
// non-perpendicularity N), and solves that model from one, two or three centred stars.
// Abstract: the mount-type parts come from a derived class (CAlignerAz). Any thread may convert
// while another aligns or the observer's location changes: the model is guarded by a lock
// and a conversion works on a consistent copy. Changed fires on the aligning thread.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/astro_math.h"
#include "core/event.h"
#include "core/matrix.h"
#include "core/nullable.h"

namespace HV {

// Result code of a failed alignment.
inline constexpr int kAlignFailed = 200;

// Allowed altitude range of a mount, radians (the mount owns it; the aligner keeps a reference).
struct PITCH_LIMIT {
  double min = 0.0;
  double max = 0.0;
};

// One alignment star: its sky position (a, b) and the axis angles (A, B) read with it centred.
struct ALIGN_STAR {
  double skyA = 0.0;
  double skyB = 0.0;
  double axisA = 0.0;
  double axisB = 0.0;
};

struct ALIGN_MODEL {
  Mat3 skyToAxis{};  // axis unit vector = skyToAxis x sky unit vector
  Mat3 axisToSky{};  // its inverse
  double I = 0.0;    // index term: altitude zero offset
  double C = 0.0;    // cone term: collimation error of the optical axis
  double N = 0.0;    // non-perpendicularity of the two axes
  double tiltDirection[2] = {0.0, 0.0};  // azimuth and zenith distance of the vertical axis
  double tilt = 0.0;                     // zenith distance of the true zenith, mount frame
  Nullable<int> starCount;               // 1, 2 or 3 when aligned; empty when not aligned
  Nullable<int64_t> alignmentTime;       // GetTimeMs at the last successful alignment
  std::vector<ALIGN_STAR> stars;         // the stars of the last successful alignment
  std::vector<std::string> starNames;    // one per star
};

// The object handed out by CAligner::CreateAuxiliary (owned by the caller).
class CAlignerAuxiliary {
 public:
  virtual ~CAlignerAuxiliary() = default;
};

class CAligner {
 public:
  // Fired after every successful alignment, on the aligning thread (never under the model lock).
  CEventSource<> Changed;

  virtual ~CAligner();
  CAligner(const CAligner&) = delete;
  CAligner& operator=(const CAligner&) = delete;

  // Sky (a, b) -> axis (A, B). sky[0] is wrapped into [-pi, pi) in place. With applyErrorTerms
  // the forward error model (A - N tan b - C / cos b, b - I) is applied; exactly on an axis pole,
  // where the azimuth is undefined, only the index term.
  virtual void SkyToAxis(double sky[2], double axis[2], bool applyErrorTerms);
  // As SkyToAxis, with the azimuth chosen nearest reference[0].
  virtual void SkyToAxisNear(double sky[2], const double* reference, double axis[2],
                             bool applyErrorTerms) = 0;
  virtual void SkyToAxisNearEx(double sky[2], const double* reference, int32_t extra,
                               double axis[2], bool applyErrorTerms) = 0;
  virtual std::unique_ptr<CAlignerAuxiliary> CreateAuxiliary() = 0;
  // Axis (A, B) -> sky (a, b); the input is not changed. With applyErrorTerms, within 6
  // arcminutes of either axis pole only the index term is applied (so near the poles the two
  // directions are not exact inverses when C or N is set).
  virtual void AxisToSky(const double axis[2], double sky[2], bool applyErrorTerms);
  virtual double AdjustAxisValue(int32_t which, double value) = 0;

  // Grades 0..5 of proposed alignment stars (sky positions).
  virtual int GradeFirstStar(AnglePair p1);
  virtual int GradeSecondStar(AnglePair p1, AnglePair p2, int plannedStars);
  virtual int GradeThirdStar(AnglePair p1, AnglePair p2, AnglePair p3);

  // Solve the model from centred stars. 0 on success (Changed fired), kAlignFailed otherwise:
  // the model is then left exactly in the reset state the operation starts from (I = 0, C as
  // before for one and two stars and 0 for three, N as before; not aligned) and Changed is not
  // fired. On success the caller's name list is resized to the star count and copied.
  virtual int AlignOneStar(ALIGN_STAR s, std::vector<std::string>& names);
  virtual int AlignTwoStars(ALIGN_STAR s1, ALIGN_STAR s2, std::vector<std::string>& names);
  virtual int AlignThreeStars(ALIGN_STAR s1, ALIGN_STAR s2, ALIGN_STAR s3,
                              std::vector<std::string>& names);

  virtual double GetTilt() = 0;
  virtual AnglePair GetTiltDirection() = 0;
  virtual AnglePair GetAuxiliaryPair() = 0;
  virtual void NotifyAuxiliary() = 0;

  // Puts *model into the not-aligned state: default matrices, the given terms, zero tilt,
  // empty count, time and lists. Returns 0; fires nothing.
  virtual int ResetAlignment(ALIGN_MODEL* model, double I, double C, double N);
  // Fills both matrices of *model with the mount type's defaults.
  virtual void MakeDefaultModel(ALIGN_MODEL* model) = 0;
  // 5 when the star's altitude at the site lies in 15..85 degrees and within the pitch limit,
  // otherwise 0.
  virtual int PitchLimitGrade(const double p[2]);

  // Axis speeds of a sky position whose first coordinate grows at k (matrix only).
  AnglePair GetAxisRates(const double sky[2], double k) const;
  // The index term at which the two stars' axis separation equals their sky separation, with
  // the current C, N and I. true means failure (out untouched).
  bool SolveIndexError(ALIGN_STAR s1, ALIGN_STAR s2, double* out) const;
  // The cone term that makes the two stars' azimuth difference match the sky, with the
  // current I and N. true means failure (out untouched).
  bool SolveConeError(ALIGN_STAR s1, ALIGN_STAR s2, double* out) const;

  // The aligner's own model: a consistent copy, whether it is aligned, and a reset of it
  // (no event).
  ALIGN_MODEL GetModel() const;
  bool IsAligned() const;
  void Reset(double I, double C, double N);

 protected:
  explicit CAligner(const PITCH_LIMIT& pitchLimit);

  // The matrices and terms a conversion needs, copied under the lock.
  struct Terms {
    Mat3 skyToAxis;
    Mat3 axisToSky;
    double I, C, N;
  };
  Terms GetTerms() const;
  static Terms TermsOf(const ALIGN_MODEL& m) {
    return {m.skyToAxis, m.axisToSky, m.I, m.C, m.N};
  }
  static void SkyToAxisWith(const Terms& t, double sky[2], double axis[2], bool applyErrorTerms);
  static void AxisToSkyWith(const Terms& t, const double axis[2], double sky[2],
                            bool applyErrorTerms);
  static bool SolveIndexWith(const Terms& t, const ALIGN_STAR& s1, const ALIGN_STAR& s2,
                             double* out);
  static bool SolveConeWith(const Terms& t, const ALIGN_STAR& s1, const ALIGN_STAR& s2,
                            double* out);

  // Stores the tilt results into the own model.
  void SetTiltResults(AnglePair direction, double tilt);

  // Follow the observer's location (reset to the defaults on a change while not aligned). The
  // derived class starts following at the end of its constructor, once its defaults can be
  // built, and stops at the start of its destructor; both are idempotent.
  void StartFollowingLocation();
  void StopFollowingLocation();

  const PITCH_LIMIT& pitchLimit_;

 private:
  void OnLocationChanged();
  void Commit(const ALIGN_MODEL& model);
  int CommitSuccess(ALIGN_MODEL& work, int count, const std::vector<ALIGN_STAR>& stars,
                    std::vector<std::string>& names, bool* committed);
  // Frames from two stars with the terms in work; false when a frame is singular.
  static bool BuildTwoStarMatrices(ALIGN_MODEL& work, const ALIGN_STAR& s1, const ALIGN_STAR& s2);

  mutable std::mutex mutex_;  // guards model_; never held while an event fires
  ALIGN_MODEL model_;
  std::mutex followMutex_;  // guards locationListenerId_
  Nullable<int> locationListenerId_;
};

}  // namespace HV

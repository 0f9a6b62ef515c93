// The pointing-correction core: following an aligner, emptying its list on alignment changes,
// switching and dropping aligners.
#include "core/pointing_core.h"

#include <gtest/gtest.h>

#include "alignment_test_util.h"

namespace {

using namespace aligntest;

class PointingCore : public AlignFixture {
 protected:
  std::shared_ptr<HV::CAlignerAz> NewAligner() { return std::make_shared<HV::CAlignerAz>(limit_); }
  static int AlignGood(HV::CAligner& a) {
    TrueMount truth;
    std::vector<std::string> names;
    return a.AlignTwoStars(truth.Star(-1.0, 0.3), truth.Star(1.2, 0.6), names);
  }
  static int AlignBad(HV::CAligner& a) {
    TrueMount truth;
    std::vector<std::string> names;
    return a.AlignTwoStars(truth.Star(-1.0, 0.3), truth.Star(-1.0, 0.3), names);
  }
  void Fill() {
    core_.AddCorrection({"periodic error"});
    core_.AddCorrection({"flexure"});
  }
  HV::CPAECore core_;
};

TEST_F(PointingCore, SuccessfulAlignmentEmptiesTheListAndFiresOnce) {
  auto a = NewAligner();
  int fired = 0;
  core_.Changed.AddListener([&] { ++fired; });
  core_.ListenToAligner(a);
  core_.ListenToAligner(a);  // following the same aligner twice keeps one listener
  Fill();
  ASSERT_EQ(AlignGood(*a), 0);
  EXPECT_TRUE(core_.Corrections().empty());
  EXPECT_EQ(fired, 1);
}

TEST_F(PointingCore, FailedAlignmentChangesNothing) {
  auto a = NewAligner();
  int fired = 0;
  core_.Changed.AddListener([&] { ++fired; });
  core_.ListenToAligner(a);
  Fill();
  ASSERT_EQ(AlignBad(*a), HV::kAlignFailed);
  EXPECT_EQ(core_.Corrections().size(), 2u);
  EXPECT_EQ(fired, 0);
}

TEST_F(PointingCore, SwitchingAlignersUnsubscribesFromTheOldOne) {
  auto a = NewAligner(), b = NewAligner();
  int fired = 0;
  core_.Changed.AddListener([&] { ++fired; });
  core_.ListenToAligner(a);
  EXPECT_EQ(a.use_count(), 2);  // the core keeps the followed aligner alive
  core_.ListenToAligner(b);
  EXPECT_EQ(a.use_count(), 1);
  Fill();
  ASSERT_EQ(AlignGood(*a), 0);
  EXPECT_EQ(core_.Corrections().size(), 2u);  // the list survives the switch
  ASSERT_EQ(AlignGood(*b), 0);
  EXPECT_TRUE(core_.Corrections().empty());
  EXPECT_EQ(fired, 1);

  core_.ListenToAligner(nullptr);
  EXPECT_EQ(core_.FollowedAligner(), nullptr);
  EXPECT_EQ(b.use_count(), 1);
  core_.ListenToAligner(nullptr);  // following none while following none does nothing
  Fill();
  ASSERT_EQ(AlignGood(*b), 0);
  EXPECT_EQ(core_.Corrections().size(), 2u);
}

TEST_F(PointingCore, DestroyedCoreLeavesNoListenerBehind) {
  auto a = NewAligner();
  {
    HV::CPAECore core;
    core.ListenToAligner(a);
  }
  EXPECT_EQ(AlignGood(*a), 0);  // would call into the destroyed core otherwise (ASan)
}

}  // namespace

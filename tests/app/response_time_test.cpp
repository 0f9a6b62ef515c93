// The response-time test against the simulated tracker: one inquiry at start, more on the timer,
// clearing, closing and the connection going away while the test runs.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>

#include "app/forms/response_time.h"
#include "core/mount_halvorn_az.h"
#include "services/lvm_connector.h"
#include "sim/simulator.h"
#include "tests/app/app_fixture.h"
#include "tests/app/device_fixture.h"

namespace app_test {
namespace {

class ResponseTime : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    tracker_sim::Config c;
    c.manualClock = true;
    sim_ = std::make_unique<tracker_sim::Simulator>(c);
    sim_->start();
    ConnectOverUdp(*sim_);
    ASSERT_NE(CLVMConnector::Instance()->GetDevice(), nullptr);
    main_ = std::make_unique<PlainForm>("main");
    StartWith(main_.get());
    form_ = std::make_unique<Tf_ResponseTime>();
  }
  void TearDown() override {
    if (fm_.GetCurrentForm() == form_.get()) form_->Close();
    CLVMConnector::Instance()->Disconnect();
    form_.reset();
    main_.reset();
    sim_->stop();
    WindowTest::TearDown();
  }
  void OpenWithMount() {
    form_->SetMount(CLVMConnector::Instance()->GetDevice()->GetMount());
    fm_.Show(form_.get());
    ProcessQueued();
  }
  int Conversations() const {
    return CLVMConnector::Instance()->GetDevice()->GetMount()->GetStats().conversations;
  }

  std::unique_ptr<tracker_sim::Simulator> sim_;
  std::unique_ptr<PlainForm> main_;
  std::unique_ptr<Tf_ResponseTime> form_;
};

TEST_F(ResponseTime, StartInquiresAtOnceThenOnTheTimer) {
  OpenWithMount();
  EXPECT_FALSE(form_->PanelUnavailable->isVisibleTo(form_.get()));
  EXPECT_EQ(form_->BtnStartStop->text(), "Start");
  const int before = Conversations();
  form_->BtnStartStop->click();
  EXPECT_EQ(Conversations(), before + 1) << "one inquiry before the first interval";
  EXPECT_EQ(form_->BtnStartStop->text(), "Stop");
  EXPECT_EQ(form_->LsiCmdCount->text(), QString::number(before + 1));
  Advance(99 * 5);
  EXPECT_GE(Conversations(), before + 6) << "at least one inquiry per 99 ms";
  form_->BtnClear->click();
  for (QLabel* l : {form_->LsiCmdCount, form_->LsiCmdFailed, form_->LsiAvgResp, form_->LsiMaxResp})
    EXPECT_EQ(l->text(), "0");
  for (QLabel* l : form_->LbH) EXPECT_EQ(l->text(), "0");
  // Closing stops the test; reopening shows it idle.
  form_->Close();
  EXPECT_FALSE(form_->Running());
  const int after = Conversations();
  Advance(1000);
  EXPECT_EQ(Conversations(), after);
  fm_.Show(form_.get());
  ProcessQueued();
  EXPECT_EQ(form_->BtnStartStop->text(), "Start");
}

TEST_F(ResponseTime, ConnectionGoingAwayStopsTheTestAndForgetsTheMount) {
  OpenWithMount();
  form_->BtnStartStop->click();
  ASSERT_TRUE(form_->Running());
  CLVMConnector::Instance()->Disconnect();  // deletes the mount
  EXPECT_FALSE(form_->Running());
  EXPECT_EQ(form_->Mount(), nullptr);
  EXPECT_TRUE(form_->PanelUnavailable->isVisibleTo(form_.get()));
  EXPECT_FALSE(form_->BtnClear->isVisibleTo(form_.get()));
  Advance(1000);  // nothing fires on the deleted mount
}

TEST_F(ResponseTime, NoMountShowsStatisticsUnavailable) {
  form_->SetMount(nullptr);
  fm_.Show(form_.get());
  ProcessQueued();
  EXPECT_TRUE(form_->PanelUnavailable->isVisibleTo(form_.get()));
  EXPECT_EQ(form_->LbUnavailable->text(), "Statistics Unavailable");
  form_->BtnStartStop->click();
  EXPECT_FALSE(form_->Running());
}

}  // namespace
}  // namespace app_test

// The status footer against the simulated tracker: the shared message line on every footer, the
// connection button's text, size and state colour, the power level, the Status button and its
// dialog for a task that runs, the power and status queries, and the progress text's guards.
#include <gtest/gtest.h>

#include <QFontMetricsF>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <limits>

#include "platform/std/test_time_source.h"
#include "core/clock.h"

#include "app/forms/status_footer.h"
#include "app/wire_forms.h"
#include "services/lvm_connector.h"
#include "tests/app/device_fixture.h"

namespace app_test {
namespace {

class StatusFooter : public DeviceTest {
 protected:
  TaskParams Task(int photos, double period) {
    TaskParams t;
    t.mode = 1;
    t.framePeriod = t.effectivePeriod = period;
    t.exposure = period / 2;
    t.photoCount = photos;
    t.speed = 0.004178;
    return t;
  }
};

constexpr int kBar = Tfr_StatusFooter::kBarHeight + 1;
constexpr int kWithMessage = kBar + Tfr_StatusFooter::kMessageHeight;

TEST_F(StatusFooter, MessageReachesEveryFooterAndClosingItOnOneClearsAll) {
  Tfr_StatusFooter shown(&host_);
  Tfr_StatusFooter hidden;  // a form's footer while that form is not shown
  EXPECT_EQ(shown.height(), kBar);
  SetFooterMessage("Astrophotography finished (9:41:03 PM)");
  for (Tfr_StatusFooter* f : {&shown, &hidden}) {
    EXPECT_TRUE(f->MessageShown());
    EXPECT_EQ(f->height(), kWithMessage);
    EXPECT_EQ(f->MessageLabel()->text(), "Astrophotography finished (9:41:03 PM)");
  }
  Tfr_StatusFooter later;  // created after the message was set
  EXPECT_TRUE(later.MessageShown());
  EXPECT_EQ(later.MessageLabel()->text(), FooterMessage());
  QTest::mouseClick(hidden.CloseButton(), Qt::LeftButton);
  EXPECT_EQ(FooterMessage(), "");
  for (Tfr_StatusFooter* f : {&shown, &hidden, &later}) {
    EXPECT_FALSE(f->MessageShown());
    EXPECT_EQ(f->height(), kBar);
  }
}

TEST_F(StatusFooter, AToolFormsPlaceholderGetsOneFooterThatFollowsTheConnector) {
  StartSim().setDeviceName("FIELD-RIG");
  QFrame placeholder(&host_);
  RefreshToolFooter(&placeholder);
  Connect();
  RefreshToolFooter(&placeholder);
  const auto footers = placeholder.findChildren<Tfr_StatusFooter*>();
  ASSERT_EQ(footers.size(), 1);
  EXPECT_EQ(footers[0]->ConnectionButton()->text(), "FIELD-RIG");
  EXPECT_EQ(footers[0]->height(), kBar);
}

TEST_F(StatusFooter, ConnectionStatePowerLevelAndStatusButtonFollowTheConnector) {
  StartSim().setDeviceName("FIELD-RIG");
  Tfr_StatusFooter f(&host_);
  const double baseSize = f.ConnectionButton()->font().pointSizeF();
  EXPECT_EQ(f.ConnectionButton()->text(), "Not Connected");
  EXPECT_EQ(f.ConnectionState(), "disconnected");
  EXPECT_TRUE(f.StatusButton()->isHidden());

  sim_->pokeInt(4, 498, 2);
  sim_->pokeInt(28, 1234, 2);
  Connect();
  EXPECT_EQ(f.ConnectionButton()->text(), "FIELD-RIG");
  EXPECT_EQ(f.ConnectionState(), "connected");
  EXPECT_DOUBLE_EQ(f.ConnectionButton()->font().pointSizeF(), baseSize - 2.5);
  EXPECT_EQ(f.PowerButton()->text(), "12.34V");  // the larger of the two voltages

  CLVMDevice* d = CLVMConnector::Instance()->GetDevice();
  ASSERT_EQ(d->StartTask(Task(10, 60)), 0);
  EXPECT_FALSE(f.StatusButton()->isHidden());
  ASSERT_EQ(d->StopTask(), 0);
  EXPECT_TRUE(f.StatusButton()->isHidden());

  CLVMConnector::Instance()->Disconnect();
  EXPECT_EQ(f.ConnectionButton()->text(), "Not Connected");
  EXPECT_EQ(f.ConnectionState(), "disconnected");
  EXPECT_DOUBLE_EQ(f.ConnectionButton()->font().pointSizeF(), baseSize);
  EXPECT_EQ(f.PowerButton()->text(), "12.34V");  // the last voltage stays after a disconnect
}

// On a phone-wide footer the connection text fits its button: at the size its state asks for when
// there is room, smaller when there is not (a long device name, a longer translation).
TEST_F(StatusFooter, ConnectionTextFitsItsButton) {
  Tfr_StatusFooter unshown;
  const double base = unshown.ConnectionButton()->font().pointSizeF();
  Tfr_StatusFooter f(&host_);
  f.setGeometry(0, 0, 320, kBar);
  f.show();
  QPushButton* b = f.ConnectionButton();
  const auto fits = [b] { return QFontMetricsF(b->font()).horizontalAdvance(b->text()) <= b->contentsRect().width() - 8; };
  EXPECT_EQ(b->text(), "Not Connected");
  EXPECT_TRUE(fits());

  StartSim().setDeviceName("RIG");
  Connect();
  EXPECT_DOUBLE_EQ(b->font().pointSizeF(), base - 2.5);
  CLVMConnector::Instance()->Disconnect();

  sim_->setDeviceName("SOUTH-SITE-RIG-0042");
  Connect();
  EXPECT_EQ(b->text(), "SOUTH-SITE-RIG-0042");
  EXPECT_TRUE(fits());
  EXPECT_LT(b->font().pointSizeF(), base - 2.5);
  EXPECT_GE(b->font().pointSizeF(), Tfr_StatusFooter::kMinFontSize);
  CLVMConnector::Instance()->Disconnect();
  EXPECT_EQ(b->text(), "Not Connected");
  EXPECT_TRUE(fits());
}

TEST_F(StatusFooter, PowerClickReadsTheStatusAndAFailedReadDisconnects) {
  StartSim();
  Connect();
  Tfr_StatusFooter f(&host_);
  sim_->pokeInt(4, 1199, 2);
  sim_->pokeInt(28, 720, 2);
  QTest::mouseClick(f.PowerButton(), Qt::LeftButton);
  EXPECT_EQ(ToastText(), "Updated power level");
  EXPECT_EQ(f.PowerButton()->text(), "11.99V");

  sim_->setWifi(false);
  QTest::mouseClick(f.PowerButton(), Qt::LeftButton);
  EXPECT_EQ(ToastText(), "Communication error");
  EXPECT_EQ(CLVMConnector::Instance()->GetDevice(), nullptr);
  EXPECT_EQ(f.ConnectionButton()->text(), "Not Connected");
  EXPECT_TRUE(dialogs_.Requests().empty());
}

TEST_F(StatusFooter, StatusDialogShowsPhotosProgressRemainingTimeAndEnd) {
  StartSim();
  Connect();
  Tfr_StatusFooter f(&host_);
  CLVMDevice* d = CLVMConnector::Instance()->GetDevice();
  ASSERT_EQ(d->StartTask(Task(100, 60)), 0);
  // 12 photos and 720 s in, on both clocks.
  sim_->advance(720 * 1000);
  Advance(720 * 1000);
  QTest::mouseClick(f.StatusButton(), Qt::LeftButton);
  ASSERT_EQ(dialogs_.Requests().size(), 1u);
  const QStringList lines = dialogs_.Requests()[0].text.split("\r\n");
  ASSERT_EQ(lines.size(), 3) << dialogs_.Requests()[0].text.toStdString();
  EXPECT_EQ(lines[0], "Photos taken: 12/100");
  EXPECT_EQ(lines[1], "Progress: 12%");
  EXPECT_TRUE(lines[2].startsWith("1:28:00   |   ")) << lines[2].toStdString();
}

TEST_F(StatusFooter, StatusOfATaskThatEndedMeanwhileOpensNoDialog) {
  StartSim();
  Connect();
  Tfr_StatusFooter f(&host_);
  CLVMDevice* d = CLVMConnector::Instance()->GetDevice();
  ASSERT_EQ(d->StartTask(Task(1, 5)), 0);
  // The device ends the task without the footer hearing of it.
  sim_->advance(10 * 1000);
  Advance(10 * 1000);
  QTest::mouseClick(f.StatusButton(), Qt::LeftButton);
  EXPECT_TRUE(dialogs_.Requests().empty());
  EXPECT_TRUE(f.StatusButton()->isHidden());
}

}  // namespace
}  // namespace app_test

namespace app_test {
namespace {

// The dialog text from a record and a status alone, at a fixed local time (the suite runs in
// UTC): a zero or non-finite total gives 100 % at the photo limit, else 0 %, and no time left.
TEST(TaskStatusText, LinesForFiniteUnlimitedAndDegenerateTasks) {
  plat::ScopedTestTime time;
  const uint32_t now = static_cast<uint32_t>(HV::GetTickMs());
  const int64_t wall = 1765575663000;  // 2025-12-12 21:41:03 UTC, a Friday
  const auto task = [now](int photos, double period, double agoS) {
    TaskParams t;
    t.mode = 1;
    t.photoCount = photos;
    t.framePeriod = t.effectivePeriod = period;
    t.startTimeMs = now - static_cast<uint32_t>(agoS * 1000);
    return t;
  };
  const auto status = [now](int state, int shots) {
    DeviceStatus s;
    s.state = state;
    s.shotsTaken = shots;
    s.readTimeMs = now;
    return HV::Nullable<DeviceStatus>(s);
  };
  struct Case {
    TaskParams t;
    HV::Nullable<DeviceStatus> s;
    const char* text;
  } cases[] = {
      {task(100, 60, 720), status(1, 12), "Photos taken: 12/100\r\nProgress: 12%\r\n1:28:00   |   11:09 PM"},
      {task(0, 60, 720), status(1, 40), "Photos taken: 40\r\nProgress: Unlimited Photos"},
      {task(10, 0, 5), status(1, 10), "Photos taken: 10/10\r\nProgress: 100%\r\n0:00:00   |   09:41 PM"},
      {task(10, 0, 5), status(1, 3), "Photos taken: 3/10\r\nProgress: 0%\r\n0:00:00   |   09:41 PM"},
      {task(10, std::numeric_limits<double>::infinity(), 5), status(1, 3),
       "Photos taken: 3/10\r\nProgress: 0%\r\n0:00:00   |   09:41 PM"},
      // More than a day left: the hours go on past 23 and the end names its day.
      {task(1000, 120, 0), status(1, 0), "Photos taken: 0/1000\r\nProgress: 0%\r\n33:20:00   |   Sun 07:01 AM"},
  };
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(Tfr_StatusFooter::TaskStatusText(cases[i].t, cases[i].s, wall).toStdString(), cases[i].text) << i;
}

}  // namespace
}  // namespace app_test

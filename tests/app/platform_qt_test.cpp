// The Qt side of the platform: dispatcher, timers on the test clock, exceptions in handlers,
// the window's close button and Back key, the window rectangle, the translator and the style.
#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QWindow>
#include <QToolButton>

#include <functional>
#include <limits>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/qt/keys.h"
#include "platform/qt/opacity_animation.h"
#include "platform/qt/qt_translator.h"
#include "platform/qt/style_manager.h"
#include "platform/std/dispatcher.h"
#include "platform/std/exception.h"
#include "platform/std/message_bus.h"
#include "platform/std/translator.h"
#include "tests/app/app_fixture.h"

namespace app_test {
namespace {

using plat::qt::Timer;

TEST_F(SettingsTest, EnqueueOnTheGuiThreadRunsAfterTheCurrentEvent) {
  std::vector<std::string> order;
  plat::Dispatcher().Enqueue([&] {
    order.push_back("outer");
    plat::Dispatcher().Enqueue([&] { order.push_back("queued"); });
    plat::PostToMain([&] { order.push_back("posted"); });  // the main thread: at once
    order.push_back("outer end");
  });
  EXPECT_TRUE(order.empty());
  ProcessQueued();
  EXPECT_EQ(order, (std::vector<std::string>{"outer", "posted", "outer end", "queued"}));
}

TEST_F(SettingsTest, PostFromAWorkerRunsOnTheGuiThread) {
  std::thread::id ranOn;
  std::thread worker([&] { plat::PostToMain([&] { ranOn = std::this_thread::get_id(); }); });
  worker.join();
  ProcessQueued();
  EXPECT_EQ(ranOn, std::this_thread::get_id());
}

TEST_F(SettingsTest, TimerFiresWhenTheTestClockReachesItsInterval) {
  Timer t;
  int fired = 0;
  t.OnTimer = [&] { ++fired; };
  t.SetInterval(3000);
  t.SetEnabled(true);
  Advance(2999);
  EXPECT_EQ(fired, 0);
  Advance(1);
  EXPECT_EQ(fired, 1);
  Advance(6000);  // repeating: two more intervals
  EXPECT_EQ(fired, 3);
  t.SetEnabled(false);
  Advance(10000);
  EXPECT_EQ(fired, 3);
}

TEST_F(SettingsTest, TimerIntervalZeroNeverFiresAndLargeIntervalsAreClamped) {
  Timer zero, huge;
  int fired = 0;
  zero.OnTimer = huge.OnTimer = [&] { ++fired; };
  zero.SetInterval(0);
  zero.SetEnabled(true);
  EXPECT_EQ(zero.Deadline(), -1);
  const int64_t now = plat::MonoMs();
  huge.SetInterval(std::numeric_limits<uint32_t>::max());
  huge.SetEnabled(true);
  EXPECT_EQ(huge.Deadline(), now + Timer::kMaxIntervalMs);
  Advance(100000);
  EXPECT_EQ(fired, 0);
}

TEST_F(SettingsTest, OneShotPatternAndAHandlerThatStartsAnotherTimer) {
  // A start delay of 3000 ms whose handler disables itself and starts a 20000 ms time-out.
  Timer delay, timeout;
  std::vector<int64_t> at;
  const int64_t start = plat::MonoMs();
  delay.SetInterval(3000);
  timeout.SetInterval(20000);
  delay.OnTimer = [&] {
    delay.SetEnabled(false);
    at.push_back(plat::MonoMs() - start);
    timeout.SetEnabled(true);
  };
  timeout.OnTimer = [&] {
    timeout.SetEnabled(false);
    at.push_back(plat::MonoMs() - start);
  };
  delay.SetEnabled(true);
  Advance(60000);
  EXPECT_EQ(at, (std::vector<int64_t>{3000, 23000}));
}

TEST_F(SettingsTest, ExceptionInAHandlerIsShownAfterwardsAndTheProgramGoesOn) {
  struct Case {
    std::function<void()> thrower;
    QString shown;
  } cases[] = {
      {[] { throw HV::Exception("FormsMan busy"); }, "FormsMan busy"},
      {[] { throw std::runtime_error("not ours"); }, ""},
      {[] { throw 42; }, ""},
  };
  for (const Case& c : cases) {
    dialogs_.Clear();
    Timer t;
    int after = 0;
    t.SetInterval(10);
    t.OnTimer = [&] {
      t.SetEnabled(false);
      c.thrower();
    };
    t.SetEnabled(true);
    Advance(10);
    EXPECT_TRUE(dialogs_.Requests().empty()) << "shown inside the handler";
    ProcessQueued();
    ASSERT_EQ(dialogs_.Requests().size(), 1u);
    EXPECT_EQ(dialogs_.Requests()[0].text, c.shown);
    EXPECT_FALSE(dialogs_.Requests()[0].twoButtons);
    // The event loop and the dispatcher go on.
    plat::Dispatcher().Enqueue([&] { ++after; });
    ProcessQueued();
    EXPECT_EQ(after, 1);
  }
}

// A widget whose own event handler throws. (A throwing slot would unwind through the widget
// machinery of Qt, which is built without cleanups and leaves its copies of the event behind.)
class ThrowingWidget : public QWidget {
 protected:
  bool event(QEvent* e) override {
    if (e->type() == QEvent::User) throw HV::Exception("from an event");
    return QWidget::event(e);
  }
};

TEST_F(SettingsTest, ExceptionInADispatchedCallAndInAWidgetEventIsShown) {
  plat::Dispatcher().Enqueue([] { throw HV::Exception("from the queue"); });
  ProcessQueued();
  ThrowingWidget widget;
  QCoreApplication::postEvent(&widget, new QEvent(QEvent::User));
  ProcessQueued();
  ASSERT_EQ(dialogs_.Requests().size(), 2u);
  EXPECT_EQ(dialogs_.Requests()[0].text, "from the queue");
  EXPECT_EQ(dialogs_.Requests()[1].text, "from an event");
  // The event loop goes on: the widget takes its next event.
  QCoreApplication::postEvent(&widget, new QEvent(QEvent::User));
  ProcessQueued();
  EXPECT_EQ(dialogs_.Requests().size(), 3u);
}

class KeyForm : public PlainForm {
 public:
  KeyForm() : PlainForm("keyForm") {}
  std::vector<int> keys;

 protected:
  void FormKeyUp(int key) override { keys.push_back(key); }
};

TEST_F(WindowTest, BackKeyIsOnlyQtKeyBack) {
  KeyForm form;
  StartWith(&form);
  QTest::keyRelease(&form, Qt::Key_Back);
  QTest::keyRelease(&form, Qt::Key_Escape);
  QTest::keyRelease(&form, Qt::Key_Backspace);
  ASSERT_EQ(form.keys.size(), 3u);
  EXPECT_EQ(form.keys[0], plat::qt::kKeyBack);
  EXPECT_NE(form.keys[1], plat::qt::kKeyBack);
  EXPECT_NE(form.keys[2], plat::qt::kKeyBack);
  // A key event whose own code is 137 is not the Back key either.
  EXPECT_EQ(plat::qt::FormKeyCode(Qt::Key_Back), plat::qt::kKeyBack);
  EXPECT_NE(plat::qt::FormKeyCode(plat::qt::kKeyBack), plat::qt::kKeyBack);
  EXPECT_EQ(plat::qt::FormKeyCode(Qt::Key_Escape), Qt::Key_Escape);
}

TEST_F(WindowTest, CloseButtonClosesTheCurrentFormAndOnlyTheMainFormEndsTheProgram) {
  PlainForm main("main"), other("other");
  StartWith(&main);
  fm_.Show(&other);
  ASSERT_EQ(window_->CurrentPage(), &other);
  EXPECT_EQ(main.ownCloses, 1);  // covered
  window_->close();
  EXPECT_EQ(window_->CurrentPage(), &main);
  EXPECT_FALSE(window_->Ending());
  EXPECT_TRUE(window_->isVisible());
  EXPECT_EQ(other.ownCloses, 1);
  window_->close();
  EXPECT_TRUE(window_->Ending());
  EXPECT_EQ(main.ownCloses, 2);
}

TEST_F(WindowTest, WindowRectangleReadAndSetAgainDoesNotCreep) {
  PlainForm main("main");
  StartWith(&main);
  const QRect wanted(40, 30, 320, 600);
  plat::qt::WindowService::SetRect(&main, wanted);
  for (int i = 0; i < 3; ++i) {
    const QRect r = plat::qt::WindowService::GetRect(&main);
    EXPECT_EQ(r, wanted) << "round " << i;
    plat::qt::WindowService::SetRect(&main, r);
  }
  PlainForm loose("loose");  // on no window
  EXPECT_TRUE(plat::qt::WindowService::GetRect(&loose).isNull());
}

TEST_F(WindowTest, PagesDoNotSizeTheWindow) {
  PlainForm main("main");
  QLabel* big = new QLabel("x", &main);
  big->setMinimumSize(900, 1400);
  StartWith(&main);
  EXPECT_EQ(main.sizePolicy().horizontalPolicy(), QSizePolicy::Ignored);
  EXPECT_EQ(window_->size(), QSize(plat::qt::Window::kWidth, plat::qt::Window::kHeight));
}

// A top-level window whose native window a test may take away (as Qt does when a window is
// moved into another, or hidden for good).
class BareWindow : public QWidget {
 public:
  using QWidget::destroy;
};

// Work asked for before the window has its native window (never shown yet, or its native
// window taken away) waits for the window to be shown, then runs once it is on the screen.
TEST_F(SettingsTest, WorkForTheScreenWaitsForTheWindowToBeShown) {
  struct Case {
    const char* window;
    std::function<void(BareWindow&)> prepare;
  } cases[] = {
      {"never shown", [](BareWindow&) {}},
      {"shown, then its native window taken away",
       [](BareWindow& w) {
         w.show();
         ProcessQueued();
         w.hide();
         w.destroy();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.window);
    BareWindow window;
    window.resize(320, 600);
    auto* button = new QPushButton("Settings", &window);
    c.prepare(window);
    ProcessQueued();
    ASSERT_EQ(window.windowHandle(), nullptr);
    int runs = 0;
    bool exposedAtRun = false;
    plat::qt::RunWhenOnScreen(button, [&] {
      ++runs;
      exposedAtRun = window.windowHandle() != nullptr && window.windowHandle()->isExposed();
    });
    ProcessQueued();
    EXPECT_EQ(runs, 0) << "nothing is on the screen yet";
    window.show();
    EXPECT_EQ(runs, 0) << "never inside the showing";
    ProcessQueued();
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(exposedAtRun);
    window.hide();
    window.show();
    ProcessQueued();
    EXPECT_EQ(runs, 1) << "once";
  }
}

TEST_F(SettingsTest, QtTextsGoThroughOurTranslatorAndALanguageChangeRestyles) {
  auto table = std::make_shared<plat::Translator::Table>(plat::Translator::Table{{"Settings", "Einstellungen"}});
  int styleChanges = 0;
  const int sub = plat::DefaultMessageBus().Subscribe<plat::qt::StyleChangedMessage>(
      [&](const plat::qt::StyleChangedMessage&) { ++styleChanges; });
  plat::Translator::Instance().SetLanguage("de", table);
  EXPECT_EQ(QCoreApplication::translate("Tf_Main", "Settings"), "Einstellungen");
  EXPECT_EQ(QCoreApplication::translate("AnyContext", "Unknown text"), "Unknown text");
  EXPECT_EQ(styleChanges, 1);
  plat::Translator::Instance().SetLanguage("en", nullptr);
  EXPECT_EQ(QCoreApplication::translate("Tf_Main", "Settings"), "Settings");
  plat::DefaultMessageBus().Unsubscribe(sub);
}

TEST_F(SettingsTest, StyleResourceAppliedAndAnnounced) {
  int changes = 0;
  const int sub = plat::DefaultMessageBus().Subscribe<plat::qt::StyleChangedMessage>(
      [&](const plat::qt::StyleChangedMessage&) { ++changes; });
  EXPECT_FALSE(plat::qt::StyleManager::SetStyleResource(":/styles/none.qss"));
  EXPECT_EQ(changes, 0);
  ASSERT_TRUE(plat::qt::StyleManager::SetStyleResource(":/styles/night.qss"));
  EXPECT_FALSE(qApp->styleSheet().isEmpty());
  ASSERT_TRUE(plat::qt::StyleManager::SetStyleResource(""));
  EXPECT_TRUE(qApp->styleSheet().isEmpty());
  EXPECT_EQ(changes, 2);
  plat::DefaultMessageBus().Unsubscribe(sub);
}

// A clear button shows while its edit holds text; the style's change gives it the new style's
// icon and leaves it shown or hidden as it was, so an empty edit keeps its whole width for text.
TEST_F(WindowTest, ChangesOfStyleKeepClearButtonsShownOrHidden) {
  PlainForm main("main");
  auto* empty = new QLineEdit(&main);
  auto* filled = new QLineEdit("TRACKER-1234", &main);
  for (QLineEdit* edit : {empty, filled}) edit->setClearButtonEnabled(true);
  StartWith(&main);
  const auto shown = [](QLineEdit* edit) {
    int buttons = 0;
    for (QToolButton* b : edit->findChildren<QToolButton*>()) buttons += b->isVisibleTo(edit) ? 1 : 0;
    return buttons;
  };
  ASSERT_EQ(shown(empty), 0);
  ASSERT_EQ(shown(filled), 1);
  for (const char* style : {":/styles/night.qss", "", ":/styles/night.qss", ""}) {
    ASSERT_TRUE(plat::qt::StyleManager::SetStyleResource(style));
    ProcessQueued();
    EXPECT_EQ(shown(empty), 0) << "after the style \"" << style << "\"";
    EXPECT_EQ(shown(filled), 1) << "after the style \"" << style << "\"";
  }
}

TEST_F(WindowTest, ChangesOfStyleKeepTheFontAFormHandsDown) {
  // A form sets a large font in its layout; its rows and buttons inherit it.
  PlainForm main("main"), form("form");
  StartWith(&main);
  QFont large = form.font();
  large.setPointSize(17);
  form.setFont(large);
  auto* row = new QWidget(&form);
  auto* button = new QPushButton("Back", row);
  fm_.Show(&form);
  ProcessQueued();
  ASSERT_EQ(button->font().pointSize(), 17);
  for (const char* style : {":/styles/night.qss", "", ":/styles/night.qss", ""}) {
    ASSERT_TRUE(plat::qt::StyleManager::SetStyleResource(style));
    ProcessQueued();
    EXPECT_EQ(button->font().pointSize(), 17) << "after the style \"" << style << "\"";
    EXPECT_EQ(row->font().pointSize(), 17) << "after the style \"" << style << "\"";
  }
  form.Close();
  ProcessQueued();
}

TEST_F(WindowTest, ASwitchBetweenDayAndNightRestylesEachWidgetOnce) {
  // Every widget is restyled by a switch: a second restyle of each (a new style set beside the
  // new style sheet) doubles what the user waits for when switching at night.
  PlainForm main("main");
  auto* row = new QWidget(&main);
  auto* button = new QPushButton("Back", row);
  auto* edit = new QLineEdit("Home", row);
  StartWith(&main);
  std::vector<std::unique_ptr<EventSpy>> counts;  // the restyles of each
  for (QWidget* w : std::initializer_list<QWidget*>{&main, row, button, edit})
    counts.push_back(std::make_unique<EventSpy>(w, QEvent::StyleChange));
  for (const char* style : {":/styles/night.qss", "", ":/styles/night.qss", ""}) {
    for (auto& counted : counts) counted->count = 0;
    ASSERT_TRUE(plat::qt::StyleManager::SetStyleResource(style));
    ProcessQueued();
    for (const auto& counted : counts)
      EXPECT_EQ(counted->count, 1) << counted->ClassName() << " after the style \"" << style << "\"";
  }
}

TEST_F(SettingsTest, OpacityFadeFollowsTheTestClock) {
  QWidget w;
  plat::qt::OpacityAnimation fade(&w);
  bool finished = false;
  fade.OnFinish = [&] { finished = true; };
  fade.Start(0.0, 0.99, 1000, 500);
  Advance(400);
  EXPECT_DOUBLE_EQ(fade.Opacity(), 0.0);  // still in the delay
  Advance(600);
  EXPECT_GT(fade.Opacity(), 0.5);  // half way, eased out
  EXPECT_LT(fade.Opacity(), 0.99);
  EXPECT_FALSE(finished);
  Advance(500);
  EXPECT_TRUE(finished);
  EXPECT_NEAR(fade.Opacity(), 0.99, 1e-6);
}

}  // namespace
}  // namespace app_test

namespace app_test {
namespace {

TEST_F(SettingsTest, TimerHandlerMayDeleteItsOwnTimer) {
  auto* t = new Timer;
  int fired = 0;
  t->OnTimer = [&fired, t] {
    ++fired;
    delete t;
  };
  t->SetInterval(50);
  t->SetEnabled(true);
  Advance(200);
  EXPECT_EQ(fired, 1);
}

}  // namespace
}  // namespace app_test

namespace app_test {
namespace {

TEST(RealClockTimer, FiresFromTheEventLoopAndMayDeleteItself) {
  // The real clock, for a few milliseconds: the QTimer wakes the timer and it fires.
  auto* t = new Timer;
  bool fired = false;
  t->OnTimer = [&fired, t] {
    fired = true;
    delete t;
  };
  t->SetInterval(1);
  t->SetEnabled(true);
  for (int i = 0; i < 2000 && !fired; ++i) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 1);
  EXPECT_TRUE(fired);
  ProcessQueued();
}

}  // namespace
}  // namespace app_test

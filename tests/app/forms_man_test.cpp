// The form stack: messages in order, close handlers, the saved window rectangle, misuse texts,
// and a close from a form that is not on top.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/std/exception.h"
#include "platform/std/message_bus.h"
#include "services/kvstore.h"
#include "tests/app/app_fixture.h"

namespace app_test {
namespace {

class FormsMan : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    sub_ = plat::DefaultMessageBus().Subscribe<FormsManChangeMessage>([this](const FormsManChangeMessage& m) {
      std::string kind = m.ShownOpened ? "opened" : m.ShownUncovered ? "uncovered" : m.HiddenClosed ? "closed" : "covered";
      EXPECT_EQ(m.Shown, !m.Hidden);
      log_.push_back(m.Form->objectName().toStdString() + " " + kind);
    });
    main_.onOwnClose = [this] { log_.push_back(std::string("main handler ") + (fm_.IsOpening() ? "opening" : "closing")); };
    a_.onOwnClose = [this] { log_.push_back(std::string("a handler ") + (fm_.IsOpening() ? "opening" : "closing")); };
    b_.onOwnClose = [this] { log_.push_back(std::string("b handler ") + (fm_.IsOpening() ? "opening" : "closing")); };
  }
  void TearDown() override {
    plat::DefaultMessageBus().Unsubscribe(sub_);
    WindowTest::TearDown();
  }
  std::string Raised(const std::function<void()>& fn) {
    try {
      fn();
    } catch (const HV::Exception& e) {
      return e.Message();
    }
    return "(nothing)";
  }

  using Log = std::vector<std::string>;
  PlainForm main_{"main"}, a_{"a"}, b_{"b"};
  Log log_;
  int sub_ = 0;
};

TEST_F(FormsMan, ShowAndCloseAnnounceInOrderAndCallTheOwnHandlers) {
  fm_.title = "Lumivor Console";
  StartWith(&main_);
  EXPECT_EQ(log_, Log{"main opened"});
  EXPECT_EQ(window_->windowTitle(), "Lumivor Console");
  log_.clear();
  fm_.Show(&a_);
  fm_.Show(&b_);
  EXPECT_EQ(log_, (Log{"main handler opening", "main covered", "a opened", "a handler opening", "a covered", "b opened"}));
  EXPECT_EQ(fm_.GetCurrentForm(), &b_);
  EXPECT_EQ(window_->CurrentPage(), &b_);
  EXPECT_EQ(b_.Caption(), "Lumivor Console");
  EXPECT_EQ(a_.lastSender, nullptr);  // saved handlers are called without a sender

  log_.clear();
  b_.Close();
  EXPECT_EQ(log_, (Log{"b handler closing", "b closed", "a uncovered"}));
  EXPECT_EQ(window_->CurrentPage(), &a_);
  a_.Close();
  fm_.Show(&a_);  // shown again: its own handler once, not the manager's hook twice
  log_.clear();
  a_.Close();
  EXPECT_EQ(log_, (Log{"a handler closing", "a closed", "main uncovered"}));
  EXPECT_EQ(fm_.GetCurrentForm(), &main_);
}

TEST_F(FormsMan, MisuseRaisesItsTextAndChangesNothing) {
  StartWith(&main_);
  EXPECT_EQ(Raised([&] { fm_.IsOpening(); }), CFormsMan::kInvalidCall);
  EXPECT_EQ(Raised([&] { fm_.Show(&main_); }), "FormsMan form already open");
  fm_.Show(&a_);
  log_.clear();
  EXPECT_EQ(Raised([&] { fm_.Show(&a_); }), "FormsMan form already open");
  EXPECT_TRUE(log_.empty());

  // A handler that opens or closes inside a transition.
  std::string insideShow, insideClose;
  a_.onOwnClose = [&] {
    if (fm_.IsOpening()) insideShow = Raised([&] { fm_.Show(&main_); });
    else insideClose = Raised([&] { fm_.OnFormClose(nullptr); });
  };
  fm_.Show(&b_);
  EXPECT_EQ(insideShow, "FormsMan busy");
  b_.Close();
  a_.Close();
  EXPECT_EQ(insideClose, "FormsMan busy");
  EXPECT_EQ(fm_.GetCurrentForm(), &main_);
  EXPECT_EQ(Raised([&] { fm_.IsOpening(); }), "FormsMan invalid call");
}

TEST_F(FormsMan, ExceptionInASubscriberClearsBusyAndReachesTheCaller) {
  StartWith(&main_);
  const int sub = plat::DefaultMessageBus().Subscribe<FormsManChangeMessage>([](const FormsManChangeMessage& m) {
    if (m.ShownOpened) throw HV::Exception("subscriber");
  });
  EXPECT_EQ(Raised([&] { fm_.Show(&a_); }), "subscriber");
  plat::DefaultMessageBus().Unsubscribe(sub);
  EXPECT_EQ(Raised([&] { fm_.IsOpening(); }), "FormsMan invalid call");
  a_.Close();  // the manager works again
  EXPECT_EQ(fm_.GetCurrentForm(), &main_);
}

TEST_F(FormsMan, CloseFromAFormNotOnTopChangesNothing) {
  StartWith(&main_);
  fm_.Show(&a_);
  fm_.Show(&b_);
  std::remove((dir_ / "Settings.txt").c_str());
  log_.clear();
  a_.Close();  // a timer of a covered form, say
  main_.Close();
  EXPECT_TRUE(log_.empty());
  EXPECT_EQ(fm_.GetCurrentForm(), &b_);
  EXPECT_EQ(window_->CurrentPage(), &b_);
  EXPECT_FALSE(window_->Ending());
  EXPECT_TRUE(ReadFile().empty()) << "no rectangle saved";
  b_.Close();
  a_.Close();
  log_.clear();
  b_.Close();  // closed already
  EXPECT_TRUE(log_.empty());
  EXPECT_EQ(fm_.GetCurrentForm(), &main_);
}

TEST_F(FormsMan, ClosingSavesTheWindowRectangle) {
  StartWith(&main_);
  plat::qt::WindowService::SetRect(&main_, QRect(25, 40, 320, 600));
  fm_.Show(&a_);
  a_.Close();
  CKVStore store(false);
  EXPECT_EQ(store.GetDouble("ui.winrect.x", -1), 25);
  EXPECT_EQ(store.GetDouble("ui.winrect.y", -1), 40);
  EXPECT_EQ(store.GetDouble("ui.winrect.w", -1), 320);
  EXPECT_EQ(store.GetDouble("ui.winrect.h", -1), 600);
}

TEST_F(FormsMan, SavedRectangleRestoredOnTheMainForm) {
  struct Case {
    const char* json;
    QRect expected;  // null: the designed size stays
  } cases[] = {
      {R"({"ui.winrect.x":10.9,"ui.winrect.y":-3.7,"ui.winrect.w":320,"ui.winrect.h":600})", QRect(10, -3, 320, 600)},
      {R"({"ui.winrect.x":50,"ui.winrect.y":60,"ui.winrect.w":0,"ui.winrect.h":600})", QRect()},
      {R"({"ui.winrect.x":1e300,"ui.winrect.y":0,"ui.winrect.w":320,"ui.winrect.h":600})", QRect()},
      {R"({})", QRect()},
  };
  for (const Case& c : cases) {
    WriteFile(c.json);
    CFormsMan fm;  // a fresh manager acts on its first announcement
    CFormsMan::SetInstanceForTesting(&fm);
    plat::qt::Window w;
    PlainForm m("m");
    w.move(200, 200);
    w.SetMainForm(&m);
    if (c.expected.isNull()) {
      EXPECT_EQ(w.size(), QSize(320, 600)) << c.json;
      EXPECT_EQ(w.pos(), QPoint(200, 200)) << c.json;
    } else {
      EXPECT_EQ(plat::qt::WindowService::GetRect(&m), c.expected) << c.json;
    }
  }
  CFormsMan::SetInstanceForTesting(&fm_);
}

}  // namespace
}  // namespace app_test

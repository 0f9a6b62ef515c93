// The window read by assistive software while forms open and close: a reader (a screen reader,
// an on-screen keyboard) walks the accessibility tree, counting each node's children, and asks
// for them later, from the event loop, by the node's id, as AT-SPI does; Back may have closed
// the form in between. Every node counted while a form was shown still answers for every child
// it counted, with the same count, after the form closed, for a fixed number of rounds per form.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QPushButton>
#include <QScrollArea>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/forms/manual.h"
#include "app/forms/params_ap.h"
#include "app/forms/params_atl.h"
#include "app/forms/params_reglong.h"
#include "app/forms/settings.h"
#include "tests/app/params_fixture.h"

namespace app_test {
namespace {

constexpr int kRounds = 3;
constexpr int kMaxDepth = 40;

// A node as the reader counted it: its id (what the reader's path names) and its child count.
struct CountedNode {
  QAccessible::Id id;
  int children;
  std::string what;  // the node's class, for a failure's message
};

std::string ClassOf(QAccessibleInterface* node) {
  QObject* o = node->object();
  return o != nullptr ? o->metaObject()->className() : "(item of " + ClassOf(node->parent()) + ")";
}

// The reader's walk: every node under root with its child count.
void Walk(QAccessibleInterface* node, std::vector<CountedNode>& out, int depth = 0) {
  if (node == nullptr || !node->isValid() || depth > kMaxDepth) return;
  const int count = node->childCount();
  out.push_back({QAccessible::uniqueId(node), count, ClassOf(node)});
  for (int i = 0; i < count; ++i) Walk(node->child(i), out, depth + 1);
}

QPushButton* BackButton(QWidget* form) {
  for (QPushButton* b : form->findChildren<QPushButton*>())
    if (b->text() == "Back") return b;
  return nullptr;
}

class AccessibleReader : public ParamsTest {
 protected:
  void SetUp() override {
    ParamsTest::SetUp();
    StartSim();
    Connect();
  }

  // Opens the form as its menu button does, walks the window while it is shown, presses Back,
  // then asks every counted node for its counted children.
  void ReadAcrossBack(plat::qt::FormBase* form, const std::function<void()>& open) {
    for (int round = 0; round < kRounds; ++round) {
      open();
      ProcessQueued();
      ASSERT_EQ(fm_.GetCurrentForm(), form) << "round " << round;
      std::vector<CountedNode> counted;
      Walk(QAccessible::queryAccessibleInterface(window_.get()), counted);
      ASSERT_GT(counted.size(), 20u) << "the reader reached the form's controls";

      QPushButton* back = BackButton(form);
      ASSERT_NE(back, nullptr);
      back->click();
      ProcessQueued();
      ASSERT_EQ(fm_.GetCurrentForm(), &host_) << "round " << round;

      for (const CountedNode& n : counted) {
        QAccessibleInterface* node = QAccessible::accessibleInterface(n.id);
        if (node == nullptr) continue;  // gone with its object: the reader's path names nothing
        ASSERT_EQ(node->childCount(), n.children) << n.what << ", round " << round;
        for (int i = 0; i < n.children; ++i)
          EXPECT_NE(node->child(i), nullptr) << n.what << " child " << i << ", round " << round;
      }
      std::vector<CountedNode> again;  // and the next walk, over the closed form
      Walk(QAccessible::queryAccessibleInterface(window_.get()), again);
      EXPECT_EQ(again.size(), counted.size()) << "round " << round;
    }
  }
};

TEST_F(AccessibleReader, ScrollBoxKeepsItsChildrenWhenTheFormCloses) {
  // The shape that failed: a scroll box whose scroll bar shows while the form is open.
  Tf_ParamsAP* ap = Own(std::make_unique<Tf_ParamsAP>());
  ap->Open();
  ProcessQueued();
  auto* box = ap->findChild<QScrollArea*>("vsb");
  ASSERT_NE(box, nullptr);
  QAccessibleInterface* node = QAccessible::queryAccessibleInterface(box);
  ASSERT_NE(node, nullptr);
  const int shown = node->childCount();
  ap->Close();
  ProcessQueued();
  EXPECT_EQ(node->childCount(), shown);
  EXPECT_EQ(node->child(shown), nullptr) << "nothing past the count";
  EXPECT_EQ(node->child(-1), nullptr);
}

TEST_F(AccessibleReader, EveryFormOpenedAndClosedUnderAReader) {
  Tf_ParamsAP* ap = Own(std::make_unique<Tf_ParamsAP>());
  Tf_ParamsATL* atl = Own(std::make_unique<Tf_ParamsATL>());
  Tf_ParamsRegLong* regLong = Own(std::make_unique<Tf_ParamsRegLong>());
  Tf_Settings* settings = Own(std::make_unique<Tf_Settings>());
  Tf_Manual* manual = Own(std::make_unique<Tf_Manual>());
  struct Case {
    const char* name;
    plat::qt::FormBase* form;
    std::function<void()> open;
  };
  const std::vector<Case> cases = {
      {"astrophotography", ap, [ap] { ap->Open(); }},
      {"astro time-lapse", atl, [atl] { atl->Open(); }},
      {"regular time-lapse", regLong,
       [regLong] {
         regLong->regular = true;
         regLong->Open();
       }},
      {"long-exposure time-lapse", regLong,
       [regLong] {
         regLong->regular = false;
         regLong->Open();
       }},
      {"settings", settings, [this, settings] { fm_.Show(settings); }},
      {"manual control", manual, [this, manual] { fm_.Show(manual); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReadAcrossBack(c.form, c.open);
    if (HasFatalFailure()) return;
  }
}

}  // namespace
}  // namespace app_test

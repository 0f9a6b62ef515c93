// The shared layout helpers: a row shown below another, the parent following its height; a text
// that shrinks into the room its row leaves it.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <functional>

#include "app/layout_util.h"

namespace {

TEST(ShowBelow, MovesTheRowUnderItsAnchorAndShowsOrHidesIt) {
  QWidget parent;
  auto* box = new QVBoxLayout(&parent);
  auto* a = new QLabel("a");
  auto* b = new QLabel("b");
  auto* row = new QLabel("row");
  box->addWidget(a);
  box->addWidget(b);
  box->addWidget(row);
  ShowBelow(row, a, true, false);
  EXPECT_EQ(box->indexOf(row), 1);
  EXPECT_FALSE(row->isHidden());
  ShowBelow(row, nullptr, false, false);
  EXPECT_EQ(box->indexOf(row), 0);
  EXPECT_TRUE(row->isHidden());
}

TEST(ShowBelow, ParentWithoutLayoutFollowsOnlyAChangeOfVisibility) {
  QWidget parent;
  parent.resize(100, 200);
  auto* row = new QLabel("row", &parent);
  row->setGeometry(0, 0, 100, 30);
  row->setContentsMargins(0, 5, 0, 5);
  ShowBelow(row, nullptr, true, true);  // visible already: unchanged
  EXPECT_EQ(parent.height(), 200);
  ShowBelow(row, nullptr, false, true);
  EXPECT_EQ(parent.height(), 160);
  ShowBelow(row, nullptr, false, true);
  EXPECT_EQ(parent.height(), 160);
  ShowBelow(row, nullptr, true, true);
  EXPECT_EQ(parent.height(), 200);
}

// A text that carries objects of its own (an animation, a helper, a filter) is fitted all the
// same, and fitting it a second time adds nothing.
TEST(FitText, ShrinksTextsThatHaveObjectsOfTheirOwnAndOnlyOnce) {
  struct Case {
    const char* what;
    bool label;
    bool ownChild;
  };
  const Case cases[] = {
      {"title", true, false},
      {"title with an object of its own", true, true},
      {"check box", false, false},
      {"check box with an object of its own", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QWidget row;
    row.setFixedWidth(90);
    auto* line = new QHBoxLayout(&row);
    QWidget* text = nullptr;
    if (c.label)
      text = new QLabel("Zeitraffer Langzeitbelichtung");
    else
      text = new QCheckBox("Langzeitbelichtung");
    QFont design = text->font();
    design.setPointSizeF(12);
    text->setFont(design);
    line->addWidget(text);
    if (c.ownChild) new QObject(text);
    const std::function<void()> fit = [&] {
      if (c.label)
        FitTitle(static_cast<QLabel*>(text));
      else
        FitCheckText(static_cast<QCheckBox*>(text));
    };
    fit();
    row.show();
    QCoreApplication::processEvents();
    EXPECT_LT(text->font().pointSizeF(), 12) << "shrunk to fit 90 pixels";
    EXPECT_GE(text->font().pointSizeF(), kMinTitlePointSize);
    const qsizetype objects = text->children().size();
    fit();
    EXPECT_EQ(text->children().size(), objects) << "a second call adds nothing";
  }
}

}  // namespace

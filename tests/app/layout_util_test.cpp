// The shared layout helpers: a row shown below another, the parent following its height.
#include <gtest/gtest.h>

#include <QLabel>
#include <QVBoxLayout>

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

}  // namespace

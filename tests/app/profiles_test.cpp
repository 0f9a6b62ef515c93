// The profile list and the save dialog over the settings file: newest first without the hidden
// "<unnamed>" set, clicks that load or (in edit mode) tick, deleting ticked profiles from the
// file, the empty list, the frame's height in its scroll box, and the name dialog's Done, Return
// and Cancel.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QScrollArea>
#include <QTest>
#include <QVBoxLayout>

#include "app/forms/profile_list.h"
#include "app/forms/profile_save.h"
#include "tests/app/params_fixture.h"

namespace app_test {
namespace {

class Profiles : public ParamsTest {
 protected:
  void SetUp() override {
    ParamsTest::SetUp();
    list_ = new Tfr_ProfileList(&host_);
    list_->ProfileSelectedCallback = [this] { selected_.push_back(list_->SelectedName); };
  }
  void TearDown() override {
    delete list_;
    ParamsTest::TearDown();
  }
  QStringList Names() const {
    QStringList names;
    for (int i = 0; i < list_->List()->count(); ++i) names << list_->List()->item(i)->text();
    return names;
  }
  void Click(int row) {
    QListWidget* l = list_->List();
    l->scrollToItem(l->item(row));
    QTest::mouseClick(l->viewport(), Qt::LeftButton, {}, l->visualItemRect(l->item(row)).center());
  }
  // Visible to the user (the host form is shown; isVisible would need every parent shown).
  static bool Shown(QWidget* w) { return !w->isHidden(); }

  Tfr_ProfileList* list_ = nullptr;
  QStringList selected_;
};

TEST_F(Profiles, NoArrayGivesTheEmptyList) {
  WriteFile(R"({"p.aph":[{"name":"A"}]})");
  list_->Refresh("p.atl");
  EXPECT_EQ(list_->List()->count(), 0);
  EXPECT_TRUE(Shown(list_->NothingSavedLabel()));
  EXPECT_EQ(list_->NothingSavedLabel()->text(), "No Saved Profiles");
  EXPECT_FALSE(list_->EditButton()->isEnabled());
  EXPECT_FALSE(Shown(list_->DeleteButton()));
  EXPECT_TRUE(Shown(list_->SavedProfilesLabel()));
  EXPECT_EQ(list_->ProfileKey, "p.atl");
}

TEST_F(Profiles, NewestFirstWithoutTheUnnamedSetAndNamesAreExact) {
  WriteFile(R"({"p.atl":[{"name":"<unnamed>"},{"name":"A"},{"name":"B"},{"name":"a"},7,{"x":1}]})");
  list_->Refresh("p.atl");
  // Elements that are no object or have no name count as named "".
  EXPECT_EQ(Names(), (QStringList{"", "", "a", "B", "A"}));
  EXPECT_FALSE(Shown(list_->NothingSavedLabel()));
  EXPECT_TRUE(list_->EditButton()->isEnabled());
  EXPECT_EQ(list_->List()->item(0)->sizeHint().height(), Tfr_ProfileList::kItemHeight);
}

TEST_F(Profiles, ClickLoadsOutsideEditModeAndTicksInIt) {
  WriteFile(R"({"p.aph":[{"name":"A"},{"name":"B"}]})");
  list_->Refresh("p.aph");
  Click(1);
  EXPECT_EQ(selected_, QStringList{"A"});
  EXPECT_EQ(list_->SelectedName, "A");

  QTest::mouseClick(list_->EditButton(), Qt::LeftButton);
  EXPECT_TRUE(list_->EditMode());
  EXPECT_EQ(list_->EditButton()->text(), "Done");
  EXPECT_TRUE(Shown(list_->DeleteButton()));
  EXPECT_FALSE(Shown(list_->SavedProfilesLabel()));
  EXPECT_FALSE(list_->DeleteButton()->isEnabled());
  Click(1);
  EXPECT_TRUE(list_->Ticked(1));
  EXPECT_EQ(list_->List()->item(1)->checkState(), Qt::Checked);
  EXPECT_TRUE(list_->DeleteButton()->isEnabled());
  EXPECT_EQ(selected_.size(), 1) << "a click in edit mode loads nothing";

  // Leaving edit mode hides the ticks but keeps them until the next refresh.
  QTest::mouseClick(list_->EditButton(), Qt::LeftButton);
  EXPECT_FALSE(list_->List()->item(1)->data(Qt::CheckStateRole).isValid());
  QTest::mouseClick(list_->EditButton(), Qt::LeftButton);
  EXPECT_TRUE(list_->Ticked(1));
  list_->Refresh("p.aph");
  EXPECT_FALSE(list_->Ticked(1));
  EXPECT_TRUE(list_->EditMode());
}

TEST_F(Profiles, DeleteRemovesTheTickedProfilesFromTheFile) {
  WriteFile(R"({"p.reg":[{"name":"<unnamed>","x":1},{"name":"A"},{"name":"B"},{"name":"C"}],"keep":5})");
  list_->Refresh("p.reg");
  QTest::mouseClick(list_->EditButton(), Qt::LeftButton);
  Click(0);  // C
  Click(2);  // A
  QTest::mouseClick(list_->DeleteButton(), Qt::LeftButton);
  EXPECT_EQ(Names(), QStringList{"B"});
  EXPECT_TRUE(list_->EditMode());
  EXPECT_EQ(SettingsText(), R"({"p.reg":[{"name":"<unnamed>","x":1},{"name":"B"}],"keep":5})");

  Click(0);
  QTest::mouseClick(list_->DeleteButton(), Qt::LeftButton);
  EXPECT_EQ(list_->List()->count(), 0);
  EXPECT_FALSE(list_->EditMode()) << "nothing left: edit mode ends";
  EXPECT_TRUE(Shown(list_->NothingSavedLabel()));
  EXPECT_EQ(SettingsText(), R"({"p.reg":[{"name":"<unnamed>","x":1}],"keep":5})");

  // A name no longer in the file removes nothing.
  list_->DeleteProfile("gone");
  EXPECT_EQ(SettingsText(), R"({"p.reg":[{"name":"<unnamed>","x":1}],"keep":5})");
}

TEST_F(Profiles, HeightIsTheSpaceLeftButAtLeast200) {
  QScrollArea box;
  auto* content = new QWidget;
  auto* layout = new QVBoxLayout(content);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  auto* inputs = new QWidget;
  inputs->setFixedHeight(300);
  auto* list = new Tfr_ProfileList;
  layout->addWidget(inputs);
  layout->addWidget(list);
  box.setWidget(content);
  box.setWidgetResizable(true);
  box.setFrameShape(QFrame::NoFrame);
  box.show();
  struct Case {
    int viewport, height;
  } cases[] = {{450, 200} /* 150 left */, {600, 300} /* 300 left */, {450, 200} /* and back */};
  for (const Case& c : cases) {
    box.resize(300, c.viewport);
    ProcessQueued();
    list->AdjustHeight(&box);
    ProcessQueued();
    EXPECT_EQ(list->y(), 300);
    EXPECT_EQ(list->height(), c.height) << c.viewport;
  }
}

class ProfileSave : public ParamsTest {
 protected:
  void Open(const QString& initial) {
    save_->Open(initial, [this](const QString& name) { saved_ << name; });
    ProcessQueued();
  }
  QStringList saved_;
};

TEST_F(ProfileSave, DoneAndReturnSaveANonEmptyNameCancelSavesNothing) {
  struct Case {
    const char* typed;
    const char* how;  // "done", "return", "cancel"
    QStringList saved;
  } cases[] = {
      {"Orion", "done", {"Orion"}},
      {"M31", "return", {"M31"}},
      {"  ", "done", {"  "}},  // blanks are a name
      {"", "done", {}},
      {"Never", "cancel", {}},
  };
  for (const Case& c : cases) {
    saved_.clear();
    Open("initial");
    ASSERT_EQ(fm_.GetCurrentForm(), save_.get());
    EXPECT_EQ(save_->NameEdit()->text(), "initial");
    save_->NameEdit()->clear();
    QTest::keyClicks(save_->NameEdit(), c.typed);
    if (std::string(c.how) == "done") QTest::mouseClick(save_->DoneButton(), Qt::LeftButton);
    if (std::string(c.how) == "return") QTest::keyClick(save_->NameEdit(), Qt::Key_Return);
    if (std::string(c.how) == "cancel") QTest::mouseClick(save_->CancelButton(), Qt::LeftButton);
    ProcessQueued();
    EXPECT_EQ(saved_, c.saved) << c.typed << " " << c.how;
    EXPECT_EQ(fm_.GetCurrentForm(), &host_) << "the dialog closes in every case";
  }
}

}  // namespace
}  // namespace app_test

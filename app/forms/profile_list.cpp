#include "app/forms/profile_list.h"

#include <QEvent>
#include <QListWidget>
#include <QScrollArea>

#include "platform/qt/exception_report.h"
#include "services/kvstore.h"
#include "ui_profile_list.h"

namespace {
// Where an item keeps its tick while edit mode is off (its check box is hidden then).
constexpr int kTickRole = Qt::UserRole + 1;
}  // namespace

Tfr_ProfileList::Tfr_ProfileList(QWidget* parent) : QFrame(parent), ui_(std::make_unique<Ui::Tfr_ProfileList>()) {
  ui_->setupUi(this);
  ui_->lbNothingSaved->setAttribute(Qt::WA_TransparentForMouseEvents);
  ui_->btDelete->setVisible(false);
  connect(ui_->btEdit, &QPushButton::clicked, this, [this] { plat::qt::GuardedCall([this] { btEditClick(); }); });
  connect(ui_->btDelete, &QPushButton::clicked, this, [this] { plat::qt::GuardedCall([this] { btDeleteClick(); }); });
  connect(ui_->lvProfiles, &QListWidget::itemClicked, this,
          [this](QListWidgetItem* item) { plat::qt::GuardedCall([this, item] { lvProfilesItemClick(item); }); });
  connect(ui_->lvProfiles, &QListWidget::itemChanged, this, [this] {
    if (!settingTicks_) lvProfilesChangeCheck();
  });
  UpdateEditState();
}

Tfr_ProfileList::~Tfr_ProfileList() = default;

QListWidget* Tfr_ProfileList::List() const { return ui_->lvProfiles; }
QLabel* Tfr_ProfileList::NothingSavedLabel() const { return ui_->lbNothingSaved; }
QLabel* Tfr_ProfileList::SavedProfilesLabel() const { return ui_->lbSavedProfiles; }
QPushButton* Tfr_ProfileList::SaveButton() const { return ui_->btSave; }
QPushButton* Tfr_ProfileList::EditButton() const { return ui_->btEdit; }
QPushButton* Tfr_ProfileList::DeleteButton() const { return ui_->btDelete; }

bool Tfr_ProfileList::Ticked(int row) const {
  const QListWidgetItem* item = ui_->lvProfiles->item(row);
  return item != nullptr && item->data(kTickRole).toBool();
}

void Tfr_ProfileList::Refresh(const QString& key) {
  ProfileKey = key;
  std::vector<std::string> names;
  {
    CKVStore store(true);
    names = store.GetItemValues(key.toStdString(), "name");
  }
  QListWidget* list = ui_->lvProfiles;
  list->setUpdatesEnabled(false);
  settingTicks_ = true;
  list->clear();
  for (auto it = names.rbegin(); it != names.rend(); ++it) {
    if (*it == kUnnamed) continue;
    auto* item = new QListWidgetItem(QString::fromStdString(*it));
    item->setSizeHint(QSize(0, kItemHeight));
    item->setData(kTickRole, false);
    list->addItem(item);
  }
  settingTicks_ = false;
  ShowTicks();
  list->setUpdatesEnabled(true);
  UpdateEditState();
}

void Tfr_ProfileList::SetTick(QListWidgetItem* item, bool ticked) {
  item->setData(kTickRole, ticked);
  ShowTicks();
}

// Edit mode shows each item's tick as a check box; otherwise no check box is drawn. The user
// ticks by clicking the row, so the box itself takes no clicks.
void Tfr_ProfileList::ShowTicks() {
  settingTicks_ = true;
  for (int i = 0; i < ui_->lvProfiles->count(); ++i) {
    QListWidgetItem* item = ui_->lvProfiles->item(i);
    item->setFlags(item->flags() & ~Qt::ItemIsUserCheckable);
    if (editMode_)
      item->setData(Qt::CheckStateRole, item->data(kTickRole).toBool() ? Qt::Checked : Qt::Unchecked);
    else
      item->setData(Qt::CheckStateRole, QVariant());
  }
  settingTicks_ = false;
}

void Tfr_ProfileList::UpdateEditState() {
  const int n = ui_->lvProfiles->count();
  if (n == 0 && editMode_) {
    editMode_ = false;
    ShowTicks();
  }
  ui_->lbNothingSaved->setVisible(n == 0);
  ui_->btEdit->setText(editMode_ ? tr("Done") : tr("Edit"));
  ui_->btEdit->setEnabled(n != 0);
  ui_->lbSavedProfiles->setVisible(!editMode_);
  ui_->btDelete->setVisible(editMode_);
  ui_->btDelete->setText(tr("Delete"));
  bool anyTicked = false;
  for (int i = 0; i < n && !anyTicked; ++i) anyTicked = Ticked(i);
  ui_->btDelete->setEnabled(anyTicked);
}

void Tfr_ProfileList::btEditClick() {
  editMode_ = !editMode_;
  ShowTicks();
  UpdateEditState();
}

void Tfr_ProfileList::lvProfilesChangeCheck() { UpdateEditState(); }

void Tfr_ProfileList::lvProfilesItemClick(QListWidgetItem* item) {
  if (item == nullptr) return;
  if (editMode_) {
    SetTick(item, !item->data(kTickRole).toBool());
    UpdateEditState();
    return;
  }
  SelectedName = item->text();
  if (ProfileSelectedCallback) ProfileSelectedCallback();
}

void Tfr_ProfileList::btDeleteClick() {
  QListWidget* list = ui_->lvProfiles;
  list->setUpdatesEnabled(false);
  for (int i = list->count() - 1; i >= 0; --i) {
    if (!Ticked(i)) continue;
    DeleteProfile(list->item(i)->text());
    delete list->takeItem(i);
  }
  list->setUpdatesEnabled(true);
  UpdateEditState();
}

void Tfr_ProfileList::DeleteProfile(const QString& name) {
  CKVStore store(false);
  const std::string key = ProfileKey.toStdString();
  store.RemoveItem(key, store.FindItem(key, "name", name.toStdString()));
  store.Save();
}

void Tfr_ProfileList::AdjustHeight(QScrollArea* box) {
  if (box == nullptr) return;
  // The frame stands last in the scroll box's column and takes what the rows above leave, but
  // never less than kMinHeight; the box scrolls then. The layout keeps this true as rows show
  // or hide and the box changes size.
  setMinimumHeight(kMinHeight);
  setMaximumHeight(QWIDGETSIZE_MAX);
  QSizePolicy policy = sizePolicy();
  policy.setVerticalPolicy(QSizePolicy::Expanding);
  setSizePolicy(policy);
  if (QWidget* content = box->widget())
    if (QLayout* layout = content->layout()) layout->activate();
}

void Tfr_ProfileList::changeEvent(QEvent* event) {
  if (event->type() == QEvent::LanguageChange) {
    ui_->retranslateUi(this);
    UpdateEditState();
  }
  QFrame::changeEvent(event);
}

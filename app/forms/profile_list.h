// The list of a shooting-mode form's saved profiles (named parameter sets in one array of the
// settings file), newest first, without the hidden "<unnamed>" set of last-used values. A click
// loads a profile through the form's callback; in edit mode clicks tick profiles and Delete
// removes the ticked ones from the file. Save is the form's own button (the form connects it).
// Embedded in each mode form; UI thread only.
#pragma once

#include <QFrame>
#include <QString>

#include <functional>
#include <memory>

namespace Ui {
class Tfr_ProfileList;
}
class QLabel;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QScrollArea;

class Tfr_ProfileList : public QFrame {
  Q_OBJECT
 public:
  // The hidden set of the values a form had when it was last left.
  static constexpr const char* kUnnamed = "<unnamed>";
  static constexpr int kItemHeight = 44;
  static constexpr int kMinHeight = 200;

  explicit Tfr_ProfileList(QWidget* parent = nullptr);
  ~Tfr_ProfileList() override;

  // Lists the names of the array under key, last element first, "<unnamed>" left out.
  void Refresh(const QString& key);
  // The frame's height inside the form's scroll box, whose column it ends: the space left below
  // its top, at least kMinHeight (the scroll box then scrolls).
  void AdjustHeight(QScrollArea* box);
  // The toolbar and the edit mode in line with the list.
  void UpdateEditState();
  // Removes the first element named name from the array under ProfileKey and writes the file.
  void DeleteProfile(const QString& name);

  bool EditMode() const { return editMode_; }
  // The ticks of the items, in list order (edit mode shows them).
  bool Ticked(int row) const;

  // The name of the profile last clicked outside edit mode.
  QString SelectedName;
  // Called when a profile is clicked outside edit mode.
  std::function<void()> ProfileSelectedCallback;
  // The settings key of the listed array.
  QString ProfileKey;

  QListWidget* List() const;
  QLabel* NothingSavedLabel() const;
  QLabel* SavedProfilesLabel() const;
  QPushButton* SaveButton() const;
  QPushButton* EditButton() const;
  QPushButton* DeleteButton() const;

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void btEditClick();
  void btDeleteClick();
  void lvProfilesItemClick(QListWidgetItem* item);
  void lvProfilesChangeCheck();
  void SetTick(QListWidgetItem* item, bool ticked);
  void ShowTicks();

  std::unique_ptr<Ui::Tfr_ProfileList> ui_;
  bool editMode_ = false;
  bool settingTicks_ = false;
};

// The base of the shooting-mode forms (astrophotography, time-lapse, astro time-lapse). It keeps
// a form in step with the device: while a task of the form's mode runs, the inputs are locked,
// show that task and the action button reads "Stop"; otherwise the inputs are the user's and the
// button reads "Run". Run builds the form's task record, refuses it with the form's error text,
// asks for a set location for the modes that track the sky, and hands it to the task start,
// which asks the form to build the record again just before starting it. Stop asks through the
// in-progress check and stops the device's task. Also the profile element accessors and the
// error band that every mode form shows. UI thread only.
#pragma once

#include <QString>

#include <functional>

#include "app/lvm_manager.h"
#include "core/astro_math.h"
#include "platform/qt/form_base.h"
#include "platform/qt/height_animation.h"
#include "services/kvstore.h"
#include "services/task_params.h"

class QAbstractSpinBox;
class QLabel;
class QPushButton;
class QScrollArea;
class Tfr_ProfileList;
class Tfr_StatusFooter;

// Radians per second of a tracking rate (0 for a kind with no base rate).
double TrackingRateRadPerSec(const HV::TrackingRate& rate);

// The red band under a mode form's header that shows the form's first input error: it slides
// open (0 to 50 high in 0.2 s) when an error arises and shut when it is cleared; while its
// state already matches, only the text changes. Its colour comes from the style sheets.
class CErrorBar {
 public:
  static constexpr int kOpenHeight = 50;
  static constexpr int kSlideMs = 200;

  // band: the band (starts shut); label: its text.
  CErrorBar(QWidget* band, QLabel* label);
  void Show(const QString& text);
  // Open, or opening.
  bool Open() const;

 private:
  QWidget* band_;
  QLabel* label_;
  plat::qt::HeightAnimation slide_;
};

class Tf_ParamsBase : public plat::qt::FormBase, public ITaskRecordSource {
  Q_OBJECT
 public:
  // Follows the connector's status from now on (UpdateState).
  explicit Tf_ParamsBase(QWidget* parent = nullptr);
  ~Tf_ParamsBase() override;

  // --- What each mode form supplies ---
  // Reads the inputs and builds the task record of the form's mode; error (when given) gets ""
  // when the record may be started, else the translated text for the user. Also refreshes what
  // derives from the inputs (texts, optional rows, the error band) and the action button
  // (through SetActionEnabled). Starts and stores nothing.
  virtual TaskParams BuildParams(QString* error) = 0;
  // Shows a running task's record in the inputs (each control changed under CodeChange).
  virtual void ApplyParams(const TaskParams& task) = 0;
  // Enables every input control (the Wi-Fi switch and the profile list included), not the
  // action button.
  virtual void SetControlsEnabled(bool enabled) = 0;
  virtual QPushButton* GetActionButton() const = 0;
  virtual QScrollArea* GetScrollBox() const = 0;
  // The form's task mode (TaskMode).
  virtual int GetMode() const = 0;
  // The settings key of the form's profile array ("p.aph", "p.reg", "p.long", "p.atl").
  virtual QString GetProfileKey() const = 0;

  // --- The shared behaviour ---
  // A task of this form's mode runs on the device (as the connector last saw it).
  bool IsRunningThisMode() const;
  // Running: inputs locked, the running task shown, "Stop" enabled. Otherwise inputs enabled,
  // the form's own values rebuilt, "Run" enabled by the form's rule.
  void UpdateState();
  // Each time the form is shown: UpdateState and the scroll box back to the top.
  void PrepareShow();
  // The action button's click.
  void RunOrStop();
  // The stop question's answer.
  void OnStopConfirmed(bool proceed, bool confirmed);
  // The location requirement's dialog closed (any answer): the location form opens.
  void OnLocationDialogClosed(int result);
  // The action button's Enabled from the form's own rule (byInputs); it stays enabled while a
  // task of this mode runs, whatever the inputs say, so that the task can always be stopped.
  void SetActionEnabled(bool byInputs);
  // The translated name of the form's mode ("Astrophotography", ...).
  QString ModeName() const;

  // The task start asks again just before starting: the record for the device connected now.
  bool BuildTaskRecord(TaskParams& out, QString& error) override;

  // --- Profile element accessors (the element of a profile array, see CKVStore) ---
  static QString ProfileGetString(CKVStore& store, KVItemRef item, const char* key, const QString& def);
  static double ProfileGetDouble(CKVStore& store, KVItemRef item, const char* key, double def);
  static bool ProfileGetBool(CKVStore& store, KVItemRef item, const char* key, bool def);
  static int ProfileGetInt(CKVStore& store, KVItemRef item, const char* key, int def);
  static void ProfileSetString(CKVStore& store, KVItemRef item, const char* key, const QString& value);
  static void ProfileSetDouble(CKVStore& store, KVItemRef item, const char* key, double value);
  static void ProfileSetBool(CKVStore& store, KVItemRef item, const char* key, bool value);
  static void ProfileSetInt(CKVStore& store, KVItemRef item, const char* key, int value);

  // The profile element named name in the form's array (a new, unsaved one when missing).
  KVItemRef FindOrAddProfile(CKVStore& store, const QString& name) const;

  // Opens the location form (the process's; tests put their own).
  static std::function<void()>& LocationOpener();

  // The number box selects its whole text whenever it takes the focus (by mouse, key or code).
  void SelectAllOnEnter(QAbstractSpinBox* box);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  // The action button reads "Stop" while a task of this mode runs, else "Run".
  void ShowActionText();
  // The connected device can dither (no device yet counts as able).
  static bool DitheringAvailable();

 private:
  int statusListener_ = -1;
  // The record built when Run was last pressed: the plan to start, should the inputs show the
  // device's own task by the time the start asks again.
  TaskParams runRecord_;
};

// A mode form with named profiles (astrophotography and both time-lapse forms): the profile list
// at the foot of the scroll box, taking the room the inputs leave; its Save button and its
// selection; the status footer; the last-used values saved as the unnamed profile when the form
// closes.
class Tf_ParamsProfiled : public Tf_ParamsBase {
  Q_OBJECT
 public:
  using Tf_ParamsBase::Tf_ParamsBase;

  // The named profile's values in the inputs (the unnamed one: the last-used values).
  virtual void LoadProfile(const QString& name) = 0;
  // The inputs stored under name, which becomes the form's profile name.
  virtual void SaveProfile(const QString& name) = 0;

  QString ProfileName() const { return profileName_; }
  Tfr_ProfileList* ProfileList() const { return profileList_; }

 protected:
  // After setupUi: Back closes the form, the action button runs or stops, the list's Save button
  // and selection save and load profiles, and the list follows the scroll box's size. The close
  // handler is FormClose.
  void InitProfiled(QPushButton* back, QPushButton* action, Tfr_ProfileList* list, Tfr_StatusFooter* footer);
  // Lays the form out, sizes and refreshes the profile list, refreshes the footer.
  void FormShow() override;
  // A number box still being edited is left; the inputs are saved as the unnamed profile.
  virtual void FormClose();
  // An input's change that the user made: the record and what derives from it are built again.
  void InputChanged(QObject* sender);
  // The profile list takes the room left under the inputs again when the scroll box changes size
  // or, for a form that watches the list, a row above it shows or hides.
  bool eventFilter(QObject* watched, QEvent* event) override;

  QString profileName_;

 private:
  void ProfileList_btSaveClick();
  void OnProfileSelected();
  void vsbResize();

  Tfr_ProfileList* profileList_ = nullptr;
  Tfr_StatusFooter* footer_ = nullptr;
};

#include "app/forms/profile_save.h"

#include <QLineEdit>
#include <QPushButton>

#include "app/forms_man.h"
#include "platform/qt/exception_report.h"
#include "ui_profile_save.h"

namespace {
Tf_ProfileSave* g_override = nullptr;
}

Tf_ProfileSave* Tf_ProfileSave::Instance() {
  if (g_override != nullptr) return g_override;
  static Tf_ProfileSave* dialog = new Tf_ProfileSave;
  return dialog;
}

void Tf_ProfileSave::SetInstanceForTesting(Tf_ProfileSave* dialog) { g_override = dialog; }

Tf_ProfileSave::Tf_ProfileSave(QWidget* parent) : FormBase(parent), ui_(std::make_unique<Ui::Tf_ProfileSave>()) {
  ui_->setupUi(this);
  SetCaption(tr("Save Profile"));
  connect(ui_->btBack, &QPushButton::clicked, this, [this] { plat::qt::GuardedCall([this] { btBackClick(); }); });
  connect(ui_->btDone, &QPushButton::clicked, this, [this] { plat::qt::GuardedCall([this] { btDoneClick(); }); });
  connect(ui_->edName, &QLineEdit::returnPressed, this,
          [this] { plat::qt::GuardedCall([this] { btDoneClick(); }); });
}

Tf_ProfileSave::~Tf_ProfileSave() {
  if (g_override == this) g_override = nullptr;
}

QLineEdit* Tf_ProfileSave::NameEdit() const { return ui_->edName; }
QPushButton* Tf_ProfileSave::DoneButton() const { return ui_->btDone; }
QPushButton* Tf_ProfileSave::CancelButton() const { return ui_->btBack; }

void Tf_ProfileSave::Open(const QString& initialName, ProfileSaveCallback save) {
  save_ = std::move(save);
  ui_->edName->setText(initialName);
  CFormsMan::Instance()->Show(this);
  ui_->edName->setFocus();
}

void Tf_ProfileSave::btDoneClick() {
  const QString name = ui_->edName->text();
  // A name of blanks is a name; only an empty one saves nothing.
  if (!name.isEmpty() && save_) save_(name);
  Close();
}

void Tf_ProfileSave::btBackClick() { Close(); }

void Tf_ProfileSave::Retranslate() {
  ui_->retranslateUi(this);
  SetCaption(tr("Save Profile"));
}

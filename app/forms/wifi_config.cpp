#include "app/forms/wifi_config.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QValidator>

#include "app/busy_cursor.h"
#include "app/form_style.h"
#include "app/forms/toaster.h"
#include "app/layout_util.h"
#include "app/tool_hooks.h"
#include "platform/qt/exception_report.h"
#include "platform/qt/keys.h"
#include "services/lvm_connector.h"
#include "ui_wifi_config.h"

namespace {

// Refuses, as they are typed, characters that code page 1252 does not carry.
class Cp1252Validator : public QValidator {
 public:
  using QValidator::QValidator;
  State validate(QString& input, int&) const override {
    return HV::Cp1252Text(input.toStdString()) ? Acceptable : Invalid;
  }
};

}  // namespace

Tf_WifiConfig* Tf_WifiConfig::Instance() {
  static Tf_WifiConfig* form = new Tf_WifiConfig;
  return form;
}

Tf_WifiConfig::Tf_WifiConfig(QWidget* parent) : FormBase(parent), ui_(std::make_unique<Ui::Tf_WifiConfig>()) {
  ui_->setupUi(this);
  btBack = ui_->btBack;
  btnApply = ui_->btnApply;
  swAp = ui_->swAp;
  swSta = ui_->swSta;
  swStaDhcp = ui_->swStaDhcp;
  cbApSec = ui_->cbApSec;
  edApSSID = ui_->edApSSID;
  edApPass = ui_->edApPass;
  edStaSSID = ui_->edStaSSID;
  edStaPass = ui_->edStaPass;
  edStaFixedIp = ui_->edStaFixedIp;
  recApSSID = ui_->recApSSID;
  recApPass = ui_->recApPass;
  recStaSSID = ui_->recStaSSID;
  recStaPass = ui_->recStaPass;
  recStaFixedIp = ui_->recStaFixedIp;
  layAp = ui_->layAp;
  laySta = ui_->laySta;
  tbApPass = ui_->tbApPass;
  tbApSec = ui_->tbApSec;
  tbStaDhcp = ui_->tbStaDhcp;
  tbStaFixedIp = ui_->tbStaFixedIp;
  panelBusy = ui_->panelBusy;
  fr_StatusFooter = ui_->fr_StatusFooter;
  FollowDayNightSheet(this, "tools");
  SetAlignLeft(btBack);
  keyboard_.Attach(this, ui_->vsb);
  KeepWheelForPage(ui_->vsb);
  const std::pair<QLineEdit*, int> limits[] = {{edApSSID, HV::kWifiSsidMaxLength},
                                               {edApPass, HV::kWifiPasswordMaxLength},
                                               {edStaSSID, HV::kWifiSsidMaxLength},
                                               {edStaPass, HV::kWifiPasswordMaxLength},
                                               {edStaFixedIp, HV::kWifiFixedIpMaxLength}};
  for (const auto& [ed, limit] : limits) {
    ed->setMaxLength(limit);
    ed->setValidator(new Cp1252Validator(ed));
    // Return leaves the edit (which ends the editing and runs its check).
    connect(ed, &QLineEdit::returnPressed, ed, [e = ed] { e->clearFocus(); });
  }
  SetNumericKeyboard(edStaFixedIp);
  for (QFrame* r : {recApSSID, recApPass, recStaSSID, recStaPass, recStaFixedIp}) r->hide();
  panelBusy->hide();
  TmAfterApplyWait.SetInterval(kAfterApplyWaitMs);
  TmAfterApplyWait.OnTimer = [this] { plat::qt::GuardedCall([this] { TmAfterApplyWaitTimer(); }); };

  connect(btBack, &QPushButton::clicked, this, [this] { Close(); });
  connect(btnApply, &QPushButton::clicked, this, [this] { plat::qt::GuardedCall([this] { btnApplyClick(); }); });
  connect(swAp, &QCheckBox::toggled, this, [this] {
    if (!syncing_) SyncModeSwitches(swAp);
  });
  connect(swSta, &QCheckBox::toggled, this, [this] {
    if (!syncing_) SyncModeSwitches(swSta);
  });
  connect(swStaDhcp, &QCheckBox::toggled, this, [this] { PlaceRows(); });
  connect(cbApSec, &QComboBox::currentIndexChanged, this, [this] { PlaceRows(); });
  const std::pair<QLineEdit*, HV::WifiCheck> edits[] = {{edApSSID, HV::WifiCheck::ApSsid},
                                                        {edApPass, HV::WifiCheck::ApPassword},
                                                        {edStaSSID, HV::WifiCheck::StaSsid},
                                                        {edStaPass, HV::WifiCheck::StaPassword},
                                                        {edStaFixedIp, HV::WifiCheck::StaFixedIp}};
  for (const auto& [ed, check] : edits)
    connect(ed, &QLineEdit::editingFinished, this, [this, c = check] { Validate(c); });
  OnClose = [this](FormBase*) { record_.reset(); };
  Retranslate();
}

Tf_WifiConfig::~Tf_WifiConfig() = default;

void Tf_WifiConfig::Retranslate() {
  ui_->retranslateUi(this);
  SetCaption(tr("WiFi Network"));
}

void Tf_WifiConfig::FormShow() {
  if (ToolsHooks().refreshFooter) ToolsHooks().refreshFooter(fr_StatusFooter);
  LoadRecord();
  PlaceRows();
  applying_ = false;
  panelBusy->hide();
  TmAfterApplyWait.SetEnabled(false);
}

void Tf_WifiConfig::FormKeyUp(int key) {
  // During the wait after applying, Back cannot leave.
  if (applying_ && key == plat::qt::kKeyBack) return;
  if (key == plat::qt::kKeyBack) Close();
}

void Tf_WifiConfig::LoadRecord() {
  const HV::WifiFormValues v = HV::WifiFormFromRecord(record_ ? *record_ : WifiConfigRecord{});
  {
    const QSignalBlocker a(swAp), b(swSta);
    swSta->setChecked(v.station);
    swAp->setChecked(!v.station);
  }
  SyncModeSwitches(v.station ? swSta : swAp);
  {
    const QSignalBlocker s(cbApSec);
    cbApSec->setCurrentIndex(v.securityIndex);
  }
  edApSSID->setText(QString::fromStdString(v.apSsid));
  edApPass->setText(QString::fromStdString(v.apPassword));
  edStaSSID->setText(QString::fromStdString(v.staSsid));
  edStaPass->setText(QString::fromStdString(v.staPassword));
  {
    const QSignalBlocker d(swStaDhcp);
    swStaDhcp->setChecked(v.dhcp);
  }
  edStaFixedIp->setText(QString::fromStdString(v.staFixedIp));
  for (QFrame* r : {recApSSID, recApPass, recStaSSID, recStaPass, recStaFixedIp}) r->hide();
}

void Tf_WifiConfig::SyncModeSwitches(QCheckBox* sender) {
  syncing_ = true;
  QCheckBox* other = sender == swAp ? swSta : swAp;
  other->setChecked(!sender->isChecked());
  syncing_ = false;
  layAp->setEnabled(swAp->isChecked());
  laySta->setEnabled(swSta->isChecked());
}

void Tf_WifiConfig::PlaceRows() {
  ShowBelow(tbApPass, tbApSec, cbApSec->currentIndex() != 0, true);
  ShowBelow(tbStaFixedIp, tbStaDhcp, !swStaDhcp->isChecked(), true);
}

HV::WifiFormValues Tf_WifiConfig::Values() const {
  HV::WifiFormValues v;
  v.station = swSta->isChecked();
  v.securityIndex = cbApSec->currentIndex();
  v.apSsid = edApSSID->text().toStdString();
  v.apPassword = edApPass->text().toStdString();
  v.staSsid = edStaSSID->text().toStdString();
  v.staPassword = edStaPass->text().toStdString();
  v.staFixedIp = edStaFixedIp->text().toStdString();
  v.dhcp = swStaDhcp->isChecked();
  return v;
}

QFrame* Tf_WifiConfig::RectOf(HV::WifiCheck check) const {
  switch (check) {
    case HV::WifiCheck::ApSsid: return recApSSID;
    case HV::WifiCheck::ApPassword: return recApPass;
    case HV::WifiCheck::StaSsid: return recStaSSID;
    case HV::WifiCheck::StaPassword: return recStaPass;
    case HV::WifiCheck::StaFixedIp: return recStaFixedIp;
    case HV::WifiCheck::None: break;
  }
  return nullptr;
}

bool Tf_WifiConfig::Validate(HV::WifiCheck check) {
  const bool ok = HV::WifiCheckPasses(check, Values());
  if (QFrame* rect = RectOf(check)) rect->setVisible(!ok);  // the red frame marks the failed edit
  if (!ok) ShowToast(tr(HV::WifiCheckMessage(check)));
  return ok;
}

void Tf_WifiConfig::btnApplyClick() {
  CLVMDevice* device = CLVMConnector::Instance()->GetDevice();
  if (device == nullptr) {
    OpenConnectPopup([this](int result) {
      if (result == 0) plat::qt::GuardedCall([this] { btnApplyClick(); });
    });
    return;
  }
  for (HV::WifiCheck c : {HV::WifiCheck::ApSsid, HV::WifiCheck::ApPassword, HV::WifiCheck::StaSsid,
                          HV::WifiCheck::StaPassword, HV::WifiCheck::StaFixedIp})
    if (!Validate(c)) return;
  const WifiConfigRecord record = HV::WifiRecordFromForm(Values());
  BusyCursor busy;
  if (device->WriteWifiConfig(record) != 0) {
    ShowToast(tr("Failed to apply WiFi settings"));
    return;
  }
  applying_ = true;
  panelBusy->setGeometry(rect());
  panelBusy->raise();
  panelBusy->show();
  TmAfterApplyWait.SetEnabled(true);
}

void Tf_WifiConfig::TmAfterApplyWaitTimer() {
  TmAfterApplyWait.SetEnabled(false);
  CLVMConnector::Instance()->Disconnect();
  Close();
  applying_ = false;
  panelBusy->hide();
}

#include "app/forms/wifi_config.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QValidator>
#include <QVBoxLayout>

#include "app/forms/toaster.h"
#include "app/layout_util.h"
#include "app/tool_hooks.h"
#include "platform/qt/exception_report.h"
#include "platform/qt/keys.h"
#include "services/lvm_connector.h"

namespace {

// The failed-check frame around an edit.
const QColor kErrorRed = QColor::fromRgb(0xD0, 0x5E, 0x5E);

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

Tf_WifiConfig::Tf_WifiConfig(QWidget* parent) : FormBase(parent) {
  setObjectName("Tf_WifiConfig");
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(0);
  auto* tb = new QWidget(this);
  tb->setFixedHeight(48);
  auto* h = new QHBoxLayout(tb);
  h->setContentsMargins(4, 2, 4, 2);
  btBack = new QPushButton(tb);
  btBack->setObjectName("btBack");
  btnApply = new QPushButton(tb);
  btnApply->setObjectName("btnApply");
  title_ = new QLabel(tb);
  title_->setAlignment(Qt::AlignCenter);
  for (QPushButton* b : {btBack, btnApply}) b->setMinimumHeight(44);
  h->addWidget(btBack);
  h->addWidget(title_, 1);
  h->addWidget(btnApply);
  SetAlignLeft(btBack);
  v->addWidget(tb);

  auto* vsb = new QScrollArea(this);
  vsb->setObjectName("vsb");
  vsb->setWidgetResizable(true);
  vsb->setFrameShape(QFrame::NoFrame);
  auto* inner = new QWidget;
  auto* iv = new QVBoxLayout(inner);
  iv->setContentsMargins(6, 6, 6, 6);
  iv->setSpacing(2);

  auto caption = [this](QWidget* parent, const char* text) {
    auto* l = new QLabel(parent);
    captions_.push_back({l, text});
    return l;
  };
  auto switchRow = [&](QWidget* parent, QBoxLayout* into, const char* name, const char* text, QCheckBox*& sw) {
    auto* row = new QWidget(parent);
    row->setObjectName(name);
    row->setMinimumHeight(44);
    auto* rh = new QHBoxLayout(row);
    rh->setContentsMargins(4, 0, 4, 0);
    rh->addWidget(caption(row, text), 1);
    sw = new QCheckBox(row);
    rh->addWidget(sw);
    into->addWidget(row);
    return row;
  };
  auto editRow = [&](QWidget* parent, QBoxLayout* into, const char* name, const char* text, QLineEdit*& ed,
                     const char* edName, QFrame*& rec, const char* recName, int maxLength) {
    auto* row = new QWidget(parent);
    row->setObjectName(name);
    auto* rv = new QVBoxLayout(row);
    rv->setContentsMargins(4, 2, 4, 2);
    rv->addWidget(caption(row, text));
    rec = new QFrame(row);
    rec->setObjectName(recName);
    QPalette pal = rec->palette();
    pal.setColor(QPalette::Window, kErrorRed);
    rec->setPalette(pal);
    rec->setAutoFillBackground(false);
    auto* rl = new QVBoxLayout(rec);
    rl->setContentsMargins(5, 5, 5, 5);
    ed = new QLineEdit(rec);
    ed->setObjectName(edName);
    ed->setMaxLength(maxLength);
    ed->setMinimumHeight(40);
    ed->setClearButtonEnabled(true);
    ed->setValidator(new Cp1252Validator(ed));
    rl->addWidget(ed);
    rv->addWidget(rec);
    into->addWidget(row);
    return row;
  };

  switchRow(inner, iv, "tbAP", "Access Point Mode", swAp);
  layAp = new QWidget(inner);
  layAp->setObjectName("layAp");
  auto* apv = new QVBoxLayout(layAp);
  apv->setContentsMargins(0, 0, 0, 12);
  editRow(layAp, apv, "tbApSSID", "SSID", edApSSID, "edApSSID", recApSSID, "recApSSID", HV::kWifiSsidMaxLength);
  tbApSec = new QWidget(layAp);
  tbApSec->setObjectName("tbApSec");
  tbApSec->setMinimumHeight(44);
  auto* sh = new QHBoxLayout(tbApSec);
  sh->setContentsMargins(4, 0, 4, 0);
  sh->addWidget(caption(tbApSec, "Security"), 1);
  cbApSec = new QComboBox(tbApSec);
  cbApSec->setObjectName("cbApSec");
  cbApSec->setMinimumHeight(40);
  sh->addWidget(cbApSec);
  apv->addWidget(tbApSec);
  tbApPass = editRow(layAp, apv, "tbApPass", "Password", edApPass, "edApPass", recApPass, "recApPass",
                     HV::kWifiPasswordMaxLength);
  iv->addWidget(layAp);

  switchRow(inner, iv, "tbSTA", "Station Mode", swSta);
  laySta = new QWidget(inner);
  laySta->setObjectName("laySta");
  auto* stv = new QVBoxLayout(laySta);
  stv->setContentsMargins(0, 0, 0, 12);
  editRow(laySta, stv, "tbStaSSID", "SSID", edStaSSID, "edStaSSID", recStaSSID, "recStaSSID", HV::kWifiSsidMaxLength);
  editRow(laySta, stv, "tbStaPass", "Password", edStaPass, "edStaPass", recStaPass, "recStaPass",
          HV::kWifiPasswordMaxLength);
  note_ = caption(laySta, "Both SSID and Password are case-sensitive");
  note_->setWordWrap(true);
  stv->addWidget(note_);
  tbStaDhcp = switchRow(laySta, stv, "tbStaDhcp", "Use DHCP", swStaDhcp);
  tbStaFixedIp = editRow(laySta, stv, "tbStaFixedIp", "Fixed IP", edStaFixedIp, "edStaFixedIp", recStaFixedIp,
                         "recStaFixedIp", HV::kWifiFixedIpMaxLength);
  SetNumericKeyboard(edStaFixedIp);
  iv->addWidget(laySta);
  iv->addStretch(1);
  vsb->setWidget(inner);
  v->addWidget(vsb, 1);

  fr_StatusFooter = new QFrame(this);
  fr_StatusFooter->setObjectName("fr_StatusFooter");
  fr_StatusFooter->setMinimumHeight(64);
  v->addWidget(fr_StatusFooter);

  panelBusy = new QLabel(this);
  panelBusy->setObjectName("panelBusy");
  panelBusy->setAlignment(Qt::AlignCenter);
  panelBusy->setAutoFillBackground(true);
  panelBusy->hide();

  FillSecurityItems();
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

void Tf_WifiConfig::FillSecurityItems() {
  cbApSec->clear();
  for (const char* item : {"Open", "WPA PSK", "WPA2 PSK", "WPA/WPA2 PSK"}) cbApSec->addItem(tr(item));
}

void Tf_WifiConfig::Retranslate() {
  SetCaption(tr("WiFi Network"));
  title_->setText(tr("WiFi Network"));
  btBack->setText(tr("Cancel"));
  btnApply->setText(tr("Apply"));
  for (const auto& [label, text] : captions_) label->setText(tr(text));
  panelBusy->setText(tr("Applying WiFi Settings..."));
  const int index = cbApSec->currentIndex();
  const QSignalBlocker block(cbApSec);
  FillSecurityItems();
  cbApSec->setCurrentIndex(index);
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
  for (QFrame* r : {recApSSID, recApPass, recStaSSID, recStaPass, recStaFixedIp}) r->setAutoFillBackground(false);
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
  if (QFrame* rect = RectOf(check)) {
    rect->setAutoFillBackground(!ok);  // the red frame marks the failed edit
    rect->update();
  }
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

#include "app/night_manager.h"

#include <QPalette>
#include <QPointer>

#include "platform/qt/style_manager.h"
#include "platform/std/message_bus.h"
#include "services/kvstore.h"
#include "services/visibility.h"

CNightManager* CNightManager::Instance() {
  static CNightManager* manager = new CNightManager;
  return manager;
}

int CNightManager::LoadMode() {
  CKVStore store(false);
  return store.GetInt("night_mode", 2);
}

void CNightManager::SaveMode(int mode) {
  CKVStore store(true);
  store.SetInt("night_mode", mode);
}

bool CNightManager::ComputeNight() {
  const int mode = LoadMode();
  return mode == 2 ? !HV::IsSunVisible() : mode != 0;
}

void CNightManager::Init() {
  nightState = false;  // the platform starts with its own style
  Apply(ComputeNight());
}

void CNightManager::Update() { Apply(ComputeNight()); }

void CNightManager::Apply(bool night) {
  if (nightState.HasValue() && nightState.Value() == night) return;
  nightState = night;  // before the style changes, so panels restyled by it see the new state
  plat::qt::StyleManager::SetStyleResource(night ? kNightStyle : "");
}

void CNightManager::SetMode(int mode) {
  SaveMode(mode >= 0 && mode <= 2 ? mode : 0);
  Apply(ComputeNight());
}

void OnFormStackChanged(const FormsManChangeMessage&) { CNightManager::Instance()->Update(); }

bool PanelColour(int kind, bool night, QRgb& argb) {
  static constexpr QRgb kDay[] = {0xFFFFFFFF, 0xFFE4E4E4, 0xFFC4C4C4};
  static constexpr QRgb kNight[] = {0xFF0A0A0A, 0xFF050505, 0xFF1C1C1C};
  if (kind < 0 || kind > 2) return false;
  argb = night ? kNight[kind] : kDay[kind];
  return true;
}

namespace {

void ApplyPanelColour(const int* kindStore, QWidget* panel) {
  const bool night = CNightManager::Instance()->nightState.Value();
  QRgb argb = 0;
  if (!PanelColour(*kindStore, night, argb)) return;
  QPalette palette = panel->palette();
  palette.setColor(QPalette::Window, QColor::fromRgba(argb));
  panel->setPalette(palette);
  panel->setAutoFillBackground(true);
}

}  // namespace

void StylePanelBackground(int* kindStore, QWidget* panel, int kind) {
  *kindStore = kind;
  QPointer<QWidget> guard(panel);
  const int id = plat::DefaultMessageBus().Subscribe<plat::qt::StyleChangedMessage>(
      [kindStore, guard](const plat::qt::StyleChangedMessage&) {
        if (guard) ApplyPanelColour(kindStore, guard);
      });
  QObject::connect(panel, &QObject::destroyed, [id] { plat::DefaultMessageBus().Unsubscribe(id); });
  ApplyPanelColour(kindStore, panel);
}

// The night style: off, on or automatic ("night_mode" 0, 1, 2; automatic is night while the sun
// is not visible at the observer's place). The night style sheet is applied through the style
// manager; every form-stack change and every observer-location change re-evaluates it. The
// panel styler gives chosen panels a grey that follows the night state. UI thread only.
#pragma once

#include <QWidget>

#include "app/forms_man.h"
#include "core/nullable.h"

class CNightManager {
 public:
  static CNightManager* Instance();

  // The night state last applied; empty until Init.
  HV::Nullable<bool> nightState;

  static constexpr const char* kNightStyle = ":/styles/night.qss";

  // Start-up: the platform starts in the day style (known), then the computed state is applied.
  void Init();
  // Re-evaluates and applies.
  void Update();
  // Applies night or day; nothing when that state is already applied.
  void Apply(bool night);
  // The settings form's choice: stored (0 for a value outside 0..2), applied at once.
  void SetMode(int mode);
  int GetMode() { return LoadMode(); }
  void SaveMode(int mode);
  int LoadMode();
  // Night by the stored mode (and the sun, in automatic mode).
  bool ComputeNight();

  CNightManager(const CNightManager&) = delete;
  CNightManager& operator=(const CNightManager&) = delete;

 private:
  CNightManager() = default;
};

// The form-stack listener: re-evaluates the night style on any change.
void OnFormStackChanged(const FormsManChangeMessage& message);

// Makes panel's background the grey of kind (0, 1 or 2; another kind leaves it) by day or night,
// now and after every style change. The int at kindStore holds the kind; the caller keeps it
// alive as long as the panel. Raises "Read null Nullable" before the night manager's Init.
void StylePanelBackground(int* kindStore, QWidget* panel, int kind);
// The panel's colour for kind by day or night (ARGB); false for another kind.
bool PanelColour(int kind, bool night, QRgb& argb);

// Fixture for the shooting-mode forms: the device fixture (window over a plain host form, the
// simulated tracker, the process's connector), a profile-save dialog of the test's own, the
// location form's opening counted instead of shown, and the settings file read back as JSON.
// A test builds its own mode form and hands it to Own(); TearDown closes every form above the
// host (so the toaster's band goes back) before the forms go.
#pragma once

#include <QLabel>
#include <QPushButton>

#include <memory>
#include <string>
#include <vector>

#include "app/forms/params_base.h"
#include "app/forms/profile_save.h"
#include "services/kvstore.h"
#include "services/loc_manager.h"
#include "tests/app/device_fixture.h"

namespace app_test {

class ParamsTest : public DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    TToaster::Instance()->Label()->clear();  // no toast of an earlier test counts
    HV::CLocManager::Instance()->Init();  // the fresh folder's site: latitude 0, northern
    save_ = std::make_unique<Tf_ProfileSave>();
    Tf_ProfileSave::SetInstanceForTesting(save_.get());
    savedOpener_ = Tf_ParamsBase::LocationOpener();
    Tf_ParamsBase::LocationOpener() = [this] { ++locationOpens_; };
  }
  void TearDown() override {
    BackToHost();
    forms_.clear();
    Tf_ProfileSave::SetInstanceForTesting(nullptr);
    save_.reset();
    Tf_ParamsBase::LocationOpener() = savedOpener_;
    DeviceTest::TearDown();
  }
  // Keeps form until the end of the test (closed before it goes).
  template <class F>
  F* Own(std::unique_ptr<F> form) {
    F* raw = form.get();
    forms_.push_back(std::move(form));
    return raw;
  }
  // Shows form over the current one.
  void Show(plat::qt::FormBase* form) {
    fm_.Show(form);
    ProcessQueued();
  }
  void BackToHost() {
    while (fm_.GetCurrentForm() != nullptr && fm_.GetCurrentForm() != &host_) {
      fm_.GetCurrentForm()->Close();
      ProcessQueued();
    }
  }
  // The settings file as JSON (the byte-order mark left out); an empty object when missing.
  CKVStore::Json Settings() const {
    CKVStore::Json root;
    CKVStore::ParseFileText(ReadFile(), root);
    return root;
  }
  // The settings file's text after its byte-order mark.
  std::string SettingsText() const {
    const std::string bytes = ReadFile();
    return bytes.rfind("\xEF\xBB\xBF", 0) == 0 ? bytes.substr(3) : bytes;
  }
  static void SetLocation(bool set) { HV::CLocManager::Instance()->SetLocationSet(set); }

  std::unique_ptr<Tf_ProfileSave> save_;
  std::function<void()> savedOpener_;
  int locationOpens_ = 0;
  std::vector<std::unique_ptr<plat::qt::FormBase>> forms_;
};

}  // namespace app_test

// Fixture for the window's tests on Qt's offscreen platform: a fresh settings folder (standing
// in for the executable's folder), the test clock, a dialog service that answers without
// showing anything, and a window with a main form under a form manager of the test's own.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QObject>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/forms_man.h"
#include "platform/qt/dialog_service.h"
#include "platform/qt/form_base.h"
#include "platform/qt/timer.h"
#include "platform/qt/window.h"
#include "platform/std/app_folder.h"
#include "platform/std/test_time_source.h"

namespace app_test {

// Runs what has been queued for the GUI thread (and what that queues in turn).
inline void ProcessQueued() {
  for (int i = 0; i < 5; ++i) {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
  }
}

// The files mapped into this process (its libraries) whose path holds part, each once.
inline std::vector<std::string> MappedLibraries(const std::string& part) {
  std::vector<std::string> found;
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);) {
    const size_t path = line.find('/');
    if (path == std::string::npos || line.find(part, path) == std::string::npos) continue;
    const std::string name = line.substr(path);
    if (std::find(found.begin(), found.end(), name) == found.end()) found.push_back(name);
  }
  return found;
}

// Counts the events of one type that an object gets (a restyle: QEvent::StyleChange), and calls
// back on each. It watches from its making on; the last filter installed sees an event first.
class EventSpy : public QObject {
 public:
  EventSpy(QObject* watched, QEvent::Type type, std::function<void()> onEvent = {})
      : watched_(watched), type_(type), onEvent_(std::move(onEvent)) {
    watched->installEventFilter(this);
  }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == type_) {
      ++count;
      if (onEvent_) onEvent_();
    }
    return QObject::eventFilter(watched, event);
  }
  const char* ClassName() const { return watched_->metaObject()->className(); }
  int count = 0;

 private:
  QObject* watched_;
  QEvent::Type type_;
  std::function<void()> onEvent_;
};

// A plain form with a close handler of its own that counts its calls.
class PlainForm : public plat::qt::FormBase {
 public:
  explicit PlainForm(const char* name) {
    setObjectName(name);
    OnClose = [this](FormBase* sender) {
      ++ownCloses;
      lastSender = sender;
      if (onOwnClose) onOwnClose();
    };
  }
  int ownCloses = 0;
  FormBase* lastSender = reinterpret_cast<FormBase*>(1);
  std::function<void()> onOwnClose;
};

// The settings folders the fixtures have made and not yet removed. A process that ends with one
// still there (a test body that ends the process, so its fixture never tears down) names it and
// fails: nothing a test makes may outlive it.
inline std::set<std::string>& LiveSettingsFolders() {
  static std::set<std::string> folders;
  return folders;
}

inline void FailOnSettingsFolderLeft() {
  if (LiveSettingsFolders().empty()) return;
  for (const std::string& folder : LiveSettingsFolders())
    std::fprintf(stderr, "test folder left behind: %s\n", folder.c_str());
  std::fflush(stderr);
  std::_Exit(3);
}

class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static const bool checked = (LiveSettingsFolders(), std::atexit(FailOnSettingsFolderLeft) == 0);
    (void)checked;
    std::string pattern = (std::filesystem::temp_directory_path() / "lumi-app-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    LiveSettingsFolders().insert(pattern);
    plat::SetExecutableDirOverride(dir_.string());
  }
  void TearDown() override {
    ProcessQueued();
    plat::SetExecutableDirOverride("");
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
    if (!std::filesystem::exists(dir_, ec)) LiveSettingsFolders().erase(dir_.string());
  }
  std::string ReadFile(const std::string& name = "Settings.txt") const {
    std::ifstream in(dir_ / name, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  }
  void WriteFile(const std::string& bytes, const std::string& name = "Settings.txt") const {
    std::ofstream out(dir_ / name, std::ios::binary | std::ios::trunc);
    out << bytes;
  }
  // Moves the test clock, firing the window's timers that fall due on the way.
  int Advance(int64_t ms) { return plat::qt::AdvanceTestClock(*time_, ms); }

  std::filesystem::path dir_;
  plat::ScopedTestTime time_;
  plat::qt::TestDialogService dialogs_;
};

// A window whose main form is `main`, announced to a form manager of the test's own.
class WindowTest : public SettingsTest {
 protected:
  void SetUp() override {
    SettingsTest::SetUp();
    CFormsMan::SetInstanceForTesting(&fm_);
    window_ = std::make_unique<plat::qt::Window>();
  }
  void TearDown() override {
    window_.reset();
    CFormsMan::SetInstanceForTesting(nullptr);
    SettingsTest::TearDown();
  }
  // Makes form the main form and shows the window.
  void StartWith(plat::qt::FormBase* form) {
    window_->SetMainForm(form);
    window_->show();
    ProcessQueued();
  }

  CFormsMan fm_;
  std::unique_ptr<plat::qt::Window> window_;

 public:
  // For a test body run outside the framework's own calls (a death-test child).
  void SetUpForChild() { SetUp(); }
  void TearDownForChild() { TearDown(); }
};

}  // namespace app_test

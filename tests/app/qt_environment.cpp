// The QApplication every window test runs in (offscreen unless the caller chose a platform),
// with the program's dispatcher, style, translator and resources, the clock read as UTC, and the
// build's location sensor read from this build's positioning module.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "app/program.h"
#include "platform/qt/exception_report.h"
#include "platform/qt/location_sensor.h"
#include "platform/qt/qt_dispatcher.h"
#include "platform/qt/qt_translator.h"
#include "platform/qt/style_manager.h"

namespace {

plat::qt::Application* g_app = nullptr;

// Qt keeps its runtime files in XDG_RUNTIME_DIR. Where that is unset (a fresh machine, CI), Qt
// would make runtime-<user> in the temporary folder and leave it there, shared by every test
// process. The process gets a private folder instead, removed when it ends; the processes it
// starts with its environment (death tests) use it too, and the process that made it removes it.
class PrivateRuntimeDir {
 public:
  void MakeUnlessSet() {
    const char* set = ::getenv("XDG_RUNTIME_DIR");
    if ((set != nullptr && set[0] != '\0') || !path_.empty()) return;
    std::string pattern = (std::filesystem::temp_directory_path() / "lumi-runtime-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr) << "cannot make a runtime folder in the temporary folder";
    path_ = pattern;
    owner_ = ::getpid();
    ::setenv("XDG_RUNTIME_DIR", path_.c_str(), 1);
  }
  ~PrivateRuntimeDir() {
    if (path_.empty() || ::getpid() != owner_) return;  // a forked child leaves it to its parent
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }

 private:
  std::string path_;
  pid_t owner_ = 0;
};
PrivateRuntimeDir g_runtimeDir;

class QtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    g_runtimeDir.MakeUnlessSet();
    setenv("TZ", "UTC", 1);
    tzset();
    g_app = new plat::qt::Application(argc_, argv_);
    dispatcher_ = std::make_unique<plat::qt::ScopedQtDispatcher>();
    InitAppResources();
    plat::qt::StyleManager::InitDayStyle();
    plat::qt::InstallTranslator();
#ifdef LUMI_POSITIONING_MODULE_PATH
    plat::qt::SetPositioningModuleForTesting(LUMI_POSITIONING_MODULE_PATH);
#endif
  }
  void TearDown() override {
    dispatcher_.reset();
    // The application object stays (g_app): process-wide forms and managers outlive the tests.
  }

 private:
  static inline int argc_ = 1;
  static inline char arg0_[16] = "test_app";
  static inline char* argv_[2] = {arg0_, nullptr};
  std::unique_ptr<plat::qt::ScopedQtDispatcher> dispatcher_;
};

[[maybe_unused]] ::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

}  // namespace

// The QApplication every window test runs in (offscreen unless the caller chose a platform),
// with the program's dispatcher, style, translator and resources, and the clock read as UTC.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <memory>

#include "app/program.h"
#include "platform/qt/exception_report.h"
#include "platform/qt/qt_dispatcher.h"
#include "platform/qt/qt_translator.h"
#include "platform/qt/style_manager.h"

namespace {

plat::qt::Application* g_app = nullptr;

class QtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("TZ", "UTC", 1);
    tzset();
    g_app = new plat::qt::Application(argc_, argv_);
    dispatcher_ = std::make_unique<plat::qt::ScopedQtDispatcher>();
    InitAppResources();
    plat::qt::StyleManager::InitDayStyle();
    plat::qt::InstallTranslator();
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

#include "app/program.h"

#include <QEventLoop>
#include <QResource>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/app_core.h"
#include "app/app_hooks.h"
#include "app/forms/browser_form.h"
#include "app/forms/location_form.h"
#include "app/forms/main_form.h"
#include "app/forms_man.h"
#include "app/night_manager.h"
#include "app/tools_wiring.h"
#include "app/wire_forms.h"
#include "platform/qt/dialog_service.h"
#include "platform/qt/end_signals.h"
#include "platform/qt/exception_report.h"
#include "platform/qt/font_warm_up.h"
#include "platform/qt/qt_dispatcher.h"
#include "platform/qt/qt_translator.h"
#include "platform/qt/style_manager.h"
#include "platform/qt/window.h"
#include "platform/std/app_folder.h"
#include "platform/std/message_bus.h"
#include "platform/std/process_memory.h"
#include "services/file_util.h"
#include "services/kvstore.h"
#include "services/lang_manager.h"
#include "services/loc_manager.h"
#include "services/lvm_connector.h"

AppHooks& Hooks() {
  static AppHooks hooks;
  return hooks;
}

static void InitResourcesOutsideNamespaces() { Q_INIT_RESOURCE(resources); }

void InitAppResources() {
  static const bool done = (InitResourcesOutsideNamespaces(), true);
  (void)done;
}

void RemoveBrandLanguages(CLangManager& languages, char brand) {
  if (brand != 'k') languages.RemoveLanguage("ja");
}

void InitApplication() {
  CKVStore::FileName = "Settings.txt";
  HV::CAppCore* core = HV::CAppCore::Instance();
  SetAppVersionText(core->GetVersionString().toStdString());
  RemoveBrandLanguages(CLangManager::Instance(), core->brand);
  CLangManager::Instance().ApplySavedLanguage();
  CFormsMan::Instance()->title = core->GetAppTitle();
  HV::CLocManager::Instance()->Init();
  if (Hooks().clearLocationStartupFlag) Hooks().clearLocationStartupFlag();
}

void InitAfterMainForm() {
  CNightManager::Instance()->Init();
  static const int subscription =
      plat::DefaultMessageBus().Subscribe<FormsManChangeMessage>([](const FormsManChangeMessage& m) {
        OnFormStackChanged(m);
      });
  (void)subscription;
  if (Hooks().locationStartup) Hooks().locationStartup();
}

void DisconnectDevice() { CLVMConnector::Instance()->Disconnect(); }

bool EndAsMainMenuExit() {
  plat::qt::Window* w = plat::qt::Window::Instance();
  if (w == nullptr || w->Ending() || w->MainForm() == nullptr) return false;
  plat::qt::EndSignals::EndUnderWay();  // the forms' closes may wait on the device
  plat::qt::FormBase* main = w->MainForm();
  for (plat::qt::FormBase* page = w->CurrentPage(); page != nullptr && page != main; page = w->CurrentPage()) {
    plat::qt::GuardedCall([page] { page->Close(); });
    if (w->CurrentPage() == page) break;  // a form that did not close
  }
  if (w->CurrentPage() == main) plat::qt::GuardedCall([main] { main->Close(); });
  if (!w->Ending()) {  // what the main form's close would have done
    plat::qt::GuardedCall(DisconnectDevice);
    w->EndProgram();
  }
  return true;
}

namespace {

// Shows the text of an exception that ended the program and waits until it is answered.
void ShowFatal(std::exception_ptr error) {
  const QString text = QString::fromStdString(plat::qt::ExceptionText(error));
  QEventLoop loop;
  bool answered = false;
  plat::qt::DialogService::Instance().MessageDialog(text, false, [&](int) {
    answered = true;
    loop.quit();
  });
  if (!answered) loop.exec();
}

}  // namespace

int RunGuarded(const std::function<void()>& startUp) {
  try {
    startUp();
    QApplication::exec();
    return 0;
  } catch (...) {
    ShowFatal(std::current_exception());
    return 1;
  }
}

Tf_Main* StartUp() {
  WireForms();
  InitApplication();
  WireTools();
  plat::qt::FontWarmUp::Wait();  // the first widget follows
  QApplication::setApplicationDisplayName(HV::CAppCore::Instance()->GetAppTitle());
  auto* window = new plat::qt::Window;  // lives as long as the process
  Tf_Main* main = Tf_Main::Instance();
  window->SetMainForm(main);
  window->show();
  return main;
}

int ProgramMain(int argc, char** argv) {
  plat::qt::FontWarmUp::Start();  // while the application below connects to the display
  plat::qt::Application app(argc, argv);
  // A signal, the session manager's quit and the end of the event loop by any other way all end
  // the program as the main menu's exit does, from the event loop.
  plat::qt::EndSignals endSignals([](int) { EndAsMainMenuExit(); });
  app.onQuitRequest = EndAsMainMenuExit;
  QObject::connect(&app, &QCoreApplication::aboutToQuit, [] { EndAsMainMenuExit(); });
  plat::qt::ScopedQtDispatcher dispatcher;
  InitAppResources();
  plat::qt::StyleManager::InitDayStyle();
  plat::qt::InstallTranslator();
  return RunGuarded([] {
    Tf_Main* main = StartUp();
    // For start-up checks (an installed copy, the benchmark): once the window is up, say where
    // the resources were found and how much memory the process holds, then close the main form,
    // which ends the program.
    if (const char* quit = std::getenv("LUMI_QUIT_AFTER_SHOWN"); quit != nullptr && *quit != '\0')
      QTimer::singleShot(0, main, [main] {
        std::printf("languages: %d\nlanguage file: %s\nhelp: %s\nsettings: %s\nresident: %ld KiB\n",
                    CLangManager::Instance().LanguageCount(), plat::ResourcePath("lang.lng").c_str(),
                    HelpPagePath("help", "connect-help.html", "en").c_str(), plat::SettingsDir().c_str(),
                    plat::ResidentKb());
        std::fflush(stdout);
        main->Close();
      });
  });
}

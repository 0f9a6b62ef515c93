// bench-links: lumi_app
// A switch between day and night with every form of the console created and opened once, the
// settings form showing (where the user makes the switch): from the night manager's switch to
// the moment the window has handled all it left queued (style changes, layouts, the window's
// repaint), each way, beside the bare restyle of the same forms in the same run: the
// application's style sheet set to the night style, or emptied, alone. Accessibility is on, as
// it is for a user with a screen reader or on-screen keyboard (--no-accessibility turns it off).
// Prints the medians and the ratios to the bare restyle. A switch is that restyle and, after it,
// each form's own day or night sheet set anew: that cost it (about 1.2 to 1.3 times the bare
// restyle) before a switch also set a new style, a second restyle of every widget (about 2).
// Offscreen unless QT_QPA_PLATFORM says otherwise (QT_QPA_PLATFORM=xcb under Xvfb measures the
// same with a real X server). A measure of the kind of the time until the window answers a window
// manager's ping again, a little longer: it holds the repaint too. The settings file is the benchmark's own: the serial port, which does not
// exist (so the main menu's silent connection makes no network search), and the day style.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QAbstractEventDispatcher>
#include <QAccessible>
#include <QApplication>
#include <QFile>
#include <QPointer>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/forms/browser_form.h"
#include "app/forms/connect_popup.h"
#include "app/forms/location_form.h"
#include "app/forms/main_form.h"
#include "app/forms/manual.h"
#include "app/forms/params_ap.h"
#include "app/forms/params_atl.h"
#include "app/forms/params_reglong.h"
#include "app/forms/polar_scope.h"
#include "app/forms/profile_save.h"
#include "app/forms/response_time.h"
#include "app/forms/settings.h"
#include "app/forms/toaster.h"
#include "app/forms/wifi_config.h"
#include "app/forms_man.h"
#include "app/night_manager.h"
#include "app/program.h"
#include "bench/median_reporter.h"
#include "platform/qt/exception_report.h"
#include "platform/qt/qt_dispatcher.h"
#include "platform/qt/qt_translator.h"
#include "platform/qt/style_manager.h"
#include "platform/qt/window.h"
#include "platform/std/app_folder.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Counts the paints of the window's pages, so a measurement can tell that the window was redrawn.
class PaintCounter : public QObject {
 public:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint && watched == page) ++paints;
    return false;
  }
  QPointer<QWidget> page;
  int paints = 0;
};

// Qt's messages, but for the offscreen platform's notice at every showing of a form, which would
// bury the results.
QtMessageHandler g_qtMessages = nullptr;
void QuietMessages(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (!text.contains("propagateSizeHints") && g_qtMessages != nullptr) g_qtMessages(type, context, text);
}

PaintCounter* g_paints = nullptr;
QString g_nightSheet;
int g_unpainted = 0;  // measurements after which the showing page was not repainted

// Until nothing is left queued: posted events (style changes, layouts, update requests, which
// repaint the window) and whatever the platform has waiting.
void Drain() {
  QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
  for (int round = 0; round < 1000; ++round) {
    QCoreApplication::sendPostedEvents();
    if (!dispatcher->processEvents(QEventLoop::AllEvents)) break;
  }
}

// Times a switch up to the drained queue; the showing page must have been repainted. Never
// inlined, so a profiler can count this part alone (valgrind --toggle-collect='*TimedMs*').
[[gnu::noinline]] double TimedMs(const std::function<void()>& change) {
  Drain();
  const int paints = g_paints->paints;
  const Clock::time_point begin = Clock::now();
  change();
  Drain();
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
  if (g_paints->paints == paints) ++g_unpainted;
  return ms;
}

void Apply(bool night) { CNightManager::Instance()->Apply(night); }

// The switch the settings form makes (its save of the choice aside), each way.
void BM_SwitchToNight(benchmark::State& state) {
  for (auto _ : state) {
    Apply(false);
    state.SetIterationTime(TimedMs([] { Apply(true); }) / 1e3);
  }
  Apply(false);
}
void BM_SwitchToDay(benchmark::State& state) {
  for (auto _ : state) {
    Apply(true);
    state.SetIterationTime(TimedMs([] { Apply(false); }) / 1e3);
  }
  Apply(false);
}

// The bare restyle of the same forms, by day: the application's style sheet alone.
void BM_BareSheetToNight(benchmark::State& state) {
  Apply(false);
  for (auto _ : state) {
    qApp->setStyleSheet(QString());
    state.SetIterationTime(TimedMs([] { qApp->setStyleSheet(g_nightSheet); }) / 1e3);
  }
  qApp->setStyleSheet(QString());
}
void BM_BareSheetToDay(benchmark::State& state) {
  Apply(false);
  for (auto _ : state) {
    qApp->setStyleSheet(g_nightSheet);
    state.SetIterationTime(TimedMs([] { qApp->setStyleSheet(QString()); }) / 1e3);
  }
  qApp->setStyleSheet(QString());
}

// Each repetition is one switch (21 unless --benchmark_repetitions says otherwise).
BENCHMARK(BM_SwitchToNight)->UseManualTime()->Iterations(1)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SwitchToDay)->UseManualTime()->Iterations(1)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareSheetToNight)->UseManualTime()->Iterations(1)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareSheetToDay)->UseManualTime()->Iterations(1)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);

// Shows form over the current one as the main menu does, lets it settle, and closes it again.
void OpenOnce(plat::qt::FormBase* form) {
  CFormsMan::Instance()->Show(form);
  Drain();
  form->Close();
  Drain();
}

// Every form created through its factory and opened once through the form manager; the toaster
// and the connect popup created; the settings form left showing. Counts the widgets.
int OpenEveryForm() {
  for (plat::qt::FormBase* form : std::initializer_list<plat::qt::FormBase*>{
           Tf_ParamsAP::Instance(), Tf_ParamsATL::Instance(), Tf_ParamsRegLong::Instance(), Tf_Manual::Instance(),
           Tf_PolarScope::Instance(), Tf_Location::Instance(), Tf_Browser::Instance(), Tf_WifiConfig::Instance(),
           Tf_ResponseTime::Instance(), Tf_ProfileSave::Instance()})
    OpenOnce(form);
  Tf_ConnectPopup::Instance();
  ShowToast("Communication error");
  CFormsMan::Instance()->Show(Tf_Settings::Instance());
  Drain();
  return static_cast<int>(QApplication::allWidgets().size());
}

void PrintRatio(const bench::MedianReporter& reporter, const char* what, const char* measured, const char* bare) {
  const double m = reporter.Median(measured, 1e6);
  const double b = reporter.Median(bare, 1e6);
  if (m < 0 || b <= 0) return;
  std::printf("%s: median %.1f ms; bare restyle median %.1f ms; ratio %.2f (aim <= 1.3)\n", what, m, b, m / b);
}

}  // namespace

int main(int argc, char** argv) {
  bool accessibility = true;
  static char repetitions[] = "--benchmark_repetitions=21";
  std::vector<char*> args{argv[0], repetitions};  // a later --benchmark_repetitions wins
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--no-accessibility") == 0)
      accessibility = false;
    else
      args.push_back(argv[i]);
  }
  int n = static_cast<int>(args.size());
  ::setenv("QT_QPA_PLATFORM", std::getenv("QT_QPA_PLATFORM") ? std::getenv("QT_QPA_PLATFORM") : "offscreen", 1);
  std::string folder = (fs::temp_directory_path() / "lumi-bench-XXXXXX").string();
  if (::mkdtemp(folder.data()) == nullptr) return 1;
  plat::SetExecutableDirOverride(folder);
  std::ofstream(fs::path(folder) / "Settings.txt")
      << R"({"cxn.commtype":1,"cxn.serialname":"/dev/lumivor-bench-no-such-port","night_mode":0})";

  g_qtMessages = qInstallMessageHandler(QuietMessages);
  int qtArgc = 1;
  plat::qt::Application app(qtArgc, argv);
  plat::qt::ScopedQtDispatcher dispatcher;
  InitAppResources();
  plat::qt::StyleManager::InitDayStyle();
  plat::qt::InstallTranslator();
  if (accessibility) QAccessible::setActive(true);
  {
    QFile sheet(CNightManager::kNightStyle);
    if (!sheet.open(QIODevice::ReadOnly)) return 1;
    g_nightSheet = QString::fromUtf8(sheet.readAll());
  }
  StartUp();
  Drain();
  const int widgets = OpenEveryForm();
  PaintCounter paints;
  paints.page = Tf_Settings::Instance();
  g_paints = &paints;
  qApp->installEventFilter(&paints);

  if (!bench::InitializeInterleaved(n, args.data())) return 1;
  bench::MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  std::printf("%d widgets, accessibility %s, platform %s\n", widgets, accessibility ? "on" : "off",
              qPrintable(QGuiApplication::platformName()));
  if (g_unpainted > 0) std::printf("warning: %d measurements ended without a repaint of the page\n", g_unpainted);
  PrintRatio(reporter, "switch to night", "BM_SwitchToNight", "BM_BareSheetToNight");
  PrintRatio(reporter, "switch to day", "BM_SwitchToDay", "BM_BareSheetToDay");
  qApp->removeEventFilter(&paints);
  std::error_code ec;
  fs::remove_all(folder, ec);
  std::fflush(stdout);
  // The forms are the process's own and live to its end, as in the console.
  std::_Exit(0);
}

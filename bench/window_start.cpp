// bench-links: Qt6::Widgets
// The console's cold start, from exec to its first shown main window, and its peak resident
// memory, against a bare Qt Widgets program that shows one 320x600 window holding a stacked
// widget (this program itself, run with --bare-window). Both run on the same platform plugin
// (offscreen unless QT_QPA_PLATFORM says otherwise), alternating, in one run; each prints a line
// once its window is shown and then ends. Prints the medians and the ratios (aim: <= 1.5).
// The console makes no connection attempt at start-up yet; once its connect window does, this
// must hand it settings that select a serial port that does not exist, so no search is timed.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QMainWindow>
#include <QStackedWidget>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/recording_reporter.h"

namespace {

int BareWindow(int argc, char** argv) {
  QApplication app(argc, argv);
  QMainWindow window;
  auto* stack = new QStackedWidget(&window);
  stack->addWidget(new QWidget);
  window.setCentralWidget(stack);
  window.resize(320, 600);
  window.show();
  QTimer::singleShot(0, &app, [] {
    std::printf("shown\n");
    std::fflush(stdout);
    QCoreApplication::quit();
  });
  return QApplication::exec();
}

struct Start {
  double ms = 0;     // exec to the first line on standard output
  long maxRssKb = 0;  // peak resident set of the whole run
  bool ok = false;
};

Start Spawn(const std::vector<std::string>& args) {
  Start result;
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return result;
  const auto t0 = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], 1);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 2);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::setenv("LUMI_QUIT_AFTER_SHOWN", "1", 1);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(out[1]);
  char c;
  const bool gotLine = ::read(out[0], &c, 1) == 1;
  const auto t1 = std::chrono::steady_clock::now();
  while (::read(out[0], &c, 1) == 1) {
  }
  ::close(out[0]);
  int status = 0;
  struct rusage usage {};
  ::wait4(pid, &status, 0, &usage);
  result.ms = std::chrono::duration<double, std::milli>(t1 - t0).count();
  result.maxRssKb = usage.ru_maxrss;
  result.ok = gotLine && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return result;
}

std::string g_self;
std::vector<double> g_consoleMs, g_bareMs, g_consoleKb, g_bareKb;

void BM_ConsoleThenBareWindow(benchmark::State& state) {
  for (auto _ : state) {
    const Start console = Spawn({LUMI_CONSOLE_PATH});
    const Start bare = Spawn({g_self, "--bare-window"});
    if (!console.ok || !bare.ok) {
      state.SkipWithError("a program did not show its window");
      break;
    }
    g_consoleMs.push_back(console.ms);
    g_bareMs.push_back(bare.ms);
    g_consoleKb.push_back(static_cast<double>(console.maxRssKb));
    g_bareKb.push_back(static_cast<double>(bare.maxRssKb));
  }
}
BENCHMARK(BM_ConsoleThenBareWindow)->Iterations(15)->Unit(benchmark::kMillisecond);

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--bare-window") == 0) return BareWindow(argc, argv);
  g_self = argv[0][0] == '/' ? argv[0] : std::string(get_current_dir_name()) + "/" + argv[0];
  ::setenv("QT_QPA_PLATFORM", std::getenv("QT_QPA_PLATFORM") ? std::getenv("QT_QPA_PLATFORM") : "offscreen", 1);
  if (!bench::RunAndRecord(argc, argv)) return 1;
  if (g_consoleMs.empty()) return 0;
  const double cMs = Median(g_consoleMs), bMs = Median(g_bareMs);
  const double cKb = Median(g_consoleKb), bKb = Median(g_bareKb);
  std::printf("start to shown window: console %.1f ms, bare %.1f ms, ratio %.2f (aim <= 1.5)\n", cMs, bMs,
              bMs > 0 ? cMs / bMs : 0.0);
  std::printf("peak resident memory: console %.0f KiB, bare %.0f KiB, ratio %.2f (aim <= 1.5)\n", cKb, bKb,
              bKb > 0 ? cKb / bKb : 0.0);
  return 0;
}

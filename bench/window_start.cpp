// bench-links: Qt6::Widgets platform_std
// The console's cold start, from exec to its first shown main window, and its resident memory
// once shown, against a bare Qt Widgets program that shows one 320x600 window holding a stacked
// widget (this program itself, run with --bare-window). Both run on the same platform plugin
// (offscreen unless QT_QPA_PLATFORM says otherwise), alternating, in one run; each prints its
// lines once its window is shown (the resident set among them) and then ends. Prints the medians
// and the ratios (aims: start <= 1.3, memory <= 1.5).
// The console runs from a copy in a scratch folder (with its language file and help pages), so
// its settings file is the benchmark's own: a serial connection on a port that does not exist,
// so its silent connection attempt at the first showing makes no network search that would be
// timed, and the day style, so the result does not depend on the hour.
#include <fcntl.h>
#include <stdlib.h>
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
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/recording_reporter.h"
#include "platform/std/process_memory.h"

namespace {

namespace fs = std::filesystem;

int BareWindow(int argc, char** argv) {
  QApplication app(argc, argv);
  QMainWindow window;
  auto* stack = new QStackedWidget(&window);
  stack->addWidget(new QWidget);
  window.setCentralWidget(stack);
  window.resize(320, 600);
  window.show();
  QTimer::singleShot(0, &app, [] {
    std::printf("shown\nresident: %ld KiB\n", plat::ResidentKb());
    std::fflush(stdout);
    QCoreApplication::quit();
  });
  return QApplication::exec();
}

struct Start {
  double ms = 0;          // exec to the first byte on standard output
  long residentKb = 0;    // resident set once shown, as the program printed it
  long maxRssKb = 0;      // peak resident set of the whole run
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
  std::string text;
  char buf[512];
  ssize_t n = ::read(out[0], buf, sizeof buf);
  const auto t1 = std::chrono::steady_clock::now();
  const bool gotOutput = n > 0;
  while (n > 0) {
    text.append(buf, static_cast<size_t>(n));
    n = ::read(out[0], buf, sizeof buf);
  }
  ::close(out[0]);
  int status = 0;
  struct rusage usage {};
  ::wait4(pid, &status, 0, &usage);
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line))
    if (line.rfind("resident: ", 0) == 0) result.residentKb = std::strtol(line.c_str() + 10, nullptr, 10);
  result.ms = std::chrono::duration<double, std::milli>(t1 - t0).count();
  result.maxRssKb = usage.ru_maxrss;
  result.ok = gotOutput && result.residentKb > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return result;
}

// A copy of the console in a scratch folder, beside its language file and help pages; its
// settings file is written before every start.
class ConsoleCopy {
 public:
  bool Make() {
    std::string pattern = (fs::temp_directory_path() / "lumi-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) return false;
    dir_ = pattern;
    const fs::path built(LUMI_CONSOLE_PATH);
    std::error_code ec;
    fs::copy_file(built, dir_ / built.filename(), ec);
    if (ec) return false;
    fs::copy(built.parent_path() / "lang.lng", dir_ / "lang.lng", ec);
    fs::copy(built.parent_path() / "help", dir_ / "help", fs::copy_options::recursive, ec);
    exe_ = (dir_ / built.filename()).string();
    return true;
  }
  ~ConsoleCopy() {
    std::error_code ec;
    if (!dir_.empty()) fs::remove_all(dir_, ec);
  }
  // The settings of every start: the serial port, which does not exist, and the day style.
  void WriteSettings() const {
    std::ofstream(dir_ / "Settings.txt", std::ios::trunc)
        << R"({"cxn.commtype":1,"cxn.serialname":"/dev/lumivor-bench-no-such-port","night_mode":0})";
  }
  const std::string& Exe() const { return exe_; }

 private:
  fs::path dir_;
  std::string exe_;
};

std::string g_self;
ConsoleCopy* g_console = nullptr;
std::vector<double> g_consoleMs, g_bareMs, g_consoleKb, g_bareKb, g_consolePeakKb, g_barePeakKb;

void BM_ConsoleThenBareWindow(benchmark::State& state) {
  for (auto _ : state) {
    g_console->WriteSettings();
    const Start console = Spawn({g_console->Exe()});
    const Start bare = Spawn({g_self, "--bare-window"});
    if (!console.ok || !bare.ok) {
      state.SkipWithError("a program did not show its window");
      break;
    }
    g_consoleMs.push_back(console.ms);
    g_bareMs.push_back(bare.ms);
    g_consoleKb.push_back(static_cast<double>(console.residentKb));
    g_bareKb.push_back(static_cast<double>(bare.residentKb));
    g_consolePeakKb.push_back(static_cast<double>(console.maxRssKb));
    g_barePeakKb.push_back(static_cast<double>(bare.maxRssKb));
  }
}
BENCHMARK(BM_ConsoleThenBareWindow)->Iterations(15)->Unit(benchmark::kMillisecond);

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void PrintRatio(const char* what, const char* unit, double console, double bare, double aim) {
  std::printf("%s: console %.1f %s, bare %.1f %s, ratio %.2f (aim <= %.1f)\n", what, console, unit, bare, unit,
              bare > 0 ? console / bare : 0.0, aim);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--bare-window") == 0) return BareWindow(argc, argv);
  g_self = fs::canonical("/proc/self/exe").string();
  ::setenv("QT_QPA_PLATFORM", std::getenv("QT_QPA_PLATFORM") ? std::getenv("QT_QPA_PLATFORM") : "offscreen", 1);
  ConsoleCopy console;
  if (!console.Make()) {
    std::fprintf(stderr, "cannot copy the console into a scratch folder\n");
    return 1;
  }
  g_console = &console;
  if (!bench::RunAndRecord(argc, argv)) return 1;
  if (g_consoleMs.empty()) return 0;
  PrintRatio("start to shown window (median)", "ms", Median(g_consoleMs), Median(g_bareMs), 1.3);
  PrintRatio("resident memory once shown (median)", "KiB", Median(g_consoleKb), Median(g_bareKb), 1.5);
  std::printf("peak resident memory of the whole run (median): console %.0f KiB, bare %.0f KiB\n",
              Median(g_consolePeakKb), Median(g_barePeakKb));
  return 0;
}

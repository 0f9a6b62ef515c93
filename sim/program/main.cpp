// tracker-sim: the tracker simulator as a program, for demonstrations and manual tests. Parses the
// options, starts the simulator on UDP (and a pseudo-terminal with --pty), prints "udp <port>" and
// "pty <path>", serves until SIGINT or SIGTERM, then shuts down cleanly. Exit: 0 ok, 1 start-up
// failure or a failure while serving (the links' I/O or the log file; the reason on standard
// error), 2 bad options.
#include <arpa/inet.h>
#include <signal.h>
#include <unistd.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <map>
#include <string>
#include <string_view>

#include "sim/simulator.h"

namespace {

const char kUsage[] =
    "tracker-sim [--udp-port N] [--bind ADDR] [--pty LINK] [--profile 3.10|3.9] [--name TEXT]\n"
    "            [--time-scale X] [--seed N] [--drop-request P] [--drop-reply P]\n"
    "            [--delay-ms N] [--duplicate P] [--garble P] [--log FILE]\n";

struct BadOption {
  std::string message;
};

template <typename T>
T ParseInteger(const std::string& opt, const std::string& v, T lo, T hi) {
  T out{};
  const char* end = v.data() + v.size();
  auto [p, ec] = std::from_chars(v.data(), end, out, 10);
  if (v.empty() || ec != std::errc() || p != end || out < lo || out > hi)
    throw BadOption{"bad value for " + opt + ": " + v};
  return out;
}

double ParseReal(const std::string& opt, const std::string& v) {
  double out = 0;
  const char* end = v.data() + v.size();
  auto [p, ec] = std::from_chars(v.data(), end, out);
  if (v.empty() || ec != std::errc() || p != end || !std::isfinite(out))
    throw BadOption{"bad value for " + opt + ": " + v};
  return out;
}

double ParseProbability(const std::string& opt, const std::string& v) {
  const double p = ParseReal(opt, v);
  if (p < 0 || p > 1) throw BadOption{"bad value for " + opt + ": " + v};
  return p;
}

tracker_sim::Config ParseOptions(int argc, char** argv) {
  static const char* const kOptions[] = {"--udp-port", "--bind",       "--pty",        "--profile",
                                         "--name",     "--time-scale", "--seed",       "--drop-request",
                                         "--drop-reply", "--delay-ms", "--duplicate", "--garble",
                                         "--log"};
  std::map<std::string, std::string> given;
  for (int i = 1; i < argc; ++i) {
    const std::string opt = argv[i];
    bool known = false;
    for (const char* k : kOptions) known = known || opt == k;
    if (!known) throw BadOption{"unknown option: " + opt};
    if (given.count(opt)) throw BadOption{"option given twice: " + opt};
    if (i + 1 >= argc) throw BadOption{"missing value for " + opt};
    given[opt] = argv[++i];
  }

  tracker_sim::Config c;
  c.bindAddress = "0.0.0.0";
  c.udpPort = 11880;
  // The program only writes the log file; a long run must not pile the frames up in memory.
  c.logCapacity = 16;
  for (const auto& [opt, v] : given) {
    if (opt == "--udp-port") {
      c.udpPort = ParseInteger<uint16_t>(opt, v, 0, 65535);
    } else if (opt == "--bind") {
      in_addr a{};
      if (inet_pton(AF_INET, v.c_str(), &a) != 1) throw BadOption{"bad value for --bind: " + v};
      c.bindAddress = v;
    } else if (opt == "--pty") {
      if (v.empty()) throw BadOption{"bad value for --pty"};
      c.ptyLink = v;
    } else if (opt == "--profile") {
      if (v == "3.10")
        c.profile = tracker_sim::Profile::V3_10;
      else if (v == "3.9")
        c.profile = tracker_sim::Profile::V3_9;
      else
        throw BadOption{"bad value for --profile: " + v};
    } else if (opt == "--name") {
      if (v.size() > 32) throw BadOption{"--name takes at most 32 bytes"};
      c.name = v;
    } else if (opt == "--time-scale") {
      c.timeScale = ParseReal(opt, v);
      if (c.timeScale <= 0) throw BadOption{"bad value for --time-scale: " + v};
    } else if (opt == "--seed") {
      c.seed = ParseInteger<uint64_t>(opt, v, 0, UINT64_MAX);
    } else if (opt == "--drop-request") {
      c.random.dropRequest = ParseProbability(opt, v);
    } else if (opt == "--drop-reply") {
      c.random.dropReply = ParseProbability(opt, v);
    } else if (opt == "--delay-ms") {
      c.random.delayMs = ParseInteger<int64_t>(opt, v, 0, 600000);
    } else if (opt == "--duplicate") {
      c.random.duplicate = ParseProbability(opt, v);
    } else if (opt == "--garble") {
      c.random.garble = ParseProbability(opt, v);
    } else if (opt == "--log") {
      if (v.empty()) throw BadOption{"bad value for --log"};
      c.logFile = v;
    }
  }
  return c;
}

}  // namespace

int main(int argc, char** argv) {
  tracker_sim::Config config;
  try {
    config = ParseOptions(argc, argv);
  } catch (const BadOption& bad) {
    std::fprintf(stderr, "tracker-sim: %s\nusage: %s", bad.message.c_str(), kUsage);
    return 2;
  }

  // Block the stop signals before any thread starts, so that only sigwait below receives them.
  // SIGUSR1 is the simulator's own: its I/O thread failed.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGUSR1);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  config.onIoError = [](const std::string&) { ::kill(::getpid(), SIGUSR1); };

  try {
    tracker_sim::Simulator sim(config);
    sim.start();
    std::printf("udp %u\n", static_cast<unsigned>(sim.udpPort()));
    std::fflush(stdout);
    if (config.ptyLink) {
      std::printf("pty %s\n", sim.ptyPath().c_str());
      std::fflush(stdout);
    }
    int sig = 0;
    while (sigwait(&stopSignals, &sig) != 0) {
    }
    sim.stop();
    if (sig == SIGUSR1) {
      std::fprintf(stderr, "tracker-sim: %s\n", sim.ioError().c_str());
      return 1;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tracker-sim: %s\n", e.what());
    return 1;
  }
  return 0;
}

// bench-links: lvm_services
// One save of a settings file holding 200 profiles, against writing the same bytes with a bare
// write, fsync, rename and fsync of the folder. Both run in a folder beside this program (the
// build tree, on disk: a tmpfs would hide the cost of syncing). Prints the ratio (aim: <= 2).
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "bench/recording_reporter.h"
#include "platform/std/app_folder.h"
#include "services/kvstore.h"

namespace {

std::string g_dir;

void FillProfiles(CKVStore& s) {
  static const char* const kArrays[] = {"p.aph", "p.atl", "p.reg", "p.long"};
  for (int i = 0; i < 200; ++i) {
    const std::string name = "Profile " + std::to_string(i) + " \u00E9t\u00E9";
    const KVItemRef ref = s.FindOrAddItem(kArrays[i % 4], "name", name);
    s.SetItemString(ref, "name", name);
    s.SetItemInt(ref, "mode", i % 4 + 1);
    s.SetItemBool(ref, "clockwise", i % 2 == 0);
    s.SetItemDouble(ref, "framePeriod", 12.5 + i * 0.1);
    s.SetItemDouble(ref, "exposure", 10.0 / (i + 3));
    s.SetItemInt(ref, "photoCount", 100 + i);
    s.SetItemDouble(ref, "frameAngle", 0.0125 * i);
    s.SetItemDouble(ref, "speed", 0.004166666666666667);
    s.SetItemBool(ref, "swing", i % 3 == 0);
    s.SetItemDouble(ref, "swingRange", 30);
    s.SetItemBool(ref, "dithering", i % 5 == 0);
    s.SetItemDouble(ref, "ditherRange", 0.5);
  }
  s.SetInt("cxn.commtype", 0);
  s.SetDouble("loc.lat", 0.8901179185171081);
}

void BM_SettingsSave(benchmark::State& state) {
  CKVStore store(false);
  FillProfiles(store);
  for (auto _ : state) store.Save();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * CKVStore::ToFileText(store.Root()).size()));
}

void BM_BareWriteSyncRename(benchmark::State& state) {
  CKVStore store(false);
  FillProfiles(store);
  const std::string text = CKVStore::ToFileText(store.Root());
  const std::string path = g_dir + "/Bare.txt", temp = path + ".tmp";
  for (auto _ : state) {
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0 || ::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()) || ::fsync(fd) != 0) {
      state.SkipWithError("bare write failed");
      break;
    }
    ::close(fd);
    ::rename(temp.c_str(), path.c_str());
    const int dir = ::open(g_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::fsync(dir);
    ::close(dir);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

BENCHMARK(BM_SettingsSave)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareWriteSyncRename)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  g_dir = plat::ExecutableDir() + "/settings_save_bench";
  std::filesystem::remove_all(g_dir);
  std::filesystem::create_directories(g_dir);
  struct statfs fs {};
  if (::statfs(g_dir.c_str(), &fs) == 0 && fs.f_type == TMPFS_MAGIC)
    std::printf("warning: %s is on tmpfs; the sync costs are not measured\n", g_dir.c_str());
  plat::SetExecutableDirOverride(g_dir);

  const auto times = bench::RunAndRecord(argc, argv);
  std::filesystem::remove_all(g_dir);
  if (!times) return 1;
  const auto save = times->find("BM_SettingsSave");
  const auto bare = times->find("BM_BareWriteSyncRename");
  if (save == times->end() || bare == times->end()) return 0;
  {
    CKVStore s(false);
    FillProfiles(s);
    std::printf("file of 200 profiles: %zu bytes\n", CKVStore::ToFileText(s.Root()).size());
  }
  std::printf("settings save %.1f us, bare write+fsync+rename+fsync %.1f us, ratio %.2f (aim <= 2)\n",
              save->second / 1000.0, bare->second / 1000.0, bare->second > 0 ? save->second / bare->second : 0.0);
  return 0;
}

// The process-wide observer site and its change event, and the connector base class.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>

#include "core/observer_location.h"

namespace HV {
namespace {

// Saves the process-wide site and restores it after the test (other suites read it).
class ObserverLocationTest : public ::testing::Test {
 protected:
  void SetUp() override { saved_ = CObserverLocation::Instance()->Get(); }
  void TearDown() override { CObserverLocation::Instance()->Set(saved_); }
  ObserverSite saved_;
};

TEST(ObserverLocationFresh, DefaultsAndAnEventWithoutListeners) {
  // Checked in a freshly started copy of this binary (threadsafe death-test style re-executes
  // it), so no other test can have set the site first.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        CObserverLocation* loc = CObserverLocation::Instance();
        const bool ok = loc->GetLongitude() == 0.0 && loc->GetLatitude() == 0.0 &&
                        loc->GetAltitude() == 0.0 && loc->GetTemperature() == 10.0;
        loc->Changed.Fire();  // nobody listens: nothing happens
        std::_Exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  const ObserverSite d;
  EXPECT_EQ(d.longitude, 0.0);
  EXPECT_EQ(d.latitude, 0.0);
  EXPECT_EQ(d.altitude, 0.0);
  EXPECT_EQ(d.temperature, 10.0);
}

TEST_F(ObserverLocationTest, SetCopiesAllValuesAndFiresEveryTime) {
  CObserverLocation* loc = CObserverLocation::Instance();
  EXPECT_EQ(loc, CObserverLocation::Instance());
  std::vector<ObserverSite> seen;
  const int id = loc->Changed.AddListener([&] { seen.push_back(loc->Get()); });
  const ObserverSite site{-0.2, 0.9, 1500.0, -5.0};
  loc->Set(site);
  loc->Set(site);  // unchanged values still fire
  loc->Changed.RemoveListener(id);

  ASSERT_EQ(seen.size(), 2u);
  for (const auto& s : seen) {
    // Listeners already read the new values.
    EXPECT_EQ(s.longitude, -0.2);
    EXPECT_EQ(s.latitude, 0.9);
    EXPECT_EQ(s.altitude, 1500.0);
    EXPECT_EQ(s.temperature, -5.0);
  }
  EXPECT_EQ(loc->GetLongitude(), -0.2);
  EXPECT_EQ(loc->GetLatitude(), 0.9);
  EXPECT_EQ(loc->GetAltitude(), 1500.0);
  EXPECT_EQ(loc->GetTemperature(), -5.0);

  // Get is a copy: changing it does not touch the store until it is set.
  ObserverSite copy = loc->Get();
  copy.latitude = 0.1;
  EXPECT_EQ(loc->GetLatitude(), 0.9);
  EXPECT_EQ(copy.latitude, 0.1);
}

// A worker reading single values while the UI thread sets the site: each site it reads is one
// that was set, never a mix of two (and the run is clean under ThreadSanitizer).
TEST_F(ObserverLocationTest, ReadersOnAnotherThreadSeeWholeSites) {
  CObserverLocation* loc = CObserverLocation::Instance();
  loc->Set({1.0, 1.0, 1.0, 1.0});
  std::atomic<bool> stop{false};
  std::atomic<int> mixed{0};
  std::thread reader([&] {
    while (!stop.load()) {
      const ObserverSite s = loc->Get();
      if (!(s.longitude == s.latitude && s.latitude == s.altitude &&
            s.altitude == s.temperature))
        mixed.fetch_add(1);
      (void)loc->GetLatitude();
    }
  });
  for (int i = 0; i < 5000; ++i) {
    const double v = i;
    loc->Set({v, v, v, v});
  }
  stop.store(true);
  reader.join();
  EXPECT_EQ(mixed.load(), 0);
}

// The smallest connector: only what the base class does by itself.
class FakeConnector : public IConnector {
 public:
  std::vector<ConnectorEndpoint> GetDefaultEndpoints(bool) override { return {}; }
  Nullable<ConnectorOptions> PrepareCommParam(StreamCommParam&) override { return {}; }
  void Connect(const StreamCommParam*, const ConnectorOptions&) override {
    SetConnecting(true);
    SetConnecting(false);
  }
  void Disconnect() override {}
  bool IsConnected() override { return false; }
  std::string GetDeviceName() override { return {}; }
};

TEST(Connector, ConnectingFlagIsSetBeforeItsEventFires) {
  FakeConnector c;
  EXPECT_FALSE(c.IsConnecting());
  std::vector<std::pair<bool, bool>> seen;  // {argument, flag as the listener sees it}
  c.ConnectingChanged.AddListener([&](bool v) { seen.emplace_back(v, c.IsConnecting()); });
  int connectionEvents = 0;
  c.ConnectionChanging.AddListener([&](bool) { ++connectionEvents; });
  c.ConnectionChanged.AddListener([&](bool) { ++connectionEvents; });
  c.Connect(nullptr, {});
  EXPECT_EQ(seen, (std::vector<std::pair<bool, bool>>{{true, true}, {false, false}}));
  EXPECT_EQ(connectionEvents, 0);
  EXPECT_FALSE(c.IsConnected());
}

}  // namespace
}  // namespace HV

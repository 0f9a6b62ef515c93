// The location manager: loading the saved site, the change message on the message bus, the
// settings keys and the two flags of the location form.
#include "services/loc_manager.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "core/observer_location.h"
#include "platform/std/message_bus.h"
#include "services/settings_folder.h"

namespace HV {
namespace {

// A fresh settings folder, the observer location restored afterwards, and a count of the change
// messages sent while the test runs.
class LocManagerTest : public SettingsFolderTest {
 protected:
  void SetUp() override {
    SettingsFolderTest::SetUp();
    saved_ = CObserverLocation::Instance()->Get();
    subscription_ = plat::DefaultMessageBus().Subscribe<CLocManager::ChangedMessage>(
        [this](const CLocManager::ChangedMessage&) {
          ++messages_;
          if (onMessage_) onMessage_();
        });
  }
  void TearDown() override {
    plat::DefaultMessageBus().Unsubscribe(subscription_);
    CObserverLocation::Instance()->Set(saved_);
    SettingsFolderTest::TearDown();
  }

  static CLocManager& Loc() { return *CLocManager::Instance(); }

  int messages_ = 0;
  std::function<void()> onMessage_;

 private:
  ObserverSite saved_;
  int subscription_ = 0;
};

TEST_F(LocManagerTest, WithoutASettingsFileInitLoadsTheDefaultsQuietly) {
  CObserverLocation::Instance()->Set({1.0, 1.0, 100.0, 30.0});
  messages_ = 0;
  Loc().Init();
  const ObserverSite site = CObserverLocation::Instance()->Get();
  EXPECT_EQ(site.longitude, 0.0);
  EXPECT_EQ(site.latitude, 0.0);
  EXPECT_EQ(site.altitude, 0.0);
  EXPECT_EQ(site.temperature, 10.0);
  EXPECT_EQ(messages_, 0);  // the load itself is not announced
  EXPECT_TRUE(Loc().GetUseSensor());
  EXPECT_FALSE(Loc().IsLocationSet());
  EXPECT_FALSE(Exists("Settings.txt"));
}

TEST_F(LocManagerTest, InitLoadsTheSavedSiteAndThenEveryChangeIsAnnouncedOnce) {
  WriteFile(Bom(R"({"loc.long":-0.4,"loc.lat":0.9,"loc.alt":350,"loc.temp_cel":-5.5})"));
  Loc().Init();
  Loc().Init();  // a second call adds no second listener
  EXPECT_EQ(messages_, 0);
  EXPECT_EQ(Loc().GetLongitude(), -0.4);
  EXPECT_EQ(Loc().GetLatitude(), 0.9);
  EXPECT_EQ(Loc().GetAltitude(), 350.0);
  EXPECT_EQ(CObserverLocation::Instance()->GetTemperature(), -5.5);

  // Any change of the store, from whatever caller, also when nothing changed.
  CObserverLocation::Instance()->Set(CObserverLocation::Instance()->Get());
  EXPECT_EQ(messages_, 1);
  Loc().SetLongitude(0.25);
  Loc().SetLongitude(0.25);
  EXPECT_EQ(messages_, 3);
}

TEST_F(LocManagerTest, SetLatitudeAnnouncesBeforeSavingAndKeepsTheOtherValues) {
  Loc().Init();
  CObserverLocation::Instance()->Set({0.1, 0.2, 30.0, 12.0});
  messages_ = 0;
  std::string fileWhenAnnounced = "<none>";
  onMessage_ = [&] { fileWhenAnnounced = ReadFile(); };
  Loc().SetLatitude(-0.5);
  EXPECT_EQ(messages_, 1);
  EXPECT_EQ(fileWhenAnnounced, "");  // the subscribers ran before the file was written
  EXPECT_EQ(ReadFile(), Bom(R"({"loc.lat":-0.5})"));
  EXPECT_FALSE(Loc().IsNorthernHemisphere());
  const ObserverSite site = CObserverLocation::Instance()->Get();
  EXPECT_EQ(site.longitude, 0.1);
  EXPECT_EQ(site.latitude, -0.5);
  EXPECT_EQ(site.altitude, 30.0);
  EXPECT_EQ(site.temperature, 12.0);
  EXPECT_EQ(Loc().GetSavedLatitude(), -0.5);
}

TEST_F(LocManagerTest, SettersWriteTheirKeysAndNeverTheTemperature) {
  Loc().Init();
  Loc().SetLongitude(-1.25);
  Loc().SetAltitude(1200);
  Loc().SetLatitude(0.75);
  Loc().SetLongitude(-1.5);  // written last, so it moves to the end
  EXPECT_EQ(ReadFile(), Bom(R"({"loc.alt":1200,"loc.lat":0.75,"loc.long":-1.5})"));
  EXPECT_EQ(Loc().GetSavedLongitude(), -1.5);
  EXPECT_EQ(Loc().GetSavedAltitude(), 1200.0);
  EXPECT_EQ(Loc().GetSavedTemperature(), 10.0);
  Loc().SaveAltitude(5);  // saves without touching the store
  EXPECT_EQ(Loc().GetAltitude(), 1200.0);
  EXPECT_EQ(Loc().GetSavedAltitude(), 5.0);
}

TEST_F(LocManagerTest, NorthernHemisphereIncludesTheEquator) {
  struct Case {
    double latitude;
    bool northern;
  };
  const Case cases[] = {{0.0, true}, {-0.0, true}, {1e-12, true}, {-1e-12, false},
                        {std::numeric_limits<double>::quiet_NaN(), false}};
  for (const Case& c : cases) {
    ObserverSite site;
    site.latitude = c.latitude;
    CObserverLocation::Instance()->Set(site);
    EXPECT_EQ(Loc().IsNorthernHemisphere(), c.northern) << c.latitude;
  }
}

TEST_F(LocManagerTest, SensorAndLocationSetFlagsReadAsIntegers) {
  struct Case {
    const char* json;
    bool useSensor;
    bool locationSet;
  };
  const Case cases[] = {
      {R"({})", true, false},
      {R"({"loc.use_sensor":0,"loc.set":1})", false, true},
      {R"({"loc.use_sensor":2,"loc.set":-3})", true, true},
      {R"({"loc.use_sensor":"0","loc.set":"1"})", true, false},  // strings give the defaults
      {R"({"loc.use_sensor":false,"loc.set":true})", true, false},
      {R"({"loc.use_sensor":0.5,"loc.set":0.5})", true, false},
  };
  for (const Case& c : cases) {
    WriteFile(Bom(c.json));
    EXPECT_EQ(Loc().GetUseSensor(), c.useSensor) << c.json;
    EXPECT_EQ(Loc().IsLocationSet(), c.locationSet) << c.json;
  }
  WriteFile(Bom(R"({"x":1})"));
  Loc().SetUseSensor(false);
  Loc().SetLocationSet(true);
  EXPECT_EQ(ReadFile(), Bom(R"({"x":1,"loc.use_sensor":0,"loc.set":1})"));
  Loc().SetUseSensor(true);
  EXPECT_TRUE(Loc().GetUseSensor());
  EXPECT_EQ(messages_, 0);  // flags are not part of the observer location
}

}  // namespace
}  // namespace HV

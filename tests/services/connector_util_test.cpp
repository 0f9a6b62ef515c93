#include "services/connector_util.h"

#include <gtest/gtest.h>

#include "services/kvstore.h"
#include "services/settings_folder.h"

namespace {

using ConnectorUtilTest = SettingsFolderTest;

TEST_F(ConnectorUtilTest, WithoutASettingsFileTheDefaultsHold) {
  CConnectorUtil& u = CConnectorUtil::Instance();
  EXPECT_EQ(&u, &CConnectorUtil::Instance());
  EXPECT_EQ(u.GetCommType(), 0);
  EXPECT_EQ(u.GetTimeoutMs(), 200);
  EXPECT_EQ(u.GetIP(), "");
  EXPECT_EQ(u.GetSerialName(), "");
  EXPECT_FALSE(Exists("Settings.txt"));
}

TEST_F(ConnectorUtilTest, EverySetterWritesItsKeyAtOnceAndTheNextGetterSeesIt) {
  CConnectorUtil& u = CConnectorUtil::Instance();
  u.SetCommType(1);
  EXPECT_EQ(ReadFile(), Bom(R"({"cxn.commtype":1})"));
  u.SetTimeoutMs(-5);  // passed on unchanged
  u.SetSerialName("/dev/ttyUSB0");
  u.SetIP("127.0.0.1");
  u.SetCommType(1);  // written again, also when unchanged: moves last
  EXPECT_EQ(ReadFile(), Bom(R"({"cxn.timeoutms":-5,"cxn.serialname":"/dev/ttyUSB0","cxn.ip":"127.0.0.1","cxn.commtype":1})"));
  EXPECT_EQ(u.GetCommType(), 1);
  EXPECT_EQ(u.GetTimeoutMs(), -5);
  EXPECT_EQ(u.GetSerialName(), "/dev/ttyUSB0");
  EXPECT_EQ(u.GetIP(), "127.0.0.1");
}

TEST_F(ConnectorUtilTest, ValuesOfTheWrongTypeReadAsTheDefaultOrAsText) {
  WriteFile(R"({"cxn.timeoutms":"300","cxn.commtype":1.5,"cxn.ip":5,"cxn.serialname":["x"]})");
  CConnectorUtil& u = CConnectorUtil::Instance();
  EXPECT_EQ(u.GetTimeoutMs(), 200);
  EXPECT_EQ(u.GetCommType(), 0);
  EXPECT_EQ(u.GetIP(), "5");
  EXPECT_EQ(u.GetSerialName(), "");
  CKVStore store(false);
  EXPECT_EQ(KvGetString(store, "cxn.ip", "d"), "5");
  KvSetString(store, "cxn.ip", "127.0.0.2");
  EXPECT_EQ(store.GetString("cxn.ip", ""), "127.0.0.2");
}

}  // namespace

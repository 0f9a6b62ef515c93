// A change of language while forms are open: every form, shown or covered, re-translates the
// texts of its layout, and the code re-sets the texts it built.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>

#include <memory>

#include "app/app_hooks.h"
#include "app/forms/location_form.h"
#include "app/forms/main_form.h"
#include "platform/std/translator.h"
#include "services/loc_manager.h"
#include "services/lvm_connector.h"
#include "tests/app/app_fixture.h"

namespace app_test {
namespace {

TEST_F(WindowTest, OpenFormsRetranslateOnALanguageChange) {
  const AppHooks saved = Hooks();
  Hooks().tryAutoConnect = [](std::function<void(int)> done) { done(2); };
  HV::CLocManager::Instance()->Init();
  auto main = std::make_unique<Tf_Main>();
  StartWith(main.get());
  HV::CLocManager::Instance()->SetUseSensor(true);
  auto location = std::make_unique<Tf_Location>(std::make_unique<plat::qt::FakeLocationSensor>());
  fm_.Show(location.get());
  ProcessQueued();

  auto table = std::make_shared<plat::Translator::Table>(plat::Translator::Table{
      {"Settings", "Einstellungen"},
      {"Manual Control", "Manuelle Steuerung"},
      {"Back", "Zurück"},
      {"Use Location Sensor", "Standortsensor verwenden"},
      {"Latitude", "Breitengrad"},
      {"E", "O"},
  });
  plat::Translator::Instance().SetLanguage("de", table);
  ProcessQueued();
  struct Case {
    QWidget* form;
    const char* name;
    const char* text;
  } cases[] = {
      {main.get(), "btSettings", "Einstellungen"},  // covered by the location form
      {main.get(), "btManual", "Manuelle Steuerung"},
      {location.get(), "btBack", "Zurück"},
      {location.get(), "SwcLocationGps", "Standortsensor verwenden"},
      {location.get(), "tbManualLatCaption", "Breitengrad"},
      {location.get(), "BtnLonE", "O"},  // set by the code, re-set on the change
      {location.get(), "BtnLonW", "W"},
  };
  for (const Case& c : cases) {
    QWidget* w = c.form->findChild<QWidget*>(c.name);
    ASSERT_NE(w, nullptr) << c.name;
    const QString text = w->property("text").toString();
    EXPECT_EQ(text, QString::fromUtf8(c.text)) << c.name;
  }

  plat::Translator::Instance().SetLanguage("en", nullptr);
  ProcessQueued();
  EXPECT_EQ(main->findChild<QPushButton*>("btSettings")->text(), "Settings");
  EXPECT_EQ(location->findChild<QPushButton*>("BtnLonE")->text(), "E");
  location->Close();
  ProcessQueued();
  location.reset();
  main.reset();
  CLVMConnector::Instance()->Disconnect();
  Hooks() = saved;
}

}  // namespace
}  // namespace app_test

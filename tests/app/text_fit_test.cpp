// Texts that fit the 320-pixel window in every language: a form's header title wraps and shrinks
// into the room its buttons leave (the buttons keep the room their texts need) and comes out the
// same by day and at night, a message box fits inside the window with its whole text shown and
// its buttons, whatever its words, the buttons and labels of the connect popup, the manual
// control, the polar clock and the settings show their whole texts by day and by night, and every
// number box shows the longest value its form allows whole in both styles. And the search window
// says it is searching, not what an earlier search found, while it searches.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QEvent>
#include <QFontMetricsF>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOptionButton>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/forms/location_form.h"
#include "app/forms/manual.h"
#include "app/forms/params_ap.h"
#include "app/forms/params_atl.h"
#include "app/forms/params_reglong.h"
#include "app/forms/polar_scope.h"
#include "app/forms/profile_save.h"
#include "app/forms/response_time.h"
#include "app/forms/settings.h"
#include "app/forms/wifi_config.h"
#include "app/layout_util.h"
#include "app/message_dlg.h"
#include "app/night_manager.h"
#include "app/tool_hooks.h"
#include "platform/qt/dialog_service.h"
#include "platform/qt/location_sensor.h"
#include "services/connector_util.h"
#include "services/lan_discovery_testing.h"
#include "services/lvm_connector.h"
#include "services/lang_manager.h"
#include "services/loc_manager.h"
#include "platform/std/time_source.h"
#include "platform/std/translator.h"
#include "tests/app/params_fixture.h"
#include "tests/sim/sim_client.h"

namespace app_test {
namespace {

// The program's own language file, made current for the test.
class InLanguage : public ParamsTest {
 protected:
  void Use(const char* code) {
    languages_ = std::make_unique<CLangManager>((std::filesystem::path(LUMI_SOURCE_DIR) / "app" / "lang" / "lang.lng").string());
    languages_->SetLanguageIndex(languages_->IndexOfLangCode(code));
    ASSERT_EQ(languages_->GetLangCode(), code);
    ProcessQueued();
  }
  // The night style, or the day's, as the night manager applies it.
  void AtNight(bool night) {
    CNightManager::Instance()->Apply(night);
    ProcessQueued();
  }
  void TearDown() override {
    CNightManager::Instance()->Apply(false);
    if (languages_) languages_->SetLanguageIndex(0);
    ProcessQueued();
    ParamsTest::TearDown();
  }
  std::unique_ptr<CLangManager> languages_;
};

// A form of the window, opened as the user opens it.
struct FormCase {
  std::string what;
  std::function<plat::qt::FormBase*()> open;
};

// The title of a form's header; null when it has none.
QLabel* HeaderTitle(QWidget* form) {
  QLabel* title = form->findChild<QLabel*>("HeaderLabel");
  return title != nullptr ? title : form->findChild<QLabel*>("LbTitle");
}

// The header of a shown form: its title fits its label, every button beside it has its room.
void ExpectHeaderFits(QWidget* form, const std::string& what) {
  QLabel* title = HeaderTitle(form);
  ASSERT_NE(title, nullptr) << what;
  const QFontMetricsF metrics(title->font());
  const int width = title->contentsRect().width();
  const QRectF extent = metrics.boundingRect(QRectF(0, 0, width, 1e6), Qt::TextWordWrap, title->text());
  EXPECT_LE(extent.width(), width) << what << ": \"" << title->text().toStdString() << "\" at "
                                   << title->font().pointSizeF() << " pt";
  EXPECT_LE(extent.height(), title->height()) << what;
  EXPECT_GE(title->font().pointSizeF(), kMinTitlePointSize) << what;
  EXPECT_GE(title->geometry().left(), 0) << what;
  EXPECT_LE(title->geometry().right(), form->width()) << what;
  for (QPushButton* b : title->parentWidget()->findChildren<QPushButton*>(QString(), Qt::FindDirectChildrenOnly))
    if (b->isVisible()) {
      EXPECT_GE(b->width(), b->sizeHint().width()) << what << ": button \"" << b->text().toStdString() << "\"";
    }
}

TEST_F(InLanguage, HeaderTitlesFitInGermanAndChinese) {
  for (const char* code : {"de", "zh", "en"}) {
    SCOPED_TRACE(code);
    Use(code);
    struct Case {
      std::string what;
      std::function<plat::qt::FormBase*()> open;
    };
    Tf_ParamsRegLong* regLong = Own(std::make_unique<Tf_ParamsRegLong>());
    Tf_ProfileSave* save = save_.get();
    Tf_ResponseTime* response = Own(std::make_unique<Tf_ResponseTime>());
    const std::vector<Case> cases = {
        {"long-exposure time-lapse",
         [regLong] {
           regLong->regular = false;
           regLong->Open();
           return regLong;
         }},
        {"save profile",
         [save] {
           save->Open("Orion M42", nullptr);
           return save;
         }},
        {"response time",
         [this, response] {
           fm_.Show(response);
           return response;
         }},
    };
    for (const Case& c : cases) {
      plat::qt::FormBase* form = c.open();
      ProcessQueued();
      ExpectHeaderFits(form, c.what);
      BackToHost();
    }
  }
}

TEST_F(InLanguage, LongTitleShrinksOnlyAsFarAsItMust) {
  Tf_ParamsRegLong* form = Own(std::make_unique<Tf_ParamsRegLong>());
  form->regular = false;
  auto* title = form->findChild<QLabel*>("HeaderLabel");
  Use("en");  // "Long-Exposure Time-lapse": two lines at the designed size
  form->Open();
  ProcessQueued();
  EXPECT_EQ(title->font().pointSizeF(), 12);
  BackToHost();
  Use("de");  // "Zeitraffer, Langzeitbelichtung": one word wider than the room
  form->Open();
  ProcessQueued();
  EXPECT_LT(title->font().pointSizeF(), 12);
  ExpectHeaderFits(form, "long");
}

// A header title as drawn: its font and the extent of its lines in the label.
struct DrawnTitle {
  std::string text;
  std::string font;
  std::string size;
};

DrawnTitle Drawn(const QLabel* title) {
  const QFontMetricsF metrics(title->font());
  const QRectF lines =
      metrics.boundingRect(QRectF(0, 0, title->contentsRect().width(), 1e6), Qt::TextWordWrap, title->text());
  return {title->text().toStdString(), title->font().toString().toStdString(),
          QString("%1x%2").arg(lines.width()).arg(lines.height()).toStdString()};
}

// Every form with a header title draws it alike by day and at night, in every language: the night
// style changes colours, never the size of a title (its buttons leave it the same room).
TEST_F(InLanguage, HeaderTitleKeepsItsFontAndSizeByDayAndAtNight) {
  struct RestoreHooks {
    ~RestoreHooks() { ToolsHooks() = saved; }
    ToolHooks saved = ToolsHooks();
  } restoreHooks;
  ToolsHooks() = {};  // the manual control form asks for no connection
  Tf_ParamsAP* ap = Own(std::make_unique<Tf_ParamsAP>());
  Tf_ParamsATL* atl = Own(std::make_unique<Tf_ParamsATL>());
  Tf_ParamsRegLong* regLong = Own(std::make_unique<Tf_ParamsRegLong>());
  Tf_ProfileSave* save = save_.get();
  const auto shown = [this](plat::qt::FormBase* form) {
    return [this, form] {
      fm_.Show(form);
      return form;
    };
  };
  const auto timelapse = [regLong](bool regular) {
    return [regLong, regular] {
      regLong->regular = regular;
      regLong->Open();
      return regLong;
    };
  };
  Tf_WifiConfig* wifi = Own(std::make_unique<Tf_WifiConfig>());
  wifi->SetRecord(std::make_unique<WifiConfigRecord>());
  const std::vector<FormCase> forms = {
      {"astrophotography",
       [ap] {
         ap->Open();
         return ap;
       }},
      {"astro time-lapse",
       [atl] {
         atl->Open();
         return atl;
       }},
      {"time-lapse", timelapse(true)},
      {"long-exposure time-lapse", timelapse(false)},
      {"save profile",
       [save] {
         save->Open("Orion M42", nullptr);
         return save;
       }},
      {"manual control", shown(Own(std::make_unique<Tf_Manual>()))},
      {"polar clock", shown(Own(std::make_unique<Tf_PolarScope>()))},
      {"response time", shown(Own(std::make_unique<Tf_ResponseTime>()))},
      {"settings", shown(Own(std::make_unique<Tf_Settings>()))},
      {"Wi-Fi", shown(wifi)},
  };
  for (const char* code : {"en", "de", "zh", "ja"}) {
    Use(code);
    std::vector<DrawnTitle> byDay(forms.size());
    for (int night = 0; night < 2; ++night) {
      AtNight(night != 0);
      for (size_t i = 0; i < forms.size(); ++i) {
        SCOPED_TRACE(std::string(code) + ", " + forms[i].what);
        plat::qt::FormBase* form = forms[i].open();
        ProcessQueued();
        QLabel* title = HeaderTitle(form);
        ASSERT_NE(title, nullptr);
        EXPECT_TRUE(title->isVisible());
        const DrawnTitle drawn = Drawn(title);
        BackToHost();
        EXPECT_FALSE(drawn.text.empty());
        if (night == 0) {
          byDay[i] = drawn;
          continue;
        }
        const DrawnTitle& day = byDay[i];
        EXPECT_EQ(drawn.text, day.text);
        EXPECT_EQ(drawn.font, day.font) << "\"" << day.text << "\" at night and by day";
        EXPECT_EQ(drawn.size, day.size) << "\"" << day.text << "\" at night and by day";
      }
    }
  }
}

// The message as read: the box may break its lines wherever it needs to.
QString WithoutSpaces(QString text) {
  text.removeIf([](QChar c) { return c.isSpace() || c.category() == QChar::Other_Format; });
  return text;
}

TEST_F(InLanguage, MessageBoxFitsInsideTheWindowWithItsWholeText) {
  plat::qt::DialogService::Set(nullptr);  // the window's own service
  window_->activateWindow();
  ProcessQueued();
  ASSERT_EQ(QApplication::activeWindow(), window_.get());
  const struct {
    const char* what;
    QString text;
    bool question;
  } texts[] = {
      {"short question", "Stop the task?", true},
      // The location requirement, as a shooting form asks it (translated below).
      {"long, with spaces", "Astrophotography requires location to be set. Please check location settings.", false},
      // An error the program reports: a path wider than the window on one line.
      {"long path",
       "Cannot save the settings to /home/observer/.config/lumivor-console/Settings.txt (write): No space left on "
       "device",
       false},
      {"long path, asked", "Replace /home/observer/.local/share/lumivor-console/profiles/orion-m42-widefield.profile?",
       true},
      {"no spaces at all", QString(60, QChar(0x661F)), false},  // a Chinese sentence does without them
      // An error report in paragraphs: each blank line between them stays one blank line.
      {"blank lines", "Communication error\n\nCheck the cable to the tracker.\n\n\nThen connect again.", false},
  };
  for (const char* code : {"en", "de", "zh"}) {
    Use(code);
    for (const auto& t : texts) {
      SCOPED_TRACE(std::string(code) + ", " + t.what);
      MessageDlgX_Proceed("Astrophotography", t.text, "OK", t.question ? "Cancel" : "", nullptr);
      QMessageBox* box = nullptr;
      for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* b = qobject_cast<QMessageBox*>(w); b != nullptr && b->isVisible()) box = b;
      ASSERT_NE(box, nullptr);
      ProcessQueued();
      EXPECT_EQ(box->parentWidget(), window_.get()) << "over the window";
      const QRect window = window_->geometry();
      EXPECT_TRUE(window.contains(box->frameGeometry())) << "box " << box->frameGeometry().width() << " wide";
      const QRect inBox = box->geometry();
      const QList<QAbstractButton*> buttons = box->buttons();
      ASSERT_EQ(buttons.size(), t.question ? 2 : 1);
      for (QAbstractButton* b : buttons) {
        const QRect shown(b->mapToGlobal(QPoint(0, 0)), b->size());
        EXPECT_TRUE(b->isVisible()) << b->text().toStdString();
        EXPECT_TRUE(inBox.contains(shown)) << b->text().toStdString();
        EXPECT_TRUE(window.contains(shown)) << b->text().toStdString();
        EXPECT_GE(b->height(), 44) << b->text().toStdString() << ": a target for a gloved finger";
      }
      auto* label = box->findChild<QLabel*>("qt_msgbox_label");
      ASSERT_NE(label, nullptr);
      EXPECT_TRUE(window.contains(QRect(label->mapToGlobal(QPoint(0, 0)), label->size())));
      EXPECT_EQ(WithoutSpaces(label->text()),
                WithoutSpaces(QString::fromStdString(plat::Translate(t.text.toStdString()))))
          << "nothing left out";
      const QString asked = QString::fromStdString(plat::Translate(t.text.toStdString()));
      EXPECT_EQ(label->text().split('\n').count(QString()), asked.split('\n').count(QString()))
          << "blank lines as many as asked: " << label->text().toStdString();
      const QFontMetricsF metrics(label->font());
      for (const QString& line : label->text().split('\n'))
        EXPECT_LE(metrics.horizontalAdvance(line), label->contentsRect().width()) << line.toStdString();
      EXPECT_GE(label->height(), label->heightForWidth(label->width())) << "the whole text is shown";
      box->button(QMessageBox::Ok)->click();
      ProcessQueued();
    }
  }
  plat::qt::DialogService::Set(&dialogs_);
}

// Every shown button of the connect popup has room for its whole text, in every language, by
// day and by night: in the popup after a search that found nothing, after a failed connect over
// the serial port and while connected.
TEST_F(InLanguage, ConnectPopupButtonsShowTheirWholeTextByDayAndByNight) {
  struct Restore {
    ~Restore() {
      HV::discovery_testing::SetLocalAddressSource(nullptr);
      CNightManager::Instance()->SaveMode(0);
      CNightManager::Instance()->Apply(false);
    }
  } restore;
  HV::discovery_testing::SetLocalAddressSource([] { return std::vector<uint32_t>{}; });  // nobody answers
  StartSim();
  const struct {
    const char* what;
    std::function<void()> open;
  } states[] = {
      {"nothing found",
       [] {
         CConnectorUtil::Instance().SetCommType(0);
         ShowConnectPopup(nullptr);
       }},
      {"cannot connect",
       [this] {
         CConnectorUtil::Instance().SetCommType(1);
         CConnectorUtil::Instance().SetSerialName("/nonexistent/lumi-tty");
         ShowConnectPopup(nullptr);
         Advance(1);
       }},
      {"connected",
       [this] {
         Connect();
         ShowConnectPopup(nullptr);
       }},
  };
  for (const char* code : {"en", "de", "zh"}) {
    Use(code);
    for (int night = 0; night < 2; ++night) {
      CNightManager::Instance()->SaveMode(night);
      CNightManager::Instance()->Apply(night != 0);
      for (const auto& state : states) {
        SCOPED_TRACE(std::string(code) + (night ? ", night, " : ", day, ") + state.what);
        state.open();
        ProcessQueued();
        ASSERT_EQ(popup_->State(), Tf_ConnectPopup::kShown);
        int shown = 0;
        for (QPushButton* b : popup_->Card()->findChildren<QPushButton*>()) {
          if (!b->isVisible() || b->text().isEmpty()) continue;
          ++shown;
          QStyleOptionButton option;
          option.initFrom(b);
          option.text = b->text();
          if (b->autoDefault()) option.features |= QStyleOptionButton::AutoDefaultButton;
          if (b->isDefault()) option.features |= QStyleOptionButton::DefaultButton;
          const QRect contents = b->style()->subElementRect(QStyle::SE_PushButtonContents, &option, b);
          EXPECT_LE(QFontMetricsF(b->font()).horizontalAdvance(b->text()), contents.width())
              << b->objectName().toStdString() << " \"" << b->text().toStdString() << "\" at "
              << b->font().pointSizeF() << " pt";
        }
        EXPECT_GE(shown, 2);
        popup_->CancelButton()->click();
        ProcessQueued();
      }
      CLVMConnector::Instance()->Disconnect();
    }
  }
}

// Every shown button of form has room for the whole of its text, line by line, as its style lays
// it out; every shown label shows its whole text: on one line when it does not wrap, in its
// height when it does. Counts what it looked at, so a test can tell that something was there.
int ExpectWholeTextsShown(QWidget* form, const std::string& what) {
  int looked = 0;
  for (QPushButton* b : form->findChildren<QPushButton*>()) {
    if (!b->isVisible() || b->text().isEmpty()) continue;
    ++looked;
    QStyleOptionButton option;
    option.initFrom(b);
    option.text = b->text();
    const QRect contents = b->style()->subElementRect(QStyle::SE_PushButtonContents, &option, b);
    const QSizeF text = QFontMetricsF(b->font()).size(Qt::TextShowMnemonic, b->text());
    EXPECT_LE(text.width(), contents.width()) << what << ": button " << b->objectName().toStdString() << " \""
                                              << b->text().toStdString() << "\" at " << b->font().pointSizeF() << " pt";
    EXPECT_LE(text.height(), contents.height()) << what << ": button " << b->objectName().toStdString() << " \""
                                                << b->text().toStdString() << "\"";
  }
  for (QLabel* l : form->findChildren<QLabel*>()) {
    if (!l->isVisible() || l->text().isEmpty()) continue;
    ++looked;
    if (l->wordWrap()) {
      EXPECT_LE(l->heightForWidth(l->width()), l->height())
          << what << ": label " << l->objectName().toStdString() << " \"" << l->text().toStdString() << "\"";
    } else {
      EXPECT_LE(QFontMetricsF(l->font()).size(0, l->text()).width(), l->contentsRect().width())
          << what << ": label " << l->objectName().toStdString() << " \"" << l->text().toStdString() << "\"";
    }
  }
  return looked;
}

// The manual control, the polar clock and the settings in every language, by day and by night:
// the Zero button says what it does in words that still fit it ("Zero" sets the mark where the
// axis stands), the clock's rows and buttons show their whole texts in both hemispheres and each
// setting's name fits its row.
TEST_F(InLanguage, ManualPolarClockAndSettingsShowTheirWholeTexts) {
  struct Restore {
    ToolHooks hooks = ToolsHooks();
    ~Restore() {
      ToolsHooks() = hooks;
      HV::CLocManager::Instance()->SetLocationSet(false);
      CNightManager::Instance()->SaveMode(0);
    }
  } restore;
  ToolsHooks() = {};  // no connect popup over the forms
  SetLocation(true);
  StartSim();
  Connect();  // the settings show the tracker's own options
  Tf_Manual* manual = Own(std::make_unique<Tf_Manual>());
  Tf_PolarScope* polar = Own(std::make_unique<Tf_PolarScope>());
  Tf_Settings* settings = Own(std::make_unique<Tf_Settings>());
  for (const char* code : {"en", "de", "zh", "ja"}) {
    Use(code);
    for (int night = 0; night < 2; ++night) {
      SCOPED_TRACE(std::string(code) + (night ? ", night" : ", day"));
      CNightManager::Instance()->SaveMode(night);
      AtNight(night != 0);
      Show(manual);
      ASSERT_TRUE(manual->BtnReset->isVisible());
      EXPECT_GE(ExpectWholeTextsShown(manual, "manual control"), 3);
      BackToHost();
      Show(polar);
      for (QPushButton* hemisphere : {polar->fr_PolarScope->btNorth, polar->fr_PolarScope->btSouth}) {
        hemisphere->click();
        ProcessQueued();
        const std::string what = "polar clock, " + hemisphere->objectName().toStdString();
        EXPECT_EQ(polar->fr_PolarScope->LbOctPos->isVisible(), hemisphere == polar->fr_PolarScope->btSouth) << what;
        EXPECT_GE(ExpectWholeTextsShown(polar, what), 8);
      }
      BackToHost();
      Show(settings);
      ASSERT_TRUE(settings->findChild<QLabel*>("TbPowerOnAutoPreviousTaskCaption")->isVisible());
      EXPECT_GE(ExpectWholeTextsShown(settings, "settings"), 10);
      BackToHost();
    }
  }
}

// ---- Number boxes ----------------------------------------------------------------------------

// The left end of the field's text cursor.
int CursorLeft(QLineEdit* field) { return field->inputMethodQuery(Qt::ImCursorRectangle).toRect().left(); }

// Whether the field shows its whole text wherever its text cursor stands. A field scrolls its
// text to keep the cursor in view only when the text is wider than the room the field's frame and
// padding leave it: then the text's start lies further left with the cursor at the text's end
// than with the cursor at its start, and one end or the other is cut off.
testing::AssertionResult ShowsWhole(QLineEdit* field) {
  const int end = static_cast<int>(field->text().size());
  field->setCursorPosition(0);
  field->grab();  // a paint scrolls the text to the cursor
  const int startWithCursorThere = CursorLeft(field);
  field->setCursorPosition(end);
  field->grab();
  field->setCursorPosition(0);  // read as placed for the cursor at the end: no paint since
  const int startWithCursorAtEnd = CursorLeft(field);
  field->setCursorPosition(end);
  if (field->text().isEmpty()) return testing::AssertionFailure() << "no text shown";
  if (startWithCursorAtEnd == startWithCursorThere) return testing::AssertionSuccess();
  return testing::AssertionFailure() << "\"" << field->text().toStdString() << "\" ("
                                     << QFontMetricsF(field->font()).horizontalAdvance(field->text()) << " px at "
                                     << field->font().pointSizeF() << " pt) scrolls by "
                                     << startWithCursorThere - startWithCursorAtEnd << " px in a field "
                                     << field->width() << " px wide";
}

// A number box shows the ends of its range whole: the longest values it takes. The values are
// shown, not entered: the form does not take them, and the box gets its own value back.
void ExpectRangeShownWhole(QAbstractSpinBox* box) {
  auto* field = box->findChild<QLineEdit*>();
  ASSERT_NE(field, nullptr);
  const QSignalBlocker quiet(box);
  const auto expectAt = [&](const std::function<void()>& set) {
    set();
    EXPECT_TRUE(ShowsWhole(field)) << box->objectName().toStdString();
  };
  if (auto* real = qobject_cast<QDoubleSpinBox*>(box)) {
    const double kept = real->value();
    for (double v : {real->minimum(), real->maximum()}) expectAt([&] { real->setValue(v); });
    real->setValue(kept);
  } else if (auto* whole = qobject_cast<QSpinBox*>(box)) {
    const int kept = whole->value();
    for (int v : {whole->minimum(), whole->maximum()}) expectAt([&] { whole->setValue(v); });
    whole->setValue(kept);
  } else {
    ADD_FAILURE() << box->objectName().toStdString() << ": a kind of number box this test does not know";
  }
}

// An address field shows the longest address it takes whole (the same number of digits as any
// other address of its length).
void ExpectLongestAddressShownWhole(QLineEdit* field) {
  const QString longest = "127.255.255.254";
  EXPECT_EQ(field->maxLength(), longest.size()) << field->objectName().toStdString();
  const QSignalBlocker quiet(field);
  const QString kept = field->text();
  field->setText(longest);
  EXPECT_TRUE(ShowsWhole(field)) << field->objectName().toStdString();
  field->setText(kept);
}

// A form opened with every number box it can show shown, and those boxes by name: the number
// boxes (every one the form shows) and the fields that take an address.
struct NumberForm {
  std::string what;
  std::function<plat::qt::FormBase*()> open;
  std::vector<const char*> boxes;
  std::vector<const char*> addresses = {};
};

// Every number box shows the longest value its form allows whole, by day and at night, in every
// language (the labels beside some boxes leave them the room the words leave).
TEST_F(InLanguage, NumberBoxesShowTheLongestValueWholeByDayAndAtNight) {
  struct Restore {
    ~Restore() {
      ShowAltitudeRows = rows;
      HV::CLocManager::Instance()->SetUseSensor(sensor);
    }
    bool rows = ShowAltitudeRows;
    bool sensor = HV::CLocManager::Instance()->GetUseSensor();
  } restore;
  ShowAltitudeRows = true;
  HV::CLocManager::Instance()->SetUseSensor(false);  // the place typed in
  Tf_ParamsAP* ap = Own(std::make_unique<Tf_ParamsAP>());
  Tf_ParamsATL* atl = Own(std::make_unique<Tf_ParamsATL>());
  Tf_ParamsRegLong* regLong = Own(std::make_unique<Tf_ParamsRegLong>());
  Tf_Location* location = Own(std::make_unique<Tf_Location>(std::make_unique<plat::qt::FakeLocationSensor>()));
  Tf_Settings* settings = Own(std::make_unique<Tf_Settings>());
  Tf_WifiConfig* wifi = Own(std::make_unique<Tf_WifiConfig>());
  const auto timelapse = [regLong](bool regular) {
    return [regLong, regular] {
      regLong->regular = regular;
      regLong->Open();
      // A swing range of one's own shows the row of the number of swings; a speed of one's own
      // would leave no swing range to fix.
      for (const auto& [check, ticked] : {std::pair{"cbSpeed", false}, std::pair{"cbSwingRange", true}})
        if (auto* c = regLong->findChild<QCheckBox*>(check); c->isChecked() != ticked) c->click();
      regLong->findChild<QDoubleSpinBox*>("sbSwingRange")->setValue(30);
      return regLong;
    };
  };
  const std::vector<const char*> timelapseBoxes = {"sbShootTimeHr", "sbVideoTime", "sbPictures", "sbInterval",
                                                   "sbSwingRange",  "sbSwings",    "numbox"};
  std::vector<const char*> longExposureBoxes = timelapseBoxes;
  longExposureBoxes.push_back("sbExposure");
  const std::vector<NumberForm> forms = {
      {"astrophotography",
       [ap] {
         ap->Open();
         ap->findChild<QCheckBox*>("cbPictures")->setChecked(true);
         ap->findChild<QCheckBox*>("CbDithering")->setChecked(true);
         auto* rates = ap->findChild<QComboBox*>("cbObject");
         rates->setCurrentIndex(ap->Rates().IndexOf(OptionalRate()));  // a speed of one's own
         return ap;
       },
       {"sbExposure", "sbInterExpInterval", "sbPictures", "EdDps", "SbDithering"}},
      {"astro time-lapse",
       [atl] {
         atl->Open();
         return atl;
       },
       {"sbExposure", "sbShootTimeHr", "sbVideoTime", "sbPictures"}},
      {"time-lapse", timelapse(true), timelapseBoxes},
      {"long-exposure time-lapse", timelapse(false), longExposureBoxes},
      {"location",
       [this, location] {
         fm_.Show(location);
         return location;
       },
       {"EdLatD", "EdLatM", "EdLatS", "EdLonD", "EdLonM", "EdLonS", "EdAltMeters"}},
      // The rows of the station address and the read time-out stay hidden: no number box shows.
      {"settings",
       [this, settings] {
         fm_.Show(settings);
         return settings;
       },
       {}},
      {"Wi-Fi",
       [this, wifi] {
         auto record = std::make_unique<WifiConfigRecord>();
         record->mode = WifiMode::Station;
         SetWifiText(record->staFixedIp, "127.0.0.2");  // an address of its own, no DHCP
         wifi->SetRecord(std::move(record));
         fm_.Show(wifi);
         return wifi;
       },
       {},
       {"edStaFixedIp"}},
  };
  for (const char* code : {"en", "de", "zh", "ja"}) {
    Use(code);
    std::map<std::string, int> roomByDay;  // the width of each box's text field by day
    for (int night = 0; night < 2; ++night) {
      AtNight(night != 0);
      for (const NumberForm& c : forms) {
        SCOPED_TRACE(std::string(code) + (night ? ", night, " : ", day, ") + c.what);
        plat::qt::FormBase* form = c.open();
        ProcessQueued();
        std::set<QString> unlisted;
        for (QAbstractSpinBox* box : form->findChildren<QAbstractSpinBox*>())
          if (box->isVisibleTo(form)) unlisted.insert(box->objectName());
        for (const char* name : c.boxes) {
          auto* box = form->findChild<QAbstractSpinBox*>(name);
          ASSERT_NE(box, nullptr) << name;
          EXPECT_TRUE(box->isVisibleTo(form)) << name;
          unlisted.erase(name);
          ExpectRangeShownWhole(box);
          // The night's frame and padding leave a number the day's room: what shows whole by
          // day shows whole at night.
          const int room = box->findChild<QLineEdit*>()->width();
          if (night == 0)
            roomByDay[c.what + "/" + name] = room;
          else
            EXPECT_EQ(room, roomByDay[c.what + "/" + name]) << name;
        }
        for (const QString& name : unlisted) ADD_FAILURE() << "a number box the table leaves out: " << name.toStdString();
        for (const char* name : c.addresses) {
          auto* field = form->findChild<QLineEdit*>(name);
          ASSERT_NE(field, nullptr) << name;
          EXPECT_TRUE(field->isVisibleTo(form)) << name;
          ExpectLongestAddressShownWhole(field);
        }
        BackToHost();
      }
    }
  }
}

// What the popup shows when it is painted just before the blocking search.
class SearchPicture : public QObject {
 public:
  explicit SearchPicture(Tf_ConnectPopup* popup) : popup_(popup) { popup->Overlay()->installEventFilter(this); }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint && !taken) {
      taken = true;
      state = popup_->StateLabel()->text();
      notFoundShown = popup_->Label("lbNotFound")->isVisible();
      helpShown = popup_->HelpLink()->isVisible();
      rows = popup_->DeviceList()->count();
    }
    return QObject::eventFilter(watched, event);
  }
  Tf_ConnectPopup* popup_;
  bool taken = false;
  QString state;
  bool notFoundShown = true, helpShown = true;
  int rows = -1;
};

class ConnectPopupSearchState : public DeviceTest {
 protected:
  void SetUp() override {
    if (!sim_test::OnlyLoopbackIsUp()) GTEST_SKIP() << "broadcasts only inside scripts/netns.sh";
    DeviceTest::SetUp();
    CConnectorUtil::Instance().SetCommType(0);
  }
  // The search listens for answers for its own time: it runs on the real clocks.
  void SearchInRealTime() {
    plat::SetTimeSource(nullptr);
    ShowConnectPopup(nullptr);
    plat::SetTimeSource(&*time_);
  }
};

TEST_F(ConnectPopupSearchState, WhileSearchingItSaysSoAndNothingOfAnEarlierSearch) {
  for (int search = 0; search < 2; ++search) {  // the first ever, and one after nothing was found
    SearchPicture picture(popup_.get());
    SearchInRealTime();
    ASSERT_TRUE(picture.taken) << "painted before the search";
    EXPECT_EQ(picture.state, "Searching...") << search;
    EXPECT_FALSE(picture.notFoundShown) << search;
    EXPECT_FALSE(picture.helpShown) << search;
    EXPECT_EQ(picture.rows, 0) << search;
    EXPECT_TRUE(popup_->Label("lbNotFound")->isVisible()) << "no tracker answers here";
    popup_->CancelButton()->click();
    ProcessQueued();
  }
}

}  // namespace
}  // namespace app_test

// The value combo binder: binding clears the design-time items unseen by the form's handler,
// values are selected and read instead of positions, a missing value leaves no selection, the
// range error names index and length, and a formatter re-writes the texts in place after a
// style change (sent after a language change) while fixed texts stay.
#include <gtest/gtest.h>

#include <QComboBox>

#include "app/combo_values.h"
#include "core/astro_math.h"
#include "core/nullable.h"
#include "platform/qt/style_manager.h"
#include "platform/std/message_bus.h"

namespace app_test {
namespace {

// A combo with a form-style change handler that counts the user's changes only.
struct Host {
  Host() {
    combo.addItems({"design 1", "design 2"});
    combo.setCurrentIndex(1);
    QObject::connect(&combo, &QComboBox::currentIndexChanged, [this] {
      if (!ChangedByCode(&combo)) ++userChanges;
    });
  }
  QComboBox combo;
  int userChanges = 0;
};

int g_language = 0;  // which "language" the formatter writes in
QString Minutes(const int& m) { return QString(g_language == 0 ? "%1 min" : "%1 Min.").arg(m); }

TEST(ComboValues, BindClearsDesignItemsWithoutTheHandlerAndSelectsByValue) {
  Host h;
  CComboValues<int> fps;
  fps.Bind(&h.combo, nullptr);
  EXPECT_EQ(h.combo.count(), 0);
  EXPECT_EQ(h.combo.currentIndex(), -1);
  fps.Add(25, "25 (PAL)");
  fps.Add(30, "30 (NTSC)");
  fps.Add(25, "25 again");
  EXPECT_EQ(h.combo.itemText(1), "30 (NTSC)");
  EXPECT_FALSE(fps.Subscribed());

  struct Case {
    int value;
    int index;
  } cases[] = {{30, 1}, {25, 0} /* the first of two */, {24, -1} /* not listed: no selection */};
  for (const Case& c : cases) {
    fps.SelectValue(c.value);
    EXPECT_EQ(h.combo.currentIndex(), c.index) << c.value;
    EXPECT_EQ(fps.IndexOf(c.value), c.index) << c.value;
  }
  EXPECT_EQ(h.userChanges, 0);  // every change above was the code's
  h.combo.setCurrentIndex(1);    // the user's pick
  EXPECT_EQ(h.userChanges, 1);
  EXPECT_EQ(fps.GetSelectedValue(), 30);
}

TEST(ComboValues, ReadingWithoutASelectionRaisesTheRangeError) {
  Host h;
  CComboValues<int> values;
  values.Bind(&h.combo, nullptr);
  values.Add(1, "one");
  values.Add(2, "two");
  try {
    values.GetSelectedValue();  // right after binding nothing is selected
    FAIL() << "no range error";
  } catch (const CRangeError& e) {
    EXPECT_EQ(e.Index(), -1);
    EXPECT_EQ(e.Length(), 2);
    EXPECT_STREQ(e.what(), "Range check error: index -1, length 2");
  }
  values.SelectValue(7);
  EXPECT_THROW(values.GetSelectedValue(), HV::Exception);
}

TEST(ComboValues, FormatterTextsFollowTheStyleChangeInPlaceAndFixedOnesStay) {
  g_language = 0;
  Host h;
  QComboBox fixedCombo;
  CComboValues<int> formatted, fixed;
  formatted.Bind(&h.combo, Minutes);
  fixed.Bind(&fixedCombo, nullptr);
  for (int m : {0, 5, 10}) {
    formatted.Add(m, Minutes(m));
    fixed.Add(m, QString::number(m));
  }
  formatted.SelectValue(5);
  EXPECT_TRUE(formatted.Subscribed());

  g_language = 1;
  plat::DefaultMessageBus().Send(plat::qt::StyleChangedMessage{});
  ASSERT_EQ(h.combo.count(), 3);
  EXPECT_EQ(h.combo.itemText(0), "0 Min.");
  EXPECT_EQ(h.combo.itemText(2), "10 Min.");
  EXPECT_EQ(formatted.Texts()[1], "5 Min.");
  EXPECT_EQ(h.combo.currentIndex(), 1);
  EXPECT_EQ(h.userChanges, 0);
  EXPECT_EQ(fixedCombo.itemText(2), "10");
  g_language = 0;
}

TEST(ComboValues, DestroyedBinderLeavesTheStyleMessage) {
  const int before = plat::DefaultMessageBus().Count<plat::qt::StyleChangedMessage>();
  {
    QComboBox a, b;
    CComboValues<int> withFormatter, without;
    withFormatter.Bind(&a, Minutes);
    without.Bind(&b, nullptr);
    EXPECT_EQ(plat::DefaultMessageBus().Count<plat::qt::StyleChangedMessage>(), before + 1);
  }
  EXPECT_EQ(plat::DefaultMessageBus().Count<plat::qt::StyleChangedMessage>(), before);
  plat::DefaultMessageBus().Send(plat::qt::StyleChangedMessage{});  // reaches no binder that is gone
}

TEST(ComboValues, OptionalRatesCompareByKindAndExactFactor) {
  using Rate = HV::Nullable<HV::TrackingRate>;
  QComboBox combo;
  CComboValues<Rate> rates;
  rates.Bind(&combo, nullptr);
  rates.Add(Rate(HV::TrackingRate{HV::RATE_SIDEREAL, 1}), "Sidereal");
  rates.Add(Rate(HV::TrackingRate{HV::RATE_SIDEREAL, 0.5}), "0.5x Sidereal");
  rates.Add(Rate(), "Custom");
  EXPECT_EQ(rates.IndexOf(Rate(HV::TrackingRate{HV::RATE_SIDEREAL, 0.5})), 1);
  EXPECT_EQ(rates.IndexOf(Rate(HV::TrackingRate{HV::RATE_LUNAR, 0.5})), -1);
  EXPECT_EQ(rates.IndexOf(Rate(HV::TrackingRate{HV::RATE_SIDEREAL, 0.5000001})), -1);
  EXPECT_EQ(rates.IndexOf(Rate()), 2);
}

}  // namespace
}  // namespace app_test

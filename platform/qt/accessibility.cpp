#include "platform/qt/accessibility.h"

#include <QAbstractScrollArea>
#include <QAccessible>
#include <QAccessibleWidget>

namespace plat::qt {
namespace {

// Asked for each class name of an object, most derived first: item views, text views and the
// like are matched by Qt's own factory under their own names before "QAbstractScrollArea".
QAccessibleInterface* ScrollAreaFactory(const QString& className, QObject* object) {
  if (className != QLatin1String("QScrollArea") && className != QLatin1String("QAbstractScrollArea"))
    return nullptr;
  auto* area = qobject_cast<QAbstractScrollArea*>(object);
  return area != nullptr ? new QAccessibleWidget(area, QAccessible::Client) : nullptr;
}

}  // namespace

void InstallAccessibleFactories() {
  static const bool installed = (QAccessible::installFactory(ScrollAreaFactory), true);
  (void)installed;
}

}  // namespace plat::qt

#include "platform/qt/style_manager.h"

#include <QApplication>
#include <QFile>
#include <QFont>
#include <QVariant>
#include <QStyleFactory>
#include <QWidget>

#include "platform/std/message_bus.h"

namespace plat::qt {
namespace {
QString g_resource;
int g_loads = 0;

// While Qt polishes the widgets for a new style sheet (or for none) it resolves each widget's font
// anew, and a widget that only inherits its font may come out with the application's default
// size instead of the size its form sets. Before every change each widget therefore takes the
// font it shows now as its own, parents before children, so no change can alter it.
// Qt also remembers the font last given to a widget while a style sheet was in force, and gives
// it back when a sheet next polishes the widget: a font set in between (the running task's bold
// button, set by day) would be lost. That memory is brought up to the font shown now.
void KeepFonts(QWidget* widget) {
  static const char* const kSheetFont = "_q_styleSheetWidgetFont";
  for (QObject* child : widget->children()) {
    auto* w = qobject_cast<QWidget*>(child);
    if (w == nullptr) continue;
    if (!w->isWindow() && !w->testAttribute(Qt::WA_SetFont)) w->setFont(w->font());
    if (const QVariant kept = w->property(kSheetFont); kept.isValid() && kept.value<QFont>() != w->font())
      w->setProperty(kSheetFont, w->font());
    KeepFonts(w);
  }
}

}  // namespace

void StyleManager::InitDayStyle() {
  if (QStyle* fusion = QStyleFactory::create("Fusion")) QApplication::setStyle(fusion);
}

bool StyleManager::SetStyleResource(const QString& path) {
  QString sheet;
  if (!path.isEmpty()) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return false;
    sheet = QString::fromUtf8(file.readAll());
    ++g_loads;
  }
  g_resource = path;
  for (QWidget* top : QApplication::topLevelWidgets()) KeepFonts(top);
  qApp->setStyleSheet(sheet);
  DefaultMessageBus().Send(StyleChangedMessage{});
  return true;
}

QString StyleManager::CurrentResource() { return g_resource; }

int StyleManager::LoadCount() { return g_loads; }

}  // namespace plat::qt

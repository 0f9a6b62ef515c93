#include "platform/qt/style_manager.h"

#include <QApplication>
#include <QFile>
#include <QFont>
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
void KeepFonts(QWidget* widget) {
  for (QObject* child : widget->children()) {
    auto* w = qobject_cast<QWidget*>(child);
    if (w == nullptr) continue;
    if (!w->isWindow() && !w->testAttribute(Qt::WA_SetFont)) w->setFont(w->font());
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

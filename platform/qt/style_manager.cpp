#include "platform/qt/style_manager.h"

#include <QApplication>
#include <QFile>
#include <QStyleFactory>

#include "platform/std/message_bus.h"

namespace plat::qt {
namespace {
QString g_resource;
int g_loads = 0;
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
  qApp->setStyleSheet(sheet);
  DefaultMessageBus().Send(StyleChangedMessage{});
  return true;
}

QString StyleManager::CurrentResource() { return g_resource; }

int StyleManager::LoadCount() { return g_loads; }

}  // namespace plat::qt

// The busy cursor for the length of a blocking device call on the window's thread (a connect, a
// search, a task start or stop, a Wi-Fi write): the window cannot paint or take input meanwhile,
// so the cursor is the sign that it is working. Guards nest. UI thread only.
#pragma once

#include <QCursor>
#include <QGuiApplication>

class BusyCursor {
 public:
  BusyCursor() { QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor)); }
  ~BusyCursor() { QGuiApplication::restoreOverrideCursor(); }
  BusyCursor(const BusyCursor&) = delete;
  BusyCursor& operator=(const BusyCursor&) = delete;
};

// Central exception display: an exception that leaves a handler (an event, a timer, a dispatched
// call, a message subscriber) is caught where it happens and shown in a message box that is
// posted to the GUI thread; the program goes on. An HV::Exception shows its text, any other
// exception an empty message. Any thread may report; the box is always shown on the GUI thread.
#pragma once

#include <QApplication>

#include <exception>
#include <functional>
#include <string>

namespace plat::qt {

// The text shown for an exception: HV::Exception's message, else empty.
std::string ExceptionText(std::exception_ptr error);

// Posts the message box for error (through the dialog service, after the current event).
void ReportException(std::exception_ptr error);

// Runs fn; an exception it throws is reported instead of propagating.
void GuardedCall(const std::function<void()>& fn);

// The application object: catches what escapes any event handler and reports it, and installs
// the accessibility interfaces of our own (accessibility.h).
class Application : public QApplication {
  Q_OBJECT
 public:
  Application(int& argc, char** argv);
  bool notify(QObject* receiver, QEvent* event) override;

  // A request to quit that reaches the application object (Qt's session manager sends one at
  // the end of the desktop session) goes to this handler first; true: the handler took it and
  // ends the program its own way. A request made while the handler runs (its own quit) and one
  // it did not take go on as Qt's.
  std::function<bool()> onQuitRequest;

 protected:
  bool event(QEvent* event) override;

 private:
  bool inQuitRequest_ = false;
};

}  // namespace plat::qt

// The one top-level window: a QMainWindow of 320x600 whose central widget is a stack of form
// pages. The application makes one form its main form; the form manager shows others over it.
// The window's close button closes the current form; the program ends only when the main form
// closes as the current form. The window service reads and sets the window's rectangle, both
// as the window's geometry, so a rectangle read and set again never moves the window.
// GUI thread only.
#pragma once

#include <QMainWindow>
#include <QRect>

#include <functional>

class QStackedWidget;

namespace plat::qt {

class FormBase;

// Sent on the default message bus when the window gets its main form.
struct MainFormChangedMessage {
  FormBase* form = nullptr;
};

class Window : public QMainWindow {
  Q_OBJECT
 public:
  static constexpr int kWidth = 320;
  static constexpr int kHeight = 600;

  // The application builds one window; tests may build and delete theirs one after another.
  Window();
  ~Window() override;
  // The window built last and still alive, or null.
  static Window* Instance();
  // The window showing form, or null.
  static Window* Of(const FormBase* form);

  // Adds form as the bottom page, makes it current and announces MainFormChangedMessage.
  void SetMainForm(FormBase* form);
  FormBase* MainForm() const { return mainForm_; }

  // Makes form the visible page (adding it when new); the window shows its caption.
  void ShowPage(FormBase* form);
  FormBase* CurrentPage() const;
  // The caption of form changed: the window shows it when form is the visible page.
  void CaptionChanged(FormBase* form);

  // Ends the message loop (the main form has closed).
  void EndProgram();
  bool Ending() const { return ending_; }

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  QStackedWidget* stack_;
  FormBase* mainForm_ = nullptr;
  bool ending_ = false;
};

// Runs fn once the window of widget is on the screen and drawn: after the window system has
// exposed it and the window has been painted, from the event loop (never inside the call). Work
// that holds the window's thread for a while goes here, so the user sees the window first. A
// window not shown yet, or without its native window, is waited for until it shows; nothing runs
// when the widget goes first.
void RunWhenOnScreen(QWidget* widget, std::function<void()> fn);

// The rectangle of the window that shows form (x, y, width, height of its geometry); an empty
// rectangle when no window shows it, and setting then does nothing.
class WindowService {
 public:
  static QRect GetRect(const FormBase* form);
  static void SetRect(FormBase* form, const QRect& rect);
};

}  // namespace plat::qt

// The asynchronous message dialog: shows a text with OK (information) or OK and Cancel
// (a question, Cancel the default) over the window, returns at once and later calls back on
// the GUI thread with 1 for OK or 2 for Cancel. Tests install a TestDialogService that answers
// without showing anything. GUI thread only.
#pragma once

#include <QString>

#include <deque>
#include <functional>
#include <vector>

namespace plat::qt {

constexpr int kResultOk = 1;
constexpr int kResultCancel = 2;

class DialogService {
 public:
  virtual ~DialogService() = default;

  // The service in force: the installed one, else the window's own (QMessageBox).
  static DialogService& Instance();
  // Installs a service (not owned); nullptr restores the window's own.
  static void Set(DialogService* service);

  // Shows text; done (may be empty) receives the result once the user has answered.
  virtual void MessageDialog(const QString& text, bool twoButtons, std::function<void(int)> done) = 0;
  // The central exception display: the text with one OK button.
  void ShowException(const QString& text) { MessageDialog(text, false, {}); }
};

// Answers every dialog with the next queued answer (else OK, or Cancel for a question when
// SetDefaultCancel), after the current event has returned, as the real dialog would.
class TestDialogService final : public DialogService {
 public:
  struct Request {
    QString text;
    bool twoButtons = false;
  };
  TestDialogService() { Set(this); }
  ~TestDialogService() override { Set(nullptr); }
  TestDialogService(const TestDialogService&) = delete;
  TestDialogService& operator=(const TestDialogService&) = delete;

  void SetNextAnswer(int result) { answers_.push_back(result); }
  const std::vector<Request>& Requests() const { return requests_; }
  void Clear() { requests_.clear(); }

  void MessageDialog(const QString& text, bool twoButtons, std::function<void(int)> done) override;

 private:
  std::deque<int> answers_;
  std::vector<Request> requests_;
};

}  // namespace plat::qt

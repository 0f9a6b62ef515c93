// Starting and leaving tasks safely: makes sure a device is connected (through the connect popup
// when none is) and, when the device runs a task, asks the user whether to go on. The task start
// builds on it and starts a mode form's record only after a confirmation, from a record the form
// builds afresh for the device connected then. UI thread only.
#pragma once

#include <QString>

#include <functional>

#include "services/task_params.h"

// proceed: the device's status was read; confirmed: no task runs, or the user agreed.
using InProgressCallback = std::function<void(bool proceed, bool confirmed)>;

// A form whose fields make a task record.
class ITaskRecordSource {
 public:
  virtual ~ITaskRecordSource() = default;
  // The record from the form's fields for the device connected now; false with a text for the
  // user when the fields do not make one.
  virtual bool BuildTaskRecord(TaskParams& out, QString& error) = 0;
};

// Runs callback(true, true) at once when the connected device runs no task; asks question
// (already translated) with the confirming caption when one runs. A newer call takes over an
// earlier one still waiting.
void ConfirmIfTaskInProgress(const QString& question, const QString& caption, InProgressCallback callback);
// Starts record after the in-progress check; form (may be null) rebuilds it just before the start.
void StartTaskWithConfirmation(const TaskParams& record, ITaskRecordSource* form);
// A form that goes away is no longer asked; a pending start then keeps the record it was given.
void ForgetTaskRecordSource(ITaskRecordSource* form);

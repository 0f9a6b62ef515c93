// Puts the tool forms behind the main menu's buttons. Called once by start-up before the main
// form exists. UI thread only.
#pragma once

void WireTools();

// The Manual Control button: opens the manual form at once when no task runs; otherwise asks
// "Proceed to stop?" and, answered with Stop, checks the device again (none: "Communication
// error", nothing sent), stops the task (a finished count only says so; a failed stop
// disconnects, says "Communication error" and opens nothing), then opens the form.
void OpenManual();
void OpenManualAfterStop(bool confirmed);

// Puts the tool forms behind the main menu's buttons. Called once by start-up before the main
// form exists. UI thread only.
#pragma once

void WireTools();

// The Manual Control button: the in-progress check (the connect popup first when no device is
// connected; "Proceed to stop?" when the device runs a task), then OnManualConfirmed.
void OpenManual();
// The check's answer: with both true, OpenManualAfterCheck; the main menu's footer is refreshed
// in every case.
void OnManualConfirmed(bool proceed, bool confirmed);
// Checks the device again (none: "Communication error", nothing sent), stops a task still
// running (a failed stop disconnects, says "Communication error" and opens nothing) or says
// "<mode> already done" for a finite task that has taken all its photos, then clears the footer
// message and opens the manual form.
void OpenManualAfterCheck();

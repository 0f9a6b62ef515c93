// Puts the tool forms behind the main menu's buttons. Called once by start-up before the main
// form exists. UI thread only.
#pragma once

void WireTools();

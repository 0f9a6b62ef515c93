// The window's accessibility tree as assistive software reads it (a screen reader or an
// on-screen keyboard, through AT-SPI): interfaces of our own where Qt's would fail a reader.
//
// A reader counts a node's children and asks for them one by one, later, from the event loop;
// by then a form may have been closed. Qt 6.4 counts a scroll area's scroll-bar container only
// while it is visible, and answers a request for a child past the current count by reading past
// the end of its list: a reader that counted a form's scroll box while the form was shown and
// asks for its last child after Back crashes the program. Scroll areas therefore get a plain
// widget interface: every child widget, shown or hidden, in a count that visibility does not
// change, and no child for an index outside it. GUI thread only.
#pragma once

namespace plat::qt {

// Installs the factories (once; further calls do nothing). Run when the application object exists.
void InstallAccessibleFactories();

}  // namespace plat::qt

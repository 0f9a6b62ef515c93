// The proceed-or-cancel question and the information box: the translated message with OK, or
// with OK and Cancel (Cancel the default) when a cancel caption is given. Returns at once; the
// callback later receives 1 for OK or 2 for Cancel. The title and captions are not shown.
// UI thread only.
#pragma once

#include <QString>

#include <functional>

void MessageDlgX_Proceed(const QString& title, const QString& message, const QString& proceedCaption,
                         const QString& cancelCaption, std::function<void(int)> closeProc);

// A widget's own style sheet for the day and the night, from the resources
// ":/styles/<base>_day.qss" and ":/styles/<base>_night.qss", applied now and after every style
// change, as long as the widget lives. Keeps colours out of the code. UI thread only.
#pragma once

#include <QString>
#include <QWidget>

void FollowDayNightSheet(QWidget* widget, const QString& base);
// Re-polishes a widget after one of the properties its style sheet selects on has changed.
void SetStyleProperty(QWidget* widget, const char* name, const QString& value);

#pragma once
// What screen readers hear of the windows: the mode buttons as one group of
// choices with the applied mode selected, each readout as its caption, value
// and unit, and the over-temperature warning as an alert. Each call registers
// an accessible interface for one widget; the interface lives as long as the
// widget.

#include <QString>

class QAbstractButton;
class QLabel;
class QWidget;

namespace corvane::ui {

// A mode button whose applied state is drawn unmarked: announced as a radio
// button named `name`, checked while it is the applied mode (not marked), and
// pressed by the screen reader's default action.
void MakeModeButtonAccessible(QAbstractButton* button, const QString& name);

// A readout panel, announced as "caption value unit" ("CPU Temperature 71 °C");
// just the caption while it shows nothing. Read afresh at each query.
void MakeReadoutAccessible(QLabel* panel, const QString& caption, const QString& unit);

// A window that screen readers announce as an alert when it comes up.
void MakeAlertAccessible(QWidget* window);

}  // namespace corvane::ui

#pragma once
// Puts a formatted sample on the main window: the panels, the fan sliders and
// their percentages, and the throttling and usage bars with their hints.

#include "engine/SampleFormat.h"
#include "ui/MainWindowForm.h"

namespace corvane {

void ShowOnWindow(ui::MainWindowForm& f, const ShownSample& shown);

}  // namespace corvane

/*
 * Copies an already formatted sample into the main window's widgets, converting its UTF-8 strings
 * to QString. It sets the widgets directly, so it has to run on Qt's GUI thread.
 */
#include "app/SampleView.h"

#include <QString>

namespace corvane {

void ShowOnWindow(ui::MainWindowForm& f, const ShownSample& shown) {
  f.PanelCpuClk->setText(QString::fromStdString(shown.panelCpuClk));
  f.PanelCPUSpeed->setText(QString::fromStdString(shown.panelCpuSpeed));
  f.PanelCpuTemp->setText(QString::fromStdString(shown.panelCpuTemp));
  // Without a percentage the label and slider keep what they showed before; 0 is a value like any
  // other and is shown.
  if (shown.sysFanPercent) {
    f.LblSysFanPercent->setText(QString::number(*shown.sysFanPercent));
    f.TrackBarSysFan->setValue(*shown.sysFanPercent);
  }
  if (shown.cpuFanPercent) {
    f.LblCpuFanPercent->setText(QString::number(*shown.cpuFanPercent));
    f.TrackBarCpuFan->setValue(*shown.cpuFanPercent);
  }
  f.PanelSysFanRpm->setText(QString::fromStdString(shown.panelSysFanRpm));
  f.PanelCpuFanRpm->setText(QString::fromStdString(shown.panelCpuFanRpm));
  f.ProgressBarCpuThrottling->setValue(shown.throttlePosition);
  f.ProgressBarCpuThrottling->setToolTip(QString::fromStdString(shown.throttleHint));
  f.ProgressBarCPUUsage->setValue(shown.usagePosition);
  f.ProgressBarCPUUsage->setToolTip(QString::fromStdString(shown.usageHint));
}

}  // namespace corvane

// Renders the main window, the dialogs and the artwork to PNG files in the
// folder given as the first argument, with sample readings in the panels.

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QSlider>
#include <cstdio>

#include "ui/Artwork.h"
#include "ui/MainWindowForm.h"
#include "ui/TAboutDlg.h"
#include "ui/TExitWarningDlg.h"
#include "ui/TFormProgress.h"
#include "ui/TFormTooHighCpuTemp.h"
#include "ui/TrayIcon.h"

namespace {

using namespace corvane::ui;

// Shows the widget, lets pending events settle its layout, then grabs it and hides it again. The
// result is false when the picture can't be written.
bool Save(QWidget& widget, const QDir& folder, const char* file) {
  widget.show();
  QApplication::processEvents();
  const bool saved = widget.grab().save(folder.filePath(QString::fromLatin1(file)));
  widget.hide();
  return saved;
}

void FillSampleReadings(MainWindowForm& form) {
  form.PanelCpuFanRpm->setText(QStringLiteral("3375"));
  form.PanelSysFanRpm->setText(QStringLiteral("2596"));
  form.PanelCpuTemp->setText(QStringLiteral("45.5"));
  form.PanelCpuClk->setText(QStringLiteral("200+"));
  form.LabelProcessorInfo->setText(QStringLiteral("Intel(R) Pentium(R) 4 CPU 3.00GHz"));
  form.PanelCPUSpeed->setText(QStringLiteral("3000.2"));
  form.PanelOvervoltage->setText(QStringLiteral("Yes"));
  form.PanelModel->setText(QStringLiteral("QRS"));
  form.TrackBarCpuFan->setValue(60);
  form.LblCpuFanPercent->setText(QStringLiteral("60"));
  form.TrackBarSysFan->setValue(45);
  form.LblSysFanPercent->setText(QStringLiteral("45"));
  form.CheckBoxEnableAuto->setChecked(true);
  form.ProgressBarCpuThrottling->setValue(87);
  form.ProgressBarCPUUsage->setValue(35);
  form.ShowAppliedMode(2);
}

QPixmap ArtworkSheet() {
  // The sheet is 490 by 376 pixels: three columns 160 apart with a margin of 10, two rows 118
  // apart, and 140 below them for the icons.
  QPixmap sheet(3 * 160 + 10, 2 * 118 + 140);
  sheet.fill(Qt::white);
  QPainter painter(&sheet);
  for (int i = 0; i < kModePictureCount; ++i) {
    for (int marked = 0; marked < 2; ++marked) {
      painter.drawPixmap(10 + i * 160, 10 + marked * 118, DrawModePicture(static_cast<ModePicture>(i), marked != 0));
    }
  }
  // The icon row starts at 246, which is 10 + 2 * 118, just under the mode pictures. With a gap of
  // 10 after each icon x runs 10, 36, 78, 136 and ends at 274, so the warning picture lands at
  // 284.
  int x = 10;
  for (const int side : {16, 32, 48, 128}) {
    painter.drawPixmap(x, 246, DrawAppIconPixmap(side));
    x += side + 10;
  }
  painter.drawPixmap(x + 10, 246, DrawWarningPicture(105));
  return sheet;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: corvane_ui_shots <folder>\n");
    return 2;
  }
  QDir folder(QString::fromLocal8Bit(argv[1]));
  // Creates the folder itself with any missing parents, and succeeds if it already exists. Saving
  // a pixmap doesn't create folders, so this has to come first.
  if (!folder.mkpath(QStringLiteral("."))) return 1;

  MainWindowForm form;
  FillSampleReadings(form);
  TAboutDlg about(&form);
  TExitWarningDlg exitWarning(&form);
  TFormTooHighCpuTemp warning(&form);
  TFormProgress progress(&form);
  progress.SetProgress(55);
  // A second form, left without sample readings, shows the window as it looks when just
  // constructed.
  MainWindowForm fresh;
  TrayIcon tray;
  tray.ShowAppliedMode(0);
  // The chain stops at the first picture that fails, so later ones aren't written and the exit
  // code is 1.
  const bool saved = Save(form, folder, "main-window.png") && Save(fresh, folder, "main-window-fresh.png") &&
                     Save(about, folder, "about.png") && Save(exitWarning, folder, "exit-warning.png") &&
                     Save(warning, folder, "too-high-cpu-temp.png") && Save(progress, folder, "progress.png") &&
                     Save(*tray.PopupMenu1, folder, "tray-menu.png") &&
                     ArtworkSheet().save(folder.filePath(QStringLiteral("artwork.png")));
  return saved ? 0 : 1;
}

#pragma once
// The over-temperature warning. Made once and kept hidden; ShowWarning()
// brings it up without blocking, a window screen readers announce as an
// alert; its OK button (or Escape) hides it again.

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QWidget>

namespace corvane::ui {

class TFormTooHighCpuTemp : public QWidget {
  Q_OBJECT

 public:
  // Client area of an outer 432 x 239 window on a frame with 4-pixel borders
  // and a 19-pixel caption.
  static constexpr int kClientWidth = 424;
  static constexpr int kClientHeight = 212;
  static constexpr int kPictureSide = 105;

  // `mainWindow` is only where the warning is centred; it does not own the
  // warning, whoever creates it does.
  explicit TFormTooHighCpuTemp(QWidget* mainWindow = nullptr);

  // Shows the warning centred on the main window, or raises it when it is
  // already on screen, so that repeated events leave one window.
  void ShowWarning();

  QLabel* Image1 = nullptr;
  QLabel* Label2 = nullptr;  // "Protection has been enabled! "
  QLabel* Label1 = nullptr;  // what happened and what to check
  QPushButton* Button1 = nullptr;

 protected:
  // The picture is drawn when the window is first shown: most sessions never show it.
  void showEvent(QShowEvent* event) override;
  // Escape closes the warning as its OK button does.
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void Button1Click();

  QPointer<QWidget> mainWindow_;
};

}  // namespace corvane::ui

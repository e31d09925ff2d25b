#pragma once
// The About box: product name, version and release date. exec() answers
// kMrOk when OK is pressed.

#include <QDialog>
#include <QFrame>
#include <QLabel>
#include <QPushButton>

namespace corvane::ui {

class TAboutDlg : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kClientWidth = 313;
  static constexpr int kClientHeight = 223;

  // `owner` is the main window; the box is centred on it.
  explicit TAboutDlg(QWidget* owner = nullptr);

  QFrame* Bevel1 = nullptr;
  QLabel* Label1 = nullptr;  // product name
  QLabel* Label3 = nullptr;  // version
  QLabel* Label4 = nullptr;  // release date
  QPushButton* OKBtn = nullptr;
};

}  // namespace corvane::ui

/*
 * Runs a window that paints itself at once and stays locked until it is told the work is over.
 * ShowCentred(), SetProgress() and AddReportLines() end in repaint(), so the window stays current
 * even while the caller keeps the event loop from running. AddReportLines() also records that
 * there is something to read. OfferClose() then sets closable_, which closeEvent() and
 * keyPressEvent() consult and which is not cleared again.
 */
#include "ui/TFormProgress.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QPalette>
#include <QStringList>
#include <QTextCursor>
#include <QTextDocument>

#include "ui/Artwork.h"
#include "ui/ClassicLook.h"

namespace corvane::ui {
namespace {

const QColor kTeal{0x00, 0x80, 0x80};
const QColor kNavy{0x00, 0x00, 0x80};

constexpr int kMemoPixelSize = 12;
constexpr int kMargin = 16;
// 416 less two margins of 16 leaves 384 pixels for the memo, label and gauge.
constexpr int kInnerWidth = TFormProgress::kClientWidth - 2 * kMargin;
constexpr QRect kMemoGeometry{kMargin, kMargin, kInnerWidth, 172};
constexpr QRect kLabelGeometry{kMargin, 196, kInnerWidth, 20};
constexpr QRect kGaugeGeometry{kMargin, 224, kInnerWidth, 24};
constexpr int kGaugeMaximum = 100;
// Starts at x = 416 - 16 - 75 = 325 and overlaps the right end of the label's row, so the label
// has to be hidden before the button appears.
constexpr QRect kCloseGeometry{TFormProgress::kClientWidth - kMargin - 75, 192, 75, 25};

// A title bar without any of its buttons, fixed size, above every window.
constexpr Qt::WindowFlags kWindowFlags = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                         Qt::MSWindowsFixedSizeDialogHint | Qt::WindowStaysOnTopHint;

// Text on the window's own colour, as if written on the form.
QPlainTextEdit* MakeMemo(QWidget* parent) {
  auto* memo = new QPlainTextEdit(parent);
  memo->setObjectName(QStringLiteral("Memo1"));
  memo->setGeometry(kMemoGeometry);
  memo->setFrameStyle(QFrame::NoFrame);
  memo->document()->setDocumentMargin(0);  // text in line with the label below
  memo->setReadOnly(true);
  // No focus and no scroll bars while the calibration runs; OfferClose() gives back the focus and
  // the vertical bar.
  memo->setFocusPolicy(Qt::NoFocus);
  memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  memo->setFont(ClassicFont(kMemoPixelSize, true));
  QPalette palette = memo->palette();
  palette.setColor(QPalette::Base, parent->palette().color(QPalette::Window));
  palette.setColor(QPalette::Text, kTeal);
  memo->setPalette(palette);
  memo->setPlainText(TFormProgress::MemoText());
  return memo;
}

QProgressBar* MakeGauge(QWidget* parent) {
  auto* gauge = new QProgressBar(parent);
  gauge->setObjectName(QStringLiteral("CGauge1"));
  gauge->setGeometry(kGaugeGeometry);
  gauge->setOrientation(Qt::Horizontal);
  gauge->setRange(0, kGaugeMaximum);
  gauge->setValue(0);
  gauge->setAlignment(Qt::AlignCenter);
  QPalette palette = gauge->palette();
  // Highlight is the role that palette-driven styles fill the bar with; a native style may ignore
  // it.
  palette.setColor(QPalette::Highlight, kNavy);
  gauge->setPalette(palette);
  return gauge;
}

}  // namespace

TFormProgress::TFormProgress(QWidget* mainWindow) : QWidget(nullptr, kWindowFlags), mainWindow_(mainWindow) {
  setObjectName(QStringLiteral("FormProgress"));
  setWindowTitle(QStringLiteral("Calibrate"));
  setWindowIcon(AppIcon());
  setFont(ClassicFont());
  setFixedSize(kClientWidth, kClientHeight);

  Memo1 = MakeMemo(this);
  Label1 = MakeLabel(this, "Label1", QStringLiteral("This procedure cannot be aborted. Please wait..."),
                     kLabelGeometry);
  Label1->setFont(ClassicFont(kBasePixelSize, true));
  CGauge1 = MakeGauge(this);
}

QString TFormProgress::MemoText() {
  static const QStringList lines{
      QStringLiteral("When you first time to run this utility, the utility will "),
      QStringLiteral("automatically create a new internal table. The table "),
      QStringLiteral("will record the important information of fan control "),
      QStringLiteral("and will affect the accuracy of Fan/Temperature "),
      QStringLiteral("control."),
      QString(),
      QStringLiteral("So if your system configuration has been changed ("),
      QStringLiteral("for example, you may use a bigger CPU fan instead "),
      QStringLiteral("of the old one), we strongly recommend you to do "),
      QStringLiteral("calibration again."),
  };
  return lines.join(QLatin1Char('\n'));
}

void TFormProgress::ShowCentred() {
  // mainWindow_ is a QPointer, so it turns null by itself if the main window is destroyed first.
  CentreOn(this, mainWindow_);
  show();
  // show() alone leaves the painting to the event loop.
  repaint();
}

void TFormProgress::SetProgress(int percent) {
  // QProgressBar ignores a value outside its range: 101 leaves the gauge where it stood.
  CGauge1->setValue(percent);
  CGauge1->repaint();
}

void TFormProgress::AddReportLines(const QStringList& lines) {
  // An empty report changes nothing, so ReportShown() stays as it was.
  if (lines.isEmpty()) return;
  // A blank line sets the report off from the text above: two report lines add three lines to the
  // memo.
  Memo1->appendPlainText(QString());
  for (const QString& line : lines) Memo1->appendPlainText(line);
  // The hidden scroll bars give the user no way to scroll yet, so the cursor is moved to the end
  // to bring the newest lines into view.
  Memo1->moveCursor(QTextCursor::End);
  Memo1->ensureCursorVisible();
  Memo1->repaint();
  reportShown_ = true;
}

void TFormProgress::OfferClose() {
  // Must be set before the button can work, since its click goes through close() and closeEvent().
  // Call this method once: each call makes another button.
  closable_ = true;
  Label1->hide();  // nothing to wait for any more
  Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  Memo1->setFocusPolicy(Qt::StrongFocus);
  ButtonClose = MakeButton(this, "ButtonClose", QStringLiteral("&Close"), kCloseGeometry);
  // In a plain QWidget no QDialog passes Enter on to a default button. The button takes Enter
  // itself while it is default and has the focus, so both settings are needed.
  ButtonClose->setDefault(true);
  connect(ButtonClose, &QPushButton::clicked, this, &QWidget::close);
  // A child added to a window already on screen stays hidden until it is shown.
  ButtonClose->show();
  ButtonClose->setFocus();
}

void TFormProgress::closeEvent(QCloseEvent* event) {
  // Accepting only hides the window, as no delete-on-close attribute is set here; the object lives
  // on until its owner destroys it.
  if (closable_)
    event->accept();
  else
    event->ignore();
}

void TFormProgress::keyPressEvent(QKeyEvent* event) {
  // QWidget has no Escape handling of its own for closing. Before OfferClose() the key goes to the
  // base class like the others.
  if (closable_ && event->key() == Qt::Key_Escape) {
    close();
    return;
  }
  QWidget::keyPressEvent(event);
}

}  // namespace corvane::ui

// The main window as the user sees it: its controls by name, kind, caption and
// place, the mode buttons' marking, Enter, and the refused close request.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QFontDatabase>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <QToolButton>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "ui/Artwork.h"
#include "ui/ClassicLook.h"
#include "ui/MainWindowForm.h"

namespace corvane::ui {
namespace {

// One expected control. The kind is compared with the exact class name from the meta-object, so a
// subclass with its own Q_OBJECT would no longer match.
struct NamedControl {
  const char* name;
  const char* kind;     // Qt class the control is made of
  const char* caption;  // nullptr where the control has no caption
};

// An empty caption and nullptr differ: "" demands that the control starts without text, while
// nullptr skips the caption check. The ampersands belong to the expected text, because text()
// returns the mnemonic marker too.
const std::vector<NamedControl> kControls{
    {"ProgressBarCpuThrottling", "QProgressBar", nullptr},
    {"Panel1", "QFrame", nullptr},
    {"ToolBar1", "QWidget", nullptr},
    {"ToolButton1", "QToolButton", nullptr},
    {"ToolButton2", "QToolButton", nullptr},
    {"ToolButton3", "QToolButton", nullptr},
    {"Label1", "QLabel", "CPU Fan"},
    {"PanelCpuFanRpm", "QLabel", ""},
    {"Label2", "QLabel", "RPM"},
    {"TrackBarCpuFan", "QSlider", nullptr},
    {"LblCpuFanPercent", "QLabel", "100"},
    {"Label11", "QLabel", "%"},
    {"Label3", "QLabel", "System Fan"},
    {"PanelSysFanRpm", "QLabel", ""},
    {"Label4", "QLabel", "RPM"},
    {"TrackBarSysFan", "QSlider", nullptr},
    {"LblSysFanPercent", "QLabel", "100"},
    {"Label12", "QLabel", "%"},
    {"Label5", "QLabel", "CPU Temperature"},
    {"PanelCpuTemp", "QLabel", ""},
    {"Label8", "QLabel", "C"},
    {"CheckBoxEnableAuto", "QCheckBox", "Auto Mode"},
    {"Bevel1", "QFrame", nullptr},
    {"Label6", "QLabel", "CPU Clock"},
    {"PanelCpuClk", "QLabel", ""},
    {"Label9", "QLabel", "MHz"},
    {"Label15", "QLabel", "Processor"},
    {"PanelProcessorInfo", "QFrame", nullptr},
    {"LabelProcessorInfo", "QLabel", ""},
    {"Label7", "QLabel", "CPU Speed"},
    {"PanelCPUSpeed", "QLabel", ""},
    {"Label10", "QLabel", "MHz"},
    {"Label14", "QLabel", "Overvoltage"},
    {"PanelOvervoltage", "QLabel", ""},
    {"Label13", "QLabel", "M/B Model"},
    {"PanelModel", "QLabel", ""},
    {"ButtonAbout", "QPushButton", "&About"},
    {"ButtonCalibrate", "QPushButton", "&Calibrate"},
    {"BtnHide", "QPushButton", "&Hide"},
    {"ButtonExit", "QPushButton", "E&xit"},
    {"ProgressBarCPUUsage", "QProgressBar", nullptr},
};

// QAbstractButton covers push buttons, tool buttons and check boxes alike. Any other widget yields
// an empty string, which would pass against an expected "", so such rows should carry nullptr.
QString CaptionOf(const QWidget* widget) {
  if (const auto* label = qobject_cast<const QLabel*>(widget)) return label->text();
  if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) return button->text();
  return {};
}

// Where a control sits in the window's client area.
QRect InWindow(const MainWindowForm& form, const char* name) {
  // The search goes through all nested children, and mapTo adds up the offsets of the parents in
  // between. A control at x = 0 inside Panel1, which itself starts at x = 16, is therefore
  // reported at 16. An unknown name gives an empty rectangle.
  const auto* widget = form.findChild<QWidget*>(QString::fromLatin1(name));
  if (widget == nullptr) return {};
  return QRect(widget->mapTo(&form, QPoint(0, 0)), widget->size());
}

TEST(MainWindowForm, EveryControlHasItsNameKindAndCaption) {
  MainWindowForm form;
  for (const NamedControl& control : kControls) {
    SCOPED_TRACE(control.name);
    const auto* widget = form.findChild<QWidget*>(QString::fromLatin1(control.name));
    // Stops the whole test at the first missing control, because the lines below dereference the
    // pointer; the trace above tells which row it was.
    ASSERT_NE(widget, nullptr);
    EXPECT_STREQ(widget->metaObject()->className(), control.kind);
    if (control.caption != nullptr) {
      EXPECT_EQ(CaptionOf(widget), QString::fromLatin1(control.caption));
    }
    EXPECT_TRUE(QRect(0, 0, 506, 327).contains(InWindow(form, control.name)));
  }
}

TEST(MainWindowForm, IsAFixedCaptionedToolWindowWithoutCaptionButtons) {
  MainWindowForm form;
  EXPECT_EQ(form.windowTitle(), "Corvane Utility");
  // Equal minimum and maximum sizes are what make the window fixed; changing only one of them
  // would let it be resized.
  EXPECT_EQ(form.minimumSize(), QSize(506, 327));
  EXPECT_EQ(form.maximumSize(), QSize(506, 327));
  const Qt::WindowFlags flags = form.windowFlags();
  // Window types share bits, and Qt::Tool contains the bit of Qt::Window. Only comparing the whole
  // masked type tells the two apart; a plain test with & would accept an ordinary window as well.
  EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Tool);
  EXPECT_TRUE(flags & Qt::WindowTitleHint);
  for (const Qt::WindowType hint : {Qt::WindowSystemMenuHint, Qt::WindowMinimizeButtonHint,
                                    Qt::WindowMaximizeButtonHint, Qt::WindowCloseButtonHint}) {
    EXPECT_FALSE(flags & hint) << hint;
  }
  EXPECT_FALSE(form.windowIcon().isNull());
}

TEST(MainWindowForm, ControlsSitInTheirRowsAndSizes) {
  MainWindowForm form;
  struct Place {
    const char* name;
    int x, y, width, height;  // -1: not fixed
  };
  // The two bars and the panel fill the window without a gap: 16 + 473 = 489, where the right bar
  // starts, and 489 + 17 = 506, the window's width. Changing one of these widths means moving its
  // neighbour as well.
  const std::vector<Place> places{
      {"ProgressBarCpuThrottling", 0, 0, 16, 327},
      {"Panel1", 16, 0, 473, 327},
      {"ProgressBarCPUUsage", 489, 0, 17, 327},
      {"ToolButton1", -1, -1, 157, 114},
      {"ToolButton2", -1, -1, 157, 114},
      {"ToolButton3", -1, -1, 157, 114},
      {"PanelCpuFanRpm", -1, 123, -1, -1},
      {"PanelSysFanRpm", -1, 154, -1, -1},
      {"PanelCpuTemp", -1, 185, -1, -1},
      {"Bevel1", -1, 213, -1, -1},
      {"PanelCpuClk", -1, 225, -1, -1},
      {"PanelProcessorInfo", -1, 219, -1, -1},
      {"PanelCPUSpeed", -1, 256, -1, -1},
      {"PanelOvervoltage", -1, 256, -1, -1},
      {"PanelModel", -1, 288, -1, -1},
      {"ButtonAbout", -1, -1, 65, 33},
      {"ButtonCalibrate", -1, -1, 65, 33},
      {"BtnHide", -1, -1, 65, 33},
      {"ButtonExit", -1, -1, 65, 33},
  };
  for (const Place& place : places) {
    SCOPED_TRACE(place.name);
    const QRect rect = InWindow(form, place.name);
    const int got[] = {rect.x(), rect.y(), rect.width(), rect.height()};
    const int want[] = {place.x, place.y, place.width, place.height};
    for (int i = 0; i < 4; ++i) {
      // Negative entries are skipped, so a row can fix just a height or just a size. For
      // PanelCpuFanRpm only y = 123 is compared.
      if (want[i] >= 0) {
        EXPECT_EQ(got[i], want[i]) << "x, y, width, height: field " << i;
      }
    }
  }
  // The mode buttons side by side; the button row left to right.
  EXPECT_EQ(InWindow(form, "ToolButton2").left(), InWindow(form, "ToolButton1").right() + 1);
  // QRect::right() is left + width - 1, so the + 1 asks for buttons that touch exactly. At a width
  // of 157, a button starting at x ends at x + 156 and the next one starts at x + 157.
  EXPECT_EQ(InWindow(form, "ToolButton3").left(), InWindow(form, "ToolButton2").right() + 1);
  const char* row[] = {"ButtonAbout", "ButtonCalibrate", "BtnHide", "ButtonExit"};
  for (int i = 1; i < 4; ++i) {
    // Strictly greater rules out overlap but leaves the gap between the buttons open, unlike the
    // mode buttons above.
    EXPECT_GT(InWindow(form, row[i]).left(), InWindow(form, row[i - 1]).right());
    EXPECT_EQ(InWindow(form, row[i]).top(), InWindow(form, row[0]).top());
  }
}

TEST(MainWindowForm, SlidersAndBarsCoverPercentages) {
  MainWindowForm form;
  for (QSlider* slider : {form.TrackBarCpuFan, form.TrackBarSysFan}) {
    SCOPED_TRACE(slider->objectName().toStdString());
    EXPECT_EQ(slider->minimum(), 0);
    EXPECT_EQ(slider->maximum(), 100);
    // The sliders start at full duty, which agrees with the "100" that both percent labels show at
    // the start.
    EXPECT_EQ(slider->value(), 100);
    EXPECT_EQ(slider->tickPosition(), QSlider::TicksBelow);
    EXPECT_EQ(slider->cursor().shape(), Qt::PointingHandCursor);
  }
  for (QProgressBar* bar : {form.ProgressBarCpuThrottling, form.ProgressBarCPUUsage}) {
    SCOPED_TRACE(bar->objectName().toStdString());
    EXPECT_EQ(bar->orientation(), Qt::Vertical);
    EXPECT_EQ(bar->minimum(), 0);
    EXPECT_EQ(bar->maximum(), 100);
    EXPECT_FALSE(bar->toolTip().isEmpty());
  }
}

TEST(MainWindowForm, PanelsAreColouredByRole) {
  MainWindowForm form;
  struct Colours {
    QLabel* panel;
    QColor background;
    QColor text;
  };
  const std::vector<Colours> panels{
      {form.PanelCpuTemp, QColor(0x80, 0x00, 0x80), Qt::white},
      {form.PanelCpuClk, QColor(0x40, 0x40, 0x40), Qt::white},
      {form.PanelCPUSpeed, QColor(0xC0, 0xDC, 0xC0), Qt::red},
      {form.PanelOvervoltage, QColor(0x80, 0x00, 0x00), Qt::white},
  };
  for (const Colours& colours : panels) {
    SCOPED_TRACE(colours.panel->objectName().toStdString());
    // A child label paints its palette's background only with this property set. Without it the
    // palette checks below could pass while the panel showed no colour of its own.
    EXPECT_TRUE(colours.panel->autoFillBackground());
    EXPECT_EQ(colours.panel->palette().color(QPalette::Window), colours.background);
    EXPECT_EQ(colours.panel->palette().color(QPalette::WindowText), colours.text);
    EXPECT_TRUE(colours.panel->font().bold());
  }
  // pixelSize() returns -1 for a font sized in points, so this also requires the size to be set in
  // pixels.
  EXPECT_EQ(form.PanelCPUSpeed->font().pixelSize(), 24);
  EXPECT_EQ(form.LabelProcessorInfo->palette().color(QPalette::WindowText), QColor(Qt::blue));
  EXPECT_TRUE(form.LabelProcessorInfo->wordWrap());
}

TEST(MainWindowForm, ClickedModeButtonIsTheOneLeftUnmarked) {
  MainWindowForm form;
  QToolButton* buttons[] = {form.ToolButton1, form.ToolButton2, form.ToolButton3};
  EXPECT_EQ(form.AppliedModeShown(), -1);  // nothing applied yet: all three unmarked
  for (QToolButton* button : buttons) EXPECT_FALSE(button->isChecked());

  // The application's click handler already sees the new marking.
  std::vector<int> shownInHandler;
  QObject::connect(form.ModeButtons, &QButtonGroup::idClicked, &form,
                   [&](int) { shownInHandler.push_back(form.AppliedModeShown()); });
  // Mode 1 is clicked twice on purpose: a checkable button would normally toggle on the second
  // click, but the applied mode has to stay applied.
  for (int clicked : {1, 1, 2, 0}) {
    SCOPED_TRACE(clicked);
    QTest::mouseClick(buttons[clicked], Qt::LeftButton);
    EXPECT_EQ(form.AppliedModeShown(), clicked);
    // The checked state is inverted here: checked means marked, that is, not applied. After a
    // click on 1, buttons 0 and 2 are checked and button 1 is not.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(buttons[i]->isChecked(), i != clicked);
  }
  // Four clicks give four entries, so the repeated click on the applied mode is reported to the
  // application as well.
  EXPECT_EQ(shownInHandler, (std::vector<int>{1, 1, 2, 0}));

  form.ShowAppliedMode(2);  // the program pressing a button itself
  EXPECT_TRUE(form.ToolButton1->isChecked());
  EXPECT_TRUE(form.ToolButton2->isChecked());
  EXPECT_FALSE(form.ToolButton3->isChecked());
}

// Enter hides the window unless the user is adjusting a slider or the Auto
// Mode box; on a focused mode button it applies that mode.
TEST(MainWindowForm, EnterHidesExceptWhereTheFocusedControlOwnsIt) {
  MainWindowForm form;
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
  QSignalSpy hide(form.BtnHide, &QPushButton::clicked);
  QSignalSpy exit(form.ButtonExit, &QPushButton::clicked);
  struct Case {
    QWidget* focus;  // nullptr: nothing in the window has the focus
    Qt::Key key;
    int hides;       // clicks of Hide so far
    int applied;     // the mode shown applied afterwards
  };
  // The rows share one form and build on each other, so their order matters. Both result columns
  // carry over: the mode goes from -1 to 1 to 2 and then stays at 2, while the Hide clicks grow to
  // 1 and then 2. A row inserted in the middle shifts the expectations after it.
  const std::vector<Case> cases{{form.TrackBarCpuFan, Qt::Key_Return, 0, -1},
                                {form.CheckBoxEnableAuto, Qt::Key_Return, 0, -1},
                                {form.TrackBarSysFan, Qt::Key_Enter, 0, -1},
                                {form.ToolButton2, Qt::Key_Return, 0, 1},
                                {form.ToolButton3, Qt::Key_Enter, 0, 2},
                                {form.BtnHide, Qt::Key_Return, 1, 2},
                                {nullptr, Qt::Key_Return, 2, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.focus ? c.focus->objectName().toStdString() : "no focus");
    // For the row without focus, the focus left on Hide by the row before has to be cleared, or
    // the press would test that button again instead of the window's own handling.
    if (c.focus)
      c.focus->setFocus();
    else if (QWidget* focused = QApplication::focusWidget())
      focused->clearFocus();
    QTest::keyClick(c.focus ? c.focus : &form, c.key);
    EXPECT_EQ(hide.count(), c.hides);
    EXPECT_EQ(form.AppliedModeShown(), c.applied);
  }
  EXPECT_EQ(exit.count(), 0);

  // Enter must respect a disabled Hide button: the press goes to the window as in the last row,
  // yet the count stays at 2.
  form.BtnHide->setEnabled(false);
  form.ButtonAbout->clearFocus();
  QTest::keyClick(&form, Qt::Key_Return);
  EXPECT_EQ(hide.count(), 2);
}

// Tab walks through the mode buttons to the sliders, Shift+Tab back; Space
// presses a mode button.
TEST(MainWindowForm, ModeButtonsAreReachedByTabAndPressedBySpace) {
  MainWindowForm form;
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
  form.ToolButton1->setFocus(Qt::TabFocusReason);
  // The list starts with the button focused by hand, so three Tabs make four names. Each Tab goes
  // to whatever holds the focus at that moment, which is why the window has to be active first.
  std::vector<QString> reached{QApplication::focusWidget()->objectName()};
  for (int i = 0; i < 3; ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    reached.push_back(QApplication::focusWidget()->objectName());
  }
  EXPECT_EQ(reached, (std::vector<QString>{"ToolButton1", "ToolButton2", "ToolButton3", "TrackBarCpuFan"}));
  form.ToolButton3->setFocus(Qt::TabFocusReason);
  // Qt reports Shift+Tab as a key of its own, Key_Backtab, so sending Key_Tab with the Shift
  // modifier would not imitate the keyboard properly.
  QTest::keyClick(form.ToolButton3, Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_EQ(QApplication::focusWidget(), form.ToolButton2);
  // keyClick delivers to the widget it is given, so the space reaches ToolButton3 although the
  // focus is on ToolButton2. Modes count from 0, hence the 2 for the third button.
  QTest::keyClick(form.ToolButton3, Qt::Key_Space);
  EXPECT_EQ(form.AppliedModeShown(), 2);
}

// A slider reached by the keyboard is drawn differently from one without the focus.
TEST(MainWindowForm, AFocusedSliderShowsItsFocus) {
  MainWindowForm form;
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
  // ToolButton3 is the tab stop right before the CPU fan slider, so a single Tab moves the focus
  // there the way a keyboard user would.
  form.ToolButton3->setFocus(Qt::TabFocusReason);
  // Taken while the window is already active, so that between the two pictures just the focus
  // changes and not the look of an inactive window.
  const QImage before = form.TrackBarCpuFan->grab().toImage();
  QTest::keyClick(form.ToolButton3, Qt::Key_Tab);
  // Without the focus on the slider the comparison below would say nothing about how focus is
  // drawn, so the test stops here if the Tab went elsewhere.
  ASSERT_EQ(QApplication::focusWidget(), form.TrackBarCpuFan);
  EXPECT_NE(form.TrackBarCpuFan->grab().toImage(), before);
}

// A notice takes the sliders' place until it is cleared.
TEST(MainWindowForm, ANoticeStandsInPlaceOfTheFanSliders) {
  MainWindowForm form;
  // The window has to be shown, because children of a hidden window are never visible and the
  // checks on the covered controls would then pass without a notice.
  form.show();
  EXPECT_TRUE(form.NoticeShown().isEmpty());
  form.ShowNotice("Not connected to the board: corvane-helper is not installed.");
  EXPECT_EQ(form.NoticeShown(), "Not connected to the board: corvane-helper is not installed.");
  EXPECT_TRUE(form.LabelNotice->isVisible());
  for (QWidget* covered : {static_cast<QWidget*>(form.TrackBarCpuFan), static_cast<QWidget*>(form.TrackBarSysFan),
                           static_cast<QWidget*>(form.LblCpuFanPercent)})
    EXPECT_FALSE(covered->isVisible()) << covered->objectName().toStdString();
  // The notice has to span both sliders completely. Their rectangles can still be read while they
  // are hidden, since hiding a widget does not reset its geometry.
  EXPECT_TRUE(InWindow(form, "LabelNotice").contains(InWindow(form, "TrackBarCpuFan")));
  EXPECT_TRUE(InWindow(form, "LabelNotice").contains(InWindow(form, "TrackBarSysFan")));
  // An empty text is the way to take the notice down; it must bring the sliders back, not just
  // hide the label.
  form.ShowNotice({});
  EXPECT_FALSE(form.LabelNotice->isVisible());
  EXPECT_TRUE(form.TrackBarCpuFan->isVisible());
  EXPECT_TRUE(form.TrackBarSysFan->isVisible());
}

// A name longer than its box ends in "…" and shows whole in the tooltip.
TEST(MainWindowForm, ALongProcessorNameIsElidedWithTheWholeNameInTheTooltip) {
  MainWindowForm form;
  const QString shortName = "Intel(R) Pentium(R) 4 CPU 2.80GHz";
  form.ShowProcessorName(shortName);
  EXPECT_EQ(form.LabelProcessorInfo->text(), shortName);
  // A name that fits gets no tooltip, so a tooltip here is a sign that the label shows less than
  // the whole name.
  EXPECT_TRUE(form.LabelProcessorInfo->toolTip().isEmpty());

  const QString longName =
      "Mobile AMD Athlon(tm) XP-M (LV) Processor 2200+ with an Extraordinarily Long Marketing Name Attached";
  form.ShowProcessorName(longName);
  const QString shown = form.LabelProcessorInfo->text();
  EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
  // The ellipsis is one character, so dropping the last one leaves the kept part, which has to be
  // an unaltered beginning of the name.
  EXPECT_TRUE(longName.startsWith(shown.left(shown.size() - 1)));
  EXPECT_EQ(form.LabelProcessorInfo->toolTip(), longName);
  // What is shown fits the box.
  const QRect box = form.LabelProcessorInfo->contentsRect();
  // Measures the shown text wrapped at the box's width and compares heights, because the name may
  // take several lines and its length alone would not tell whether it fits.
  EXPECT_LE(form.LabelProcessorInfo->fontMetrics()
                .boundingRect(box, Qt::TextWordWrap | Qt::AlignLeft, shown)
                .height(),
            box.height());
}

// Relative luminance as WCAG defines it: each channel is made linear and then weighted. The
// weights add up to 1, so black gives 0 and white gives 1.
double Luminance(const QColor& c) {
  auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
  return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

// Taking the larger luminance on top makes the order of the colours irrelevant. Equal colours give
// 1 and white on black gives 1.05 / 0.05 = 21. White on the CPU clock's 0x404040, with a luminance
// near 0.051, gives about 10.4.
double Contrast(const QColor& a, const QColor& b) {
  const double la = Luminance(a), lb = Luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Text on a coloured panel reads at 4.5:1 or better wherever the colours are
// ours to choose (the CPU speed's red on money green is fixed as it is).
TEST(MainWindowForm, TextOnColouredPanelsReachesAaContrast) {
  MainWindowForm form;
  const QColor panel1 = form.Panel1->palette().color(QPalette::Window);
  struct Pair {
    std::string what;
    QColor text, background;
  };
  auto colours = [](const QWidget* w) {
    return std::pair{w->palette().color(QPalette::WindowText), w->palette().color(QPalette::Window)};
  };
  // The colours are copied into the list before the warning is switched on, so PanelCpuTemp is
  // judged twice, once in its normal colours and once in those of the warning.
  std::vector<Pair> pairs;
  for (QWidget* panel : {static_cast<QWidget*>(form.PanelCpuFanRpm), static_cast<QWidget*>(form.PanelSysFanRpm),
                         static_cast<QWidget*>(form.PanelCpuTemp), static_cast<QWidget*>(form.PanelCpuClk),
                         static_cast<QWidget*>(form.PanelOvervoltage), static_cast<QWidget*>(form.PanelModel)}) {
    const auto [text, background] = colours(panel);
    pairs.push_back({panel->objectName().toStdString(), text, background});
  }
  // These two labels are measured against Panel1's background instead of the one in their own
  // palette.
  pairs.push_back({"LabelProcessorInfo", form.LabelProcessorInfo->palette().color(QPalette::WindowText), panel1});
  pairs.push_back({"LabelNotice", form.LabelNotice->palette().color(QPalette::WindowText), panel1});
  form.ShowTemperatureWarning(true);
  const auto [warningText, warningBackground] = colours(form.PanelCpuTemp);
  pairs.push_back({"PanelCpuTemp in warning", warningText, warningBackground});
  for (const Pair& p : pairs) EXPECT_GE(Contrast(p.text, p.background), 4.5) << p.what;
  // Makes sure the warning did change the panel; if it kept the normal purple, the contrast check
  // above would merely have measured the same pair twice.
  EXPECT_NE(warningBackground, QColor(0x80, 0x00, 0x80));
}

// Where no tray exists the window goes to the taskbar: no longer a tool window.
TEST(MainWindowForm, OnTheTaskbarItIsAPlainWindow) {
  MainWindowForm form;
  form.ShowOnTaskbar(true);
  EXPECT_EQ(form.windowFlags() & Qt::WindowType_Mask, Qt::Window);
  // Switching the window type must not cost the title or the fixed size, so both are checked again
  // after the change.
  EXPECT_EQ(form.windowTitle(), "Corvane Utility");
  EXPECT_EQ(form.size(), QSize(506, 327));
  form.ShowOnTaskbar(false);
  EXPECT_EQ(form.windowFlags() & Qt::WindowType_Mask, Qt::Tool);
}

TEST(MainWindowForm, CloseRequestIsReportedAndRefusedUntilAccepted) {
  MainWindowForm form;
  form.show();
  QSignalSpy requests(&form, &MainWindowForm::closeRequested);
  // close() returns false when the close event was refused, so the window stays up and the request
  // reaches the application as a signal.
  EXPECT_FALSE(form.close());
  EXPECT_TRUE(form.isVisible());
  EXPECT_EQ(requests.count(), 1);

  // The application confirms while handling the request.
  QObject::connect(&form, &MainWindowForm::closeRequested, &form, &MainWindowForm::AcceptClose);
  // The slot connected above runs directly while the signal is being emitted, so the acceptance
  // arrives in time for this same close() call and no second attempt is needed.
  EXPECT_TRUE(form.close());
  EXPECT_FALSE(form.isVisible());
  // The accepted request is reported too, which makes two signals for two calls.
  EXPECT_EQ(requests.count(), 2);
}

// Fonts made before the first window is shown name a list of faces; the
// shown window's fonts name the one face found, keeping size and weight.
TEST(MainWindowForm, FontsSettleOnOneInstalledFaceWhenShown) {
  // Called before the form exists, so the settling is in place by the time the window is shown.
  SettleFontsOnShow();
  MainWindowForm form;
  const QFont before = form.PanelCpuFanRpm->font();
  form.show();
  const QFont after = form.PanelCpuFanRpm->font();
  // An assertion, because front() on an empty list further down would be undefined.
  ASSERT_EQ(after.families().size(), 1);
  QStringList installed = QFontDatabase::families();  // "Family [Foundry]" where several foundries offer it
  // Keeps the part before the first " [", so a "Family [Foundry]" entry becomes "Family"; names
  // without a bracket stay as they are.
  for (QString& family : installed) family = family.section(" [", 0, 0);
  EXPECT_TRUE(installed.contains(after.families().front(), Qt::CaseInsensitive) ||
              after.families().front() == "Sans Serif");
  // The settled face has to come from the list the font started with, so a substitute outside that
  // list fails even if it is installed.
  EXPECT_TRUE(before.families().contains(after.families().front()));
  EXPECT_EQ(after.pixelSize(), before.pixelSize());
  EXPECT_EQ(after.bold(), before.bold());
  EXPECT_EQ(ClassicFont().families(), after.families());  // fonts made from now on name it at once
}

// The faces drawn ahead on their own thread are the ones the buttons show,
// bright while unmarked and greyed while marked.
TEST(MainWindowForm, ModeFacesDrawnAheadAreTheButtonsFaces) {
  const ModeFacesAhead ahead(true);
  MainWindowForm form;
  // The array takes its size from kModePictureCount. If that count grows, the added entries are
  // null until their buttons are listed here, and the loop below would dereference them.
  const std::array<QToolButton*, kModePictureCount> buttons{form.ToolButton1, form.ToolButton2, form.ToolButton3};
  for (int i = 0; i < kModePictureCount; ++i) {
    const QIcon icon = buttons[static_cast<std::size_t>(i)]->icon();
    for (const bool marked : {false, true}) {
      // Marked corresponds to the button's checked state, and Qt draws a checked button with the
      // icon's On pixmap. Swapping On and Off would grey the applied mode instead of the other
      // two.
      const QImage shown = icon.pixmap(kModePictureSize, QIcon::Normal, marked ? QIcon::On : QIcon::Off).toImage();
      // The expected picture is drawn afresh for each button and state, and the images are
      // compared pixel by pixel: three buttons in two states make six comparisons.
      EXPECT_EQ(shown, DrawModePicture(static_cast<ModePicture>(i), marked).toImage()) << i << marked;
    }
  }
}

}  // namespace
}  // namespace corvane::ui

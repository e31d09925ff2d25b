/*
 * Builds a fixed-size window from hand-placed controls and holds the small display rules that go
 * with them: which mode looks applied, what is hidden or disabled, and how long text is fitted.
 * The constructor runs the Build steps in order, since later steps parent their widgets to Panel1
 * and the screen-reader step reads captions made earlier. Callers then push state in through the
 * Show, Hide and Enable methods, which write straight to the widgets, so the widgets themselves
 * hold the state that AppliedModeShown and NoticeShown read back. User actions come in through the
 * button group and the overridden event handlers, and some leave again as signals.
 */
#include "ui/MainWindowForm.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QToolButton>
#include <QTextLayout>
#include <QToolTip>
#include <QVBoxLayout>
#include <algorithm>
#include <array>
#include <initializer_list>

#include "ui/Accessible.h"
#include "ui/Artwork.h"
#include "ui/ClassicLook.h"

namespace corvane::ui {
namespace {

// Places, in pixels of Panel1 (which starts right of the throttling bar).
constexpr int kThrottleBarWidth = 16;
// The three vertical strips lie side by side in window coordinates: the throttling bar covers x 0
// to 15, Panel1 16 to 488 and the usage bar 489 to 505, so together they take 506 pixels. A change
// to one width shifts what stands to its right.
constexpr int kPanel1Width = 473;
constexpr int kUsageBarWidth = 17;

// Must hold a mode button with its 2-pixel top offset: 2 + 114 = 116, within 118. The fan controls
// start directly at this height.
constexpr int kToolBarHeight = 118;
constexpr int kModeButtonWidth = 157;
constexpr int kModeButtonHeight = 114;

constexpr int kCaptionX = 8;       // "CPU Fan", "System Fan", ...
constexpr int kCaptionWidth = 92;
constexpr int kPanelX = 100;       // the readout panels of the left half
constexpr int kPanelWidth = 64;
constexpr int kPanelHeight = 23;
// Leaves a gap of 4 after the panels (100 + 64 = 164). The unit captions are 30 wide and end at
// 198, just short of the sliders at 202.
constexpr int kUnitX = 168;        // "RPM", "C", "MHz"
constexpr int kLabelHeight = 16;
// Centres a caption on its taller panel: (23 - 16) / 2 gives 3 in integer division, so the odd
// pixel falls below the text.
constexpr int kLabelDrop = (kPanelHeight - kLabelHeight) / 2;

constexpr int kSliderX = 202;
constexpr int kSliderWidth = 208;
constexpr int kSliderHeight = 30;
constexpr int kPercentX = 412;
constexpr int kPercentWidth = 32;
constexpr int kPercentSignX = 447;

constexpr int kRightCaptionX = 214; // "Processor", "CPU Speed"
constexpr int kRightPanelX = 274;

constexpr int kButtonWidth = 65;
constexpr int kButtonHeight = 33;
constexpr int kButtonsX = 203;
constexpr int kButtonsY = 291;
constexpr int kButtonGap = 2;

// The fan sliders with their percentages, between the mode buttons and the
// temperature row; a notice takes this place.
constexpr QRect kFanControlsPlace{kSliderX, kToolBarHeight, kPanel1Width - kSliderX, 66};

// White text on the warning colour: 7.4:1.
inline const QColor kWarningColour{0xB0, 0x00, 0x00};

// The names are matched to the mode buttons by index, in the order of ModePicture. This count has
// to stay equal to kModePictureCount, or buttons and names no longer pair up.
constexpr int kModeNameCount = 3;
constexpr std::array<const char*, kModeNameCount> kModeNames{"Normal", "Quiet", "Fuzzy"};

// These three helpers take the top of the panel as the row's position; caption and unit are
// dropped by kLabelDrop from it, so one rowY lines up all three.
QRect CaptionAt(int rowY) { return {kCaptionX, rowY + kLabelDrop, kCaptionWidth, kLabelHeight}; }
QRect PanelAt(int rowY) { return {kPanelX, rowY, kPanelWidth, kPanelHeight}; }
QRect UnitAt(int rowY) { return {kUnitX, rowY + kLabelDrop, 30, kLabelHeight}; }

// The bar shows no number, so its meaning rests on the tooltip here and on the accessible name
// that DescribeForScreenReaders adds later.
QProgressBar* MakeVerticalBar(QWidget* parent, const char* name, const QRect& geometry, const QString& hint) {
  auto* bar = new QProgressBar(parent);
  bar->setObjectName(QString::fromLatin1(name));
  bar->setGeometry(geometry);
  bar->setOrientation(Qt::Vertical);
  bar->setRange(0, 100);
  bar->setValue(0);
  bar->setTextVisible(false);
  bar->setToolTip(hint);
  return bar;
}

// Starts at 100, the same figure BuildFanRows writes into the percentage label beside it; change
// both together so that a new window does not show two different values.
QSlider* MakeFanSlider(QWidget* parent, const char* name, const QRect& geometry) {
  auto* slider = new QSlider(Qt::Horizontal, parent);
  slider->setObjectName(QString::fromLatin1(name));
  slider->setGeometry(geometry);
  slider->setRange(0, 100);
  slider->setValue(100);
  slider->setTickPosition(QSlider::TicksBelow);
  slider->setTickInterval(10);
  slider->setPageStep(10);
  slider->setCursor(Qt::PointingHandCursor);
  return slider;
}

// The two fan rows differ only in their names, captions and height.
struct FanRow {
  int y;
  const char* caption;
  const char* captionName;
  const char* panelName;
  const char* unitName;
  const char* sliderName;
  const char* percentName;
  const char* percentSignName;
  // Pointers to members let the loop in BuildFanRows store each new widget in the right field of
  // the form. The rows are filled by position and many neighbours share a type, so two swapped
  // entries would still compile and only show up as mixed-up controls.
  QLabel* MainWindowForm::*captionLabel;
  QLabel* MainWindowForm::*panel;
  QLabel* MainWindowForm::*unitLabel;
  QSlider* MainWindowForm::*slider;
  QLabel* MainWindowForm::*percent;
  QLabel* MainWindowForm::*percentSign;
};

// The rows are 31 pixels apart (123, 154), and the temperature row continues that step at 185.
constexpr std::array<FanRow, 2> kFanRows{{
    {123, "CPU Fan", "Label1", "PanelCpuFanRpm", "Label2", "TrackBarCpuFan", "LblCpuFanPercent", "Label11",
     &MainWindowForm::Label1, &MainWindowForm::PanelCpuFanRpm, &MainWindowForm::Label2,
     &MainWindowForm::TrackBarCpuFan, &MainWindowForm::LblCpuFanPercent, &MainWindowForm::Label11},
    {154, "System Fan", "Label3", "PanelSysFanRpm", "Label4", "TrackBarSysFan", "LblSysFanPercent", "Label12",
     &MainWindowForm::Label3, &MainWindowForm::PanelSysFanRpm, &MainWindowForm::Label4,
     &MainWindowForm::TrackBarSysFan, &MainWindowForm::LblSysFanPercent, &MainWindowForm::Label12},
}};

}  // namespace

// Besides the parents they rely on, the order of the Build steps sets the default Tab order, which
// in Qt follows the order widgets are created in: mode buttons, sliders, Auto Mode, then the push
// buttons.
MainWindowForm::MainWindowForm(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("FormMain"));
  // A tool-window frame with a caption but no system menu, minimise,
  // maximise or close button.
  setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  setWindowTitle(QStringLiteral("Corvane Utility"));
  setWindowIcon(AppIcon());
  // Set on the window so that children without a font of their own inherit it; bold readouts and
  // the large speed panel set theirs explicitly.
  setFont(ClassicFont());
  setFixedSize(kClientWidth, kClientHeight);

  BuildSideBars();
  BuildToolBar();
  BuildFanRows();
  BuildTemperatureRow();
  BuildClockAndModelRows();
  BuildProcessorRows();
  BuildButtons();
  DescribeForScreenReaders();
  // Comes after setFixedSize, because centring works from the window's current size.
  CentreOn(this, nullptr);
}

void MainWindowForm::BuildSideBars() {
  ProgressBarCpuThrottling = MakeVerticalBar(this, "ProgressBarCpuThrottling",
                                             {0, 0, kThrottleBarWidth, kClientHeight},
                                             QStringLiteral("CPU Throttling"));
  Panel1 = new QFrame(this);
  Panel1->setObjectName(QStringLiteral("Panel1"));
  Panel1->setGeometry(kThrottleBarWidth, 0, kPanel1Width, kClientHeight);
  Panel1->setFrameStyle(QFrame::NoFrame);
  // Panel1 borrows the tooltip colours as they are at construction. Its children take them over
  // unless they are painted separately, as the readout panels are.
  const QPalette tip = QToolTip::palette();
  Paint(Panel1, tip.color(QPalette::ToolTipBase), tip.color(QPalette::ToolTipText));
  ProgressBarCPUUsage = MakeVerticalBar(this, "ProgressBarCPUUsage",
                                        {kThrottleBarWidth + kPanel1Width, 0, kUsageBarWidth, kClientHeight},
                                        QStringLiteral("CPU Usage"));
}

void MainWindowForm::BuildToolBar() {
  ToolBar1 = new QWidget(Panel1);
  ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
  ToolBar1->setGeometry(0, 0, kPanel1Width, kToolBarHeight);
  ModeButtons = new QButtonGroup(this);
  ModeButtons->setObjectName(QStringLiteral("ModeButtons"));
  // An exclusive group would keep at most one button checked, while here two of the three are
  // checked at once, so ShowAppliedMode does the bookkeeping instead.
  ModeButtons->setExclusive(false);  // the applied mode is the one button left unmarked

  const std::array<QToolButton**, kModePictureCount> buttons{&ToolButton1, &ToolButton2, &ToolButton3};
  // Centres the row: (473 - 3 * 157) / 2 = 1, which puts the buttons at x 1, 158 and 315, the last
  // ending at 472.
  const int left = (kPanel1Width - kModePictureCount * kModeButtonWidth) / 2;
  for (int i = 0; i < kModePictureCount; ++i) {
    auto* button = new QToolButton(ToolBar1);
    button->setObjectName(QStringLiteral("ToolButton%1").arg(i + 1));
    button->setGeometry(left + i * kModeButtonWidth, 2, kModeButtonWidth, kModeButtonHeight);
    button->setCheckable(true);
    button->setIcon(ModeIcon(static_cast<ModePicture>(i)));
    button->setIconSize(kModePictureSize);
    button->setCursor(Qt::PointingHandCursor);
    button->setFocusPolicy(Qt::StrongFocus);  // Tab reaches it, Space and Enter press it
    // The id is the button's index from left to right. ShowAppliedMode compares against it and
    // focusNextPrevChild steps through it, so ids must stay consecutive and in visual order.
    ModeButtons->addButton(button, i);
    *buttons[static_cast<std::size_t>(i)] = button;
  }
  // A click first toggles the clicked button by itself; this connection then sets all three again.
  // Without it, clicking the applied mode would mark it and leave no mode showing as applied.
  connect(ModeButtons, &QButtonGroup::idClicked, this, &MainWindowForm::ShowAppliedMode);
}

// Disabling ToolBar1 disables the mode buttons inside it as well. Nothing is enabled again here: a
// later EnableBoardControls(true, true) would bring back everything on this list except the
// sliders, with the label still in place.
void MainWindowForm::ShowReadingsOnly(const QString& text) {
  for (QWidget* control : {static_cast<QWidget*>(ToolBar1), static_cast<QWidget*>(TrackBarCpuFan),
                           static_cast<QWidget*>(TrackBarSysFan), static_cast<QWidget*>(CheckBoxEnableAuto),
                           static_cast<QWidget*>(ButtonCalibrate)})
    control->setEnabled(false);
  // The label is made on the first call only and reused with new text afterwards. It lies across
  // the middle of the mode buttons, at y (118 - 22) / 2 = 48, and needs its own filled background
  // to be readable over the pictures.
  if (LabelReadingsOnly == nullptr) {
    constexpr int kLineHeight = 22;
    LabelReadingsOnly = MakeLabel(Panel1, "LabelReadingsOnly", text,
                                  {4, (kToolBarHeight - kLineHeight) / 2, kPanel1Width - 8, kLineHeight});
    LabelReadingsOnly->setAlignment(Qt::AlignCenter);
    LabelReadingsOnly->setFont(ClassicFont(kBasePixelSize, true));
    LabelReadingsOnly->setAutoFillBackground(true);
    LabelReadingsOnly->setFrameStyle(QFrame::Box | QFrame::Plain);
  }
  LabelReadingsOnly->setText(text);
  // A child made after its parent is already on screen stays hidden until shown explicitly.
  LabelReadingsOnly->show();
  LabelReadingsOnly->raise();
}

void MainWindowForm::BuildFanRows() {
  const QFont bold = ClassicFont(kBasePixelSize, true);
  // Holds only what a notice replaces: sliders, percentages and percent signs. The fan captions
  // and RPM panels go directly on Panel1 and so stay in view while a notice is up.
  FanControls = new QWidget(Panel1);
  FanControls->setObjectName(QStringLiteral("FanControls"));
  FanControls->setGeometry(kFanControlsPlace);
  // The row positions are written in Panel1 coordinates, so widgets inside FanControls are shifted
  // back by its corner. The first slider goes from (202, 120) to (0, 2); the second lands at y 33
  // and ends at 63, within the height of 66.
  const QPoint origin = kFanControlsPlace.topLeft();
  for (const FanRow& row : kFanRows) {
    this->*row.captionLabel = MakeLabel(Panel1, row.captionName, QString::fromLatin1(row.caption), CaptionAt(row.y));
    this->*row.panel = MakePanel(Panel1, row.panelName, PanelAt(row.y), kDesktopColour, kWhite, bold);
    this->*row.unitLabel = MakeLabel(Panel1, row.unitName, QStringLiteral("RPM"), UnitAt(row.y));
    this->*row.slider = MakeFanSlider(FanControls, row.sliderName,
                                      QRect(kSliderX, row.y + (kPanelHeight - kSliderHeight) / 2, kSliderWidth,
                                            kSliderHeight).translated(-origin));
    QLabel* percent = MakeLabel(FanControls, row.percentName, QStringLiteral("100"),
                                QRect(kPercentX, row.y + kLabelDrop, kPercentWidth, kLabelHeight).translated(-origin));
    percent->setFont(bold);
    percent->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    this->*row.percent = percent;
    this->*row.percentSign = MakeLabel(FanControls, row.percentSignName, QStringLiteral("%"),
                                       QRect(kPercentSignX, row.y + kLabelDrop, 16, kLabelHeight).translated(-origin));
  }
  // Four lines of the window's font fit.
  LabelNotice = MakeLabel(Panel1, "LabelNotice", QString(), kFanControlsPlace.adjusted(0, 1, -4, -1));
  LabelNotice->setWordWrap(true);
  LabelNotice->setFrameStyle(QFrame::Box | QFrame::Plain);
  LabelNotice->setMargin(3);
  // An explicitly hidden child stays hidden when the window is shown, so the notice appears only
  // once ShowNotice is given text.
  LabelNotice->hide();
}

void MainWindowForm::BuildTemperatureRow() {
  constexpr int kRowY = 185;
  Label5 = MakeLabel(Panel1, "Label5", QStringLiteral("CPU Temperature"), CaptionAt(kRowY));
  PanelCpuTemp = MakePanel(Panel1, "PanelCpuTemp", PanelAt(kRowY), kPurple, kWhite,
                           ClassicFont(kBasePixelSize, true));
  // QLabel has no double-click signal, so the form watches the panel's events itself; see
  // eventFilter.
  PanelCpuTemp->installEventFilter(this);
  Label8 = MakeLabel(Panel1, "Label8", QStringLiteral("C"), UnitAt(kRowY));
  CheckBoxEnableAuto = new QCheckBox(QStringLiteral("Auto Mode"), Panel1);
  CheckBoxEnableAuto->setObjectName(QStringLiteral("CheckBoxEnableAuto"));
  CheckBoxEnableAuto->setGeometry(kSliderX + 8, kRowY + 1, 110, 21);

  Bevel1 = new QFrame(Panel1);
  Bevel1->setObjectName(QStringLiteral("Bevel1"));
  Bevel1->setFrameStyle(QFrame::HLine | QFrame::Raised);
  Bevel1->setGeometry(4, 213, kPanel1Width - 8, 2);
}

void MainWindowForm::BuildClockAndModelRows() {
  const QFont bold = ClassicFont(kBasePixelSize, true);
  constexpr int kClockY = 225;
  Label6 = MakeLabel(Panel1, "Label6", QStringLiteral("CPU Clock"), CaptionAt(kClockY));
  PanelCpuClk = MakePanel(Panel1, "PanelCpuClk", PanelAt(kClockY), kDarkShadow, kWhite, bold);
  Label9 = MakeLabel(Panel1, "Label9", QStringLiteral("MHz"), UnitAt(kClockY));

  constexpr int kVoltY = 256;
  Label14 = MakeLabel(Panel1, "Label14", QStringLiteral("Overvoltage"), CaptionAt(kVoltY));
  PanelOvervoltage = MakePanel(Panel1, "PanelOvervoltage", PanelAt(kVoltY), kMaroon, kWhite, bold);

  constexpr int kModelY = 288;
  Label13 = MakeLabel(Panel1, "Label13", QStringLiteral("M/B Model"), CaptionAt(kModelY));
  // Unlike the other readouts, this one takes the window's own palette colours, read once at
  // construction.
  PanelModel = MakePanel(Panel1, "PanelModel", PanelAt(kModelY), palette().color(QPalette::Base),
                         palette().color(QPalette::Text), bold);
}

void MainWindowForm::BuildProcessorRows() {
  constexpr int kProcessorY = 219;
  constexpr int kProcessorHeight = 33;
  Label15 = MakeLabel(Panel1, "Label15", QStringLiteral("Processor"),
                      {kRightCaptionX, kProcessorY + (kProcessorHeight - kLabelHeight) / 2, 58, kLabelHeight});
  PanelProcessorInfo = new QFrame(Panel1);
  PanelProcessorInfo->setObjectName(QStringLiteral("PanelProcessorInfo"));
  PanelProcessorInfo->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  PanelProcessorInfo->setGeometry(kRightPanelX, kProcessorY, kPanel1Width - 4 - kRightPanelX, kProcessorHeight);
  LabelProcessorInfo = new QLabel(PanelProcessorInfo);
  LabelProcessorInfo->setObjectName(QStringLiteral("LabelProcessorInfo"));
  LabelProcessorInfo->setWordWrap(true);
  LabelProcessorInfo->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  LabelProcessorInfo->setFont(ClassicFont(kBasePixelSize, true));
  SetTextColour(LabelProcessorInfo, kBlue);
  // The layout decides the label's size from the frame, less these margins. ShowProcessorName
  // measures that size, so changing the margins can change how many lines of the name fit.
  auto* fill = new QVBoxLayout(PanelProcessorInfo);
  fill->setContentsMargins(3, 1, 2, 1);
  fill->addWidget(LabelProcessorInfo);

  constexpr int kSpeedY = 256;
  constexpr int kSpeedHeight = 30;
  Label7 = MakeLabel(Panel1, "Label7", QStringLiteral("CPU Speed"),
                     {kRightCaptionX, kSpeedY + (kSpeedHeight - kLabelHeight) / 2, 58, kLabelHeight});
  PanelCPUSpeed = MakePanel(Panel1, "PanelCPUSpeed", {kRightPanelX, kSpeedY, 118, kSpeedHeight}, kMoneyGreen,
                            kRed, ArialFont(24, true));
  Label10 = MakeLabel(Panel1, "Label10", QStringLiteral("MHz"),
                      {kRightPanelX + 122, kSpeedY + (kSpeedHeight - kLabelHeight) / 2, 30, kLabelHeight});
}

void MainWindowForm::BuildButtons() {
  struct ButtonRow {
    const char* name;
    const char* caption;
    QPushButton* MainWindowForm::*member;
  };
  static constexpr std::array<ButtonRow, 4> kButtons{{
      {"ButtonAbout", "&About", &MainWindowForm::ButtonAbout},
      {"ButtonCalibrate", "&Calibrate", &MainWindowForm::ButtonCalibrate},
      {"BtnHide", "&Hide", &MainWindowForm::BtnHide},
      {"ButtonExit", "E&xit", &MainWindowForm::ButtonExit},
  }};
  // The buttons start at x 203, 270, 337 and 404; the last ends at 469, leaving 4 pixels of
  // Panel1's 473. A fifth button would not fit at this width.
  int x = kButtonsX;
  for (const ButtonRow& row : kButtons) {
    QPushButton* button =
        MakeButton(Panel1, row.name, QString::fromLatin1(row.caption), {x, kButtonsY, kButtonWidth, kButtonHeight});
    button->setAutoDefault(true);  // a focused button takes Enter itself
    this->*row.member = button;
    x += kButtonWidth + kButtonGap;
  }
  // The form is a plain QWidget, not a QDialog, so this flag alone does not make Enter reach the
  // button from elsewhere; keyPressEvent does that.
  BtnHide->setDefault(true);
}

// Names, roles and text alternatives for what the window shows only by
// picture, colour or position.
void MainWindowForm::DescribeForScreenReaders() {
  const std::array<QToolButton*, kModeNameCount> modes{ToolButton1, ToolButton2, ToolButton3};
  for (std::size_t i = 0; i < modes.size(); ++i)
    MakeModeButtonAccessible(modes[i], QString::fromLatin1(kModeNames[i]));
  ToolBar1->setAccessibleName(QStringLiteral("Operating mode"));
  struct Readout {
    QLabel* caption;
    QLabel* panel;
    const char* unit;
  };
  // The units are given here in full for assistive technology: the temperature is "°C", while its
  // visible caption reads just "C". An empty string marks a readout without a unit.
  const std::array<Readout, 7> readouts{{{Label1, PanelCpuFanRpm, "RPM"},
                                         {Label3, PanelSysFanRpm, "RPM"},
                                         {Label5, PanelCpuTemp, "\u00B0C"},
                                         {Label6, PanelCpuClk, "MHz"},
                                         {Label7, PanelCPUSpeed, "MHz"},
                                         {Label14, PanelOvervoltage, ""},
                                         {Label13, PanelModel, ""}}};
  for (const Readout& r : readouts) {
    r.caption->setBuddy(r.panel);
    // The name comes from the visible caption, so the captions must have their text by now.
    // fromUtf8 is needed for the degree sign, which fromLatin1 would turn into two wrong
    // characters.
    MakeReadoutAccessible(r.panel, r.caption->text(), QString::fromUtf8(r.unit));
  }
  Label15->setBuddy(LabelProcessorInfo);
  // The percentages have no caption label to borrow a name from, so their names are written out.
  MakeReadoutAccessible(LblCpuFanPercent, QStringLiteral("CPU Fan duty"), QStringLiteral("%"));
  MakeReadoutAccessible(LblSysFanPercent, QStringLiteral("System Fan duty"), QStringLiteral("%"));
  TrackBarCpuFan->setAccessibleName(QStringLiteral("CPU Fan duty in percent"));
  TrackBarSysFan->setAccessibleName(QStringLiteral("System Fan duty in percent"));
  ProgressBarCpuThrottling->setAccessibleName(QStringLiteral("CPU Throttling"));
  ProgressBarCPUUsage->setAccessibleName(QStringLiteral("CPU Usage"));
}

// Empty text takes the notice away and brings the fan controls back. A slider that HideAbsentParts
// hid stays hidden then, because it was hidden itself and not just through its parent.
void MainWindowForm::ShowNotice(const QString& text) {
  LabelNotice->setText(text);
  LabelNotice->setVisible(!text.isEmpty());
  FanControls->setVisible(text.isEmpty());
}

// isHidden() tells whether the label itself was hidden, whatever the window's state. isVisible()
// would be false for a notice in a window that is itself out of sight, and the notice would seem
// to be gone.
QString MainWindowForm::NoticeShown() const { return LabelNotice->isHidden() ? QString() : LabelNotice->text(); }

// The sliders are left alone: `fans` governs only the Auto Mode box and the calibrate button.
void MainWindowForm::EnableBoardControls(bool modes, bool fans) {
  ToolBar1->setEnabled(modes);
  CheckBoxEnableAuto->setEnabled(fans);
  ButtonCalibrate->setEnabled(fans);
}

void MainWindowForm::ShowOnTaskbar(bool onTaskbar) {
  const Qt::WindowFlags type = onTaskbar ? Qt::Window : Qt::Tool;
  // The whole type field is compared, since Qt::Tool includes the Qt::Window bit and a plain bit
  // test would take a tool window for a normal one. Returning early also avoids the flicker of
  // changing flags for nothing.
  if ((windowFlags() & Qt::WindowType_Mask) == type) return;
  // setWindowFlags hides the window, so its visibility is noted first and restored after. A window
  // that was hidden stays hidden.
  const bool shown = isVisible();
  setWindowFlags((windowFlags() & ~Qt::WindowType_Mask) | type);
  if (shown) show();
}

void MainWindowForm::MinimiseToTaskbar() {
  // The window type is changed first because a tool window normally has no taskbar entry to
  // restore it from.
  ShowOnTaskbar(true);
  showMinimized();
}

void MainWindowForm::ShowTemperatureWarning(bool warning) {
  Paint(PanelCpuTemp, warning ? kWarningColour : kPurple, kWhite);
}

// The box shows as many lines as fit; the last one shown ends in "…" when the
// name goes on.
void MainWindowForm::HideAbsentParts(const BoardParts& parts) {
  using Widgets = std::initializer_list<QWidget*>;
  // Only ever hides: a part that is present is left as it is, so a later call with the part
  // present does not bring it back.
  const auto hide = [](bool present, Widgets widgets) {
    if (present) return;
    for (QWidget* w : widgets) w->hide();
  };
  hide(parts.cpuFan, Widgets{Label1, PanelCpuFanRpm, Label2, LblCpuFanPercent, Label11, TrackBarCpuFan});
  // Only the control goes. The system fan's caption, RPM panel and unit stay, as its speed can be
  // shown without being adjustable.
  hide(parts.sysFanControl, Widgets{TrackBarSysFan, LblSysFanPercent, Label12});
  hide(parts.overvoltage, Widgets{PanelOvervoltage, Label14});
  hide(parts.clock, Widgets{Label6, PanelCpuClk, Label9});
  // A slider out of sight must not take keys either.
  if (!parts.cpuFan) TrackBarCpuFan->setEnabled(false);
  if (!parts.sysFanControl) TrackBarSysFan->setEnabled(false);
}

void MainWindowForm::ShowChannelLabels(const ChannelLabels& labels) {
  // A channel without a label gets empty text, which clears the tooltip and description left by an
  // earlier call.
  const auto show = [](const std::optional<ChannelLabel>& label, QLabel* caption, QLabel* panel) {
    const QString text = label ? QString::fromStdString(label->Described()) : QString();
    caption->setToolTip(text);
    panel->setToolTip(text);
    panel->setAccessibleDescription(text);
  };
  show(labels.cpuTemp, Label5, PanelCpuTemp);
  show(labels.cpuFan, Label1, PanelCpuFanRpm);
  show(labels.sysFan, Label3, PanelSysFanRpm);
}

void MainWindowForm::ShowProcessorName(const QString& name) {
  // Before the first showing the layout may not have run yet; activating it now gives the label
  // its final size, which the measurements below depend on.
  PanelProcessorInfo->layout()->activate();
  const QFontMetrics metrics(LabelProcessorInfo->font());
  const int width = LabelProcessorInfo->contentsRect().width();
  // Whole lines only: a height of 29 with a line spacing of 13 gives 2. At least one line is kept,
  // so a very large font still shows the start of the name.
  const int lines = std::max(1, LabelProcessorInfo->contentsRect().height() / metrics.lineSpacing());
  QTextLayout layout(name, LabelProcessorInfo->font());
  QTextOption wrap;
  wrap.setWrapMode(QTextOption::WordWrap);
  layout.setTextOption(wrap);
  layout.beginLayout();
  int lastStart = 0;
  int count = 0;
  // Wraps the name as the label would, with the same font and width. Each line needs its width
  // before the next is created, since the next starts where this one ends. Lines beyond the room
  // are still counted, but lastStart stops at the last one that fits.
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(width);
    if (count++ < lines) lastStart = line.textStart();
  }
  layout.endLayout();
  const bool fits = count <= lines;
  // Say two lines fit and the name wraps into three, starting at characters 0, 14 and 30: count is
  // 3 and lastStart 14, so the first 14 characters stay whole and everything from 14 on is
  // shortened to one line's width.
  LabelProcessorInfo->setText(fits ? name
                                   : name.left(lastStart) + metrics.elidedText(name.mid(lastStart), Qt::ElideRight,
                                                                               width));
  // The full name stays available as a tooltip when it was cut, and to screen readers in either
  // case.
  LabelProcessorInfo->setToolTip(fits ? QString() : name);
  LabelProcessorInfo->setAccessibleName(Label15->text() + u' ' + name);
}

// For index 1, buttons 0 and 2 become checked and button 1 unchecked. An index that matches no
// button, such as -1, marks all three. setChecked does not emit a click, so this does not trigger
// itself through idClicked.
void MainWindowForm::ShowAppliedMode(int index) {
  const QList<QAbstractButton*> buttons = ModeButtons->buttons();
  for (QAbstractButton* button : buttons) {
    button->setChecked(ModeButtons->id(button) != index);
  }
}

// Gives the mode only when exactly one button is unmarked. It returns -1 when all are marked and
// also when several are not, as in a new window before ShowAppliedMode has run.
int MainWindowForm::AppliedModeShown() const {
  int unmarked = -1;
  const QList<QAbstractButton*> buttons = ModeButtons->buttons();
  for (QAbstractButton* button : buttons) {
    if (!button->isChecked()) {
      if (unmarked != -1) return -1;
      unmarked = ModeButtons->id(button);
    }
  }
  return unmarked;
}

void MainWindowForm::closeEvent(QCloseEvent* event) {
  // The signal goes out before acceptClose_ is read, so a directly connected slot that changes the
  // flag decides this very close. If the flag is not set, the window stays open.
  emit closeRequested();
  if (acceptClose_) {
    event->accept();
  } else {
    event->ignore();
  }
}

bool MainWindowForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == PanelCpuTemp && event->type() == QEvent::MouseButtonDblClick) {
    emit cpuTempDoubleClicked();
    // Returning true ends the event here; the other events of the panel go on as usual.
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

// Tab and Shift+Tab stop at each mode button: a button group alone would be
// one stop.
bool MainWindowForm::focusNextPrevChild(bool next) {
  // id() gives -1 when the focus is not on a mode button, and the usual Tab handling takes over.
  // From button 1, Tab goes to 2; from 2 it asks for id 3, which does not exist, and so moves on
  // to the next control. Shift+Tab leaves from button 0 in the same way.
  const int focused = ModeButtons->id(qobject_cast<QAbstractButton*>(focusWidget()));
  QAbstractButton* target = focused < 0 ? nullptr : ModeButtons->button(focused + (next ? 1 : -1));
  if (!target || !target->isEnabled()) return QWidget::focusNextPrevChild(next);
  target->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
  return true;
}

// Enter presses the focused mode button, does nothing on a slider or the Auto
// Mode box (a user adjusting them does not mean to hide the window), and
// anywhere else presses the default button, Hide. Focused push buttons take
// Enter themselves.
void MainWindowForm::keyPressEvent(QKeyEvent* event) {
  // Enter on the numeric keypad carries KeypadModifier, so that one is ignored; with Shift, Ctrl
  // or Alt held the key is not treated as Enter.
  const bool enter = (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
                     (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
  if (!enter) {
    QWidget::keyPressEvent(event);
    return;
  }
  QWidget* focus = focusWidget();
  auto* mode = qobject_cast<QToolButton*>(focus);
  const bool adjusting = qobject_cast<QSlider*>(focus) != nullptr || focus == CheckBoxEnableAuto;
  // The id check keeps this to buttons of the mode group. click() goes through the same path as
  // the mouse, so idClicked is emitted and the marking follows, and a disabled button does not
  // react.
  if (mode && ModeButtons->id(mode) >= 0)
    mode->click();
  else if (!adjusting && BtnHide->isVisible() && BtnHide->isEnabled())
    BtnHide->click();
}

}  // namespace corvane::ui

/*
 * Puts a status icon with a context menu on the desktop and turns clicks on either into signals,
 * leaving the actions themselves to whoever connects to them. The menu is built at construction,
 * while the icon is made only when it is first shown or needs to give a message. Readings and
 * labels are kept as state of their own, so the tip can be composed whether or not the icon exists
 * yet.
 */
#include "ui/TrayIcon.h"

#include <QAction>
#include <QMenu>

#include <utility>

#include "ui/Artwork.h"
#include "ui/ClassicLook.h"

namespace corvane::ui {

TrayIcon::TrayIcon(QObject* parent) : QObject(parent) {
  // The menu has no parent widget (the window it serves may be hidden), so
  // this object owns it.
  PopupMenu1 = new QMenu();
  PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
  PopupMenu1->setFont(ClassicFont());
  // A row's position is the button number that modeRequested carries and ShowAppliedMode compares
  // with, so reordering rows changes which mode a click asks for.
  const std::array<std::pair<const char*, const char*>, 3> modes = {
      {{"Normal1", "Normal"}, {"Quiet1", "Quiet"}, {"Fuzzy1", "Fuzzy"}}};
  for (std::size_t button = 0; button < modes.size(); ++button) {
    QAction* item = PopupMenu1->addAction(QString::fromLatin1(modes[button].second));
    item->setObjectName(QString::fromLatin1(modes[button].first));
    item->setCheckable(true);
    // The tick follows the mode applied, not the click: the window ticks it
    // once the mode is in effect.
    connect(item, &QAction::triggered, this, [this, button] {
      // Qt has already flipped the clicked item's tick by now, so the ticks are put back first.
      // With mode 0 applied, a click on Quiet leaves Normal ticked and emits 1.
      ShowAppliedMode(appliedMode_);
      emit modeRequested(static_cast<int>(button));
    });
    modeItems_[button] = item;
  }
  Normal1 = modeItems_[0];
  Quiet1 = modeItems_[1];
  Fuzzy1 = modeItems_[2];
  N2 = PopupMenu1->addSeparator();
  N2->setObjectName(QStringLiteral("N2"));
  History1 = PopupMenu1->addAction(QStringLiteral("History"));
  History1->setObjectName(QStringLiteral("History1"));
  StartAtLogin1 = PopupMenu1->addAction(QStringLiteral("Start at login"));
  StartAtLogin1->setObjectName(QStringLiteral("StartAtLogin1"));
  StartAtLogin1->setCheckable(true);
  N3 = PopupMenu1->addSeparator();
  N3->setObjectName(QStringLiteral("N3"));
  LanuchUtility1 = PopupMenu1->addAction(QStringLiteral("&Lanuch Utility"));
  LanuchUtility1->setObjectName(QStringLiteral("LanuchUtility1"));
  N1 = PopupMenu1->addSeparator();
  N1->setObjectName(QStringLiteral("N1"));
  Exit1 = PopupMenu1->addAction(QStringLiteral("E&xit"));
  Exit1->setObjectName(QStringLiteral("Exit1"));

  connect(LanuchUtility1, &QAction::triggered, this, &TrayIcon::launchRequested);
  connect(Exit1, &QAction::triggered, this, &TrayIcon::exitRequested);
  // Being triggered rather than toggled, this fires for the user's clicks but not when code calls
  // setChecked, so setting the tick from the program does not echo back as a request.
  connect(StartAtLogin1, &QAction::triggered, this, &TrayIcon::startAtLoginToggled);
  connect(History1, &QAction::triggered, this, &TrayIcon::historyRequested);
  connect(PopupMenu1, &QMenu::aboutToShow, this, &TrayIcon::menuAboutToShow);
}

QSystemTrayIcon* TrayIcon::SystemIcon() {
  if (icon_) return icon_;
  icon_ = new QSystemTrayIcon(AppIcon(), this);
  icon_->setObjectName(QStringLiteral("TrayIcon"));
  icon_->setToolTip(Tip());
  icon_->setContextMenu(PopupMenu1);
  connect(icon_, &QSystemTrayIcon::activated, this, &TrayIcon::OnActivated);
  return icon_;
}

// The icon is a child of this object and goes later, in the QObject destructor, so it is hidden
// before the menu it uses is deleted.
TrayIcon::~TrayIcon() {
  if (icon_) icon_->hide();
  delete PopupMenu1;
}

// A number outside 0 to 2, such as the initial -1, clears all three ticks.
void TrayIcon::ShowAppliedMode(int button) {
  appliedMode_ = button;
  for (std::size_t i = 0; i < modeItems_.size(); ++i) modeItems_[i]->setChecked(static_cast<int>(i) == button);
}

namespace {
QString Named(const char* name, const std::optional<ChannelLabel>& label) {
  return QString::fromStdString(WithLabel(name, label));
}
}  // namespace

void TrayIcon::SetReadings(const QString& cpuTemp, const QString& cpuFanRpm, const QString& sysFanRpm) {
  // Both texts go into one arg call, so a "%1" or "%2" inside a label is not taken for a
  // placeholder.
  readings_ = QStringLiteral("%1 %2 C").arg(Named("CPU", labels_.cpuTemp), cpuTemp);
  if (!cpuFanRpm.isEmpty()) readings_ += QStringLiteral(", %1 %2 RPM").arg(Named("CPU fan", labels_.cpuFan), cpuFanRpm);
  readings_ += QStringLiteral(", %1 %2 RPM").arg(Named("System fan", labels_.sysFan), sysFanRpm);
  // Steady readings leave the tip as it is (the icon does not compare a tip
  // it is given with the one it has).
  if (const QString tip = Tip(); icon_ && icon_->toolTip() != tip) icon_->setToolTip(tip);
}

void TrayIcon::SetChannelLabels(const ChannelLabels& labels) { labels_ = labels; }

QString TrayIcon::Tip() const {
  const QString first = QString::fromLatin1(kTip);
  return readings_.isEmpty() ? first : first + QLatin1Char('\n') + readings_;
}

void TrayIcon::ShowMessage(const QString& text) {
  SystemIcon()->showMessage(QStringLiteral("Corvane Utility"), text, QSystemTrayIcon::Warning);
}

bool TrayIcon::Available() { return QSystemTrayIcon::isSystemTrayAvailable(); }

void TrayIcon::Add() { SystemIcon()->show(); }

// The icon is only hidden, so a later Add shows the same one with its menu and tip.
void TrayIcon::Remove() {
  if (icon_) icon_->hide();
}

bool TrayIcon::IsAdded() const { return icon_ && icon_->isVisible(); }

void TrayIcon::OnActivated(QSystemTrayIcon::ActivationReason reason) {
  // The context menu opens by itself; moves, double and middle clicks do nothing.
  if (reason == QSystemTrayIcon::Trigger) emit launchRequested();
}

}  // namespace corvane::ui

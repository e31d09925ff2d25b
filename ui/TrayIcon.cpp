#include "ui/TrayIcon.h"

#include <QAction>
#include <QMenu>

#include "ui/Artwork.h"
#include "ui/ClassicLook.h"

namespace corvane::ui {

TrayIcon::TrayIcon(QObject* parent) : QObject(parent) {
  // The menu has no parent widget (the window it serves may be hidden), so
  // this object owns it.
  PopupMenu1 = new QMenu();
  PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
  PopupMenu1->setFont(ClassicFont());
  History1 = PopupMenu1->addAction(QStringLiteral("History"));
  History1->setObjectName(QStringLiteral("History1"));
  N2 = PopupMenu1->addSeparator();
  N2->setObjectName(QStringLiteral("N2"));
  LanuchUtility1 = PopupMenu1->addAction(QStringLiteral("&Lanuch Utility"));
  LanuchUtility1->setObjectName(QStringLiteral("LanuchUtility1"));
  N1 = PopupMenu1->addSeparator();
  N1->setObjectName(QStringLiteral("N1"));
  Exit1 = PopupMenu1->addAction(QStringLiteral("E&xit"));
  Exit1->setObjectName(QStringLiteral("Exit1"));

  connect(LanuchUtility1, &QAction::triggered, this, &TrayIcon::launchRequested);
  connect(Exit1, &QAction::triggered, this, &TrayIcon::exitRequested);
  connect(History1, &QAction::triggered, this, &TrayIcon::historyRequested);
  connect(PopupMenu1, &QMenu::aboutToShow, this, &TrayIcon::menuAboutToShow);
}

QSystemTrayIcon* TrayIcon::SystemIcon() {
  if (icon_) return icon_;
  icon_ = new QSystemTrayIcon(AppIcon(), this);
  icon_->setObjectName(QStringLiteral("TrayIcon"));
  icon_->setToolTip(QStringLiteral("Halvern Corvane Utility"));
  icon_->setContextMenu(PopupMenu1);
  connect(icon_, &QSystemTrayIcon::activated, this, &TrayIcon::OnActivated);
  return icon_;
}

TrayIcon::~TrayIcon() {
  if (icon_) icon_->hide();
  delete PopupMenu1;
}

bool TrayIcon::Available() { return QSystemTrayIcon::isSystemTrayAvailable(); }

void TrayIcon::Add() { SystemIcon()->show(); }

void TrayIcon::Remove() {
  if (icon_) icon_->hide();
}

bool TrayIcon::IsAdded() const { return icon_ && icon_->isVisible(); }

void TrayIcon::OnActivated(QSystemTrayIcon::ActivationReason reason) {
  // The context menu opens by itself; moves, double and middle clicks do nothing.
  if (reason == QSystemTrayIcon::Trigger) emit launchRequested();
}

}  // namespace corvane::ui

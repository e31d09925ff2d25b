/*
 * Gives widgets custom accessible interfaces by wrapping them in QAccessibleWidget subclasses and
 * registering those with Qt, which then owns them. The wrappers copy the names, captions and units
 * they are given, but read the button's or label's current state at each query, so nothing has to
 * be pushed to them when the widget changes.
 */
#include "ui/Accessible.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QLabel>
#include <QWidget>

namespace corvane::ui {
namespace {

class ModeButtonAccessible final : public QAccessibleWidget {
 public:
  ModeButtonAccessible(QAbstractButton* button, const QString& name)
      : QAccessibleWidget(button, QAccessible::RadioButton), name_(name) {}

  QString text(QAccessible::Text t) const override {
    return t == QAccessible::Name ? name_ : QAccessibleWidget::text(t);
  }

  QAccessible::State state() const override {
    // Starts from the widget's own state, so flags such as disabled and focused survive.
    QAccessible::State s = QAccessibleWidget::state();
    s.checkable = true;
    // The applied mode is the button left unmarked.
    s.checked = !Button()->isChecked();
    return s;
  }

  QStringList actionNames() const override {
    return {QAccessibleActionInterface::pressAction(), QAccessibleActionInterface::setFocusAction()};
  }

  void doAction(const QString& action) override {
    if (action == QAccessibleActionInterface::pressAction()) {
      // Goes through click() so that the button's usual signals fire; a press on a disabled button
      // is dropped.
      if (Button()->isEnabled()) Button()->click();
      return;
    }
    QAccessibleWidget::doAction(action);
  }

 private:
  // The cast holds because the constructor accepts only a QAbstractButton.
  QAbstractButton* Button() const { return static_cast<QAbstractButton*>(widget()); }
  QString name_;
};

class ReadoutAccessible final : public QAccessibleWidget {
 public:
  ReadoutAccessible(QLabel* panel, const QString& caption, const QString& unit)
      : QAccessibleWidget(panel, QAccessible::StaticText), caption_(caption), unit_(unit) {}

  QString text(QAccessible::Text t) const override {
    const QString value = static_cast<const QLabel*>(widget())->text();
    if (t == QAccessible::Value) return value;
    if (t != QAccessible::Name) return QAccessibleWidget::text(t);
    // An empty value drops the unit too; with no unit, caption "Fan" and value "40" give "Fan 40",
    // without a trailing space.
    if (value.isEmpty()) return caption_;
    return unit_.isEmpty() ? caption_ + u' ' + value : caption_ + u' ' + value + u' ' + unit_;
  }

 private:
  QString caption_;
  QString unit_;
};

}  // namespace

void MakeModeButtonAccessible(QAbstractButton* button, const QString& name) {
  button->setAccessibleName(name);
  QAccessible::registerAccessibleInterface(new ModeButtonAccessible(button, name));
}

void MakeReadoutAccessible(QLabel* panel, const QString& caption, const QString& unit) {
  QAccessible::registerAccessibleInterface(new ReadoutAccessible(panel, caption, unit));
}

void MakeAlertAccessible(QWidget* window) {
  QAccessible::registerAccessibleInterface(new QAccessibleWidget(window, QAccessible::AlertMessage));
}

}  // namespace corvane::ui

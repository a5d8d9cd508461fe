#include "settings/WheelGuard.h"

#include <QEvent>
#include <QWidget>

namespace qta {

namespace {

class TWheelGuard : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::Wheel) return false;
    auto* control = qobject_cast<QWidget*>(watched);
    if (!control || control->hasFocus()) return false;
    // Ignored and consumed: the control leaves it alone and the event goes on to the scrolling parent.
    event->ignore();
    return true;
  }
};

}  // namespace

void TakeWheelOnlyWithFocus(QWidget* control) {
  // Not Qt::WheelFocus: a passing wheel must not give the focus that would let it change the value.
  control->setFocusPolicy(Qt::StrongFocus);
  static auto* guard = new TWheelGuard;  // one filter for every control; lives as long as the program
  control->installEventFilter(guard);
}

}  // namespace qta

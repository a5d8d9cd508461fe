#pragma once
// A value changes by a deliberate act: drop-down lists, time and numeric fields and tab bars take the mouse
// wheel only while they have the focus, which the wheel itself never gives them. A wheel turned over one of them
// on its way down a page scrolls the page instead.

class QWidget;

namespace qta {

void TakeWheelOnlyWithFocus(QWidget* control);

}  // namespace qta

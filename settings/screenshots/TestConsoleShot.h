#pragma once
// The test console after a few calls against the Factorial the application page was built from.

#include <QString>

namespace qta {
class TFMain;
}

void RenderTestConsole(qta::TFMain& window, const QString& dir);

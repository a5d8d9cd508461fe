#pragma once
// The status page on a healthy site and on a failing one, each seeded in a store of its own.

#include <QString>

namespace qta {
class TFMain;
}

void RenderStatusPage(qta::TFMain& window, const QString& dir);

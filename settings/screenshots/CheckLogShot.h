#pragma once
// The check and log views on their own: a check of a site with planted faults, and a day's log of a few runs.

#include <QString>

namespace qta {
struct TSettingsContext;
}

void RenderCheckAndLog(qta::TSettingsContext& context, const QString& dir);

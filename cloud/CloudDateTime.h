#pragma once
// The date-time texts the cloud service takes: local time, ISO 8601 extended form with milliseconds and the
// local offset at that instant ("2024-03-05T14:30:00.000+01:00"), "Z" when the offset is zero.

#include <string>

#include "common/DateTime.h"

namespace qta::cloud {

std::string CloudDateTimeText(TDateTime value);

}  // namespace qta::cloud

#pragma once
// Builds a part of a form inside one opening of the settings folder; an error inside is raised again with its
// message, so that the form's caller sees one kind of failure.

#include <stdexcept>

#include "common/APIRegistry.h"

namespace qta {

template <typename Build>
void WithSettingsFolder(Build&& build) {
  try {
    TAPIRegistry reg(App().AppSettingsFolder, true);
    build(reg);
    reg.CloseKey();
  } catch (const std::exception& e) {
    throw std::runtime_error(e.what());
  }
}

}  // namespace qta

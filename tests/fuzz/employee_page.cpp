// A Factorial employee page as the users run reads it: the page walk and every element's fields.
#include <cstdint>
#include <stdexcept>
#include <string>

#include "service/EmployeeSyncRules.h"
#include "service/EmployeesPage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  (void)qta::HasNextPage(text);
  try {
    const qta::json::Json employees = qta::EmployeesOfPage(text, 1);
    qta::users::SyncRules rules;
    rules.excludedLocations = "1,2";
    for (const auto& element : employees) {
      for (bool companyIdentifier : {false, true}) {
        rules.companyIdentifierMode = companyIdentifier;
        try {
          (void)qta::users::ReadEmployee(element, rules, 20260704);
        } catch (const std::runtime_error&) {
          // an element the run refuses, with its message
        }
      }
    }
  } catch (const std::runtime_error&) {
    // a page the run refuses, with its message
  }
  return 0;
}

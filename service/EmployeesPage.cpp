/*
 * Fetches one page of the employee list and takes it apart in two independent ways. The fetch also
 * tells whether another page follows, and does so leniently; extracting the employees is strict
 * and raises on a page it cannot use. A walk over the pages therefore needs both.
 */
#include "service/EmployeesPage.h"

#include <stdexcept>

#include "common/APIRegistry.h"
#include "common/Encoding.h"
#include "common/Json.h"
#include "common/SettingsKeys.h"
#include "common/apiFACTORIAL.h"
#include "service/AppServiceMin.h"

namespace qta {

EmployeesPageReply GetEmployeesPage(TAppService& host, TDM_apiFACTORIAL& factorial, int account, int page) {
  // Declared outside the try so that the handler can quote it; it is still empty when reading the
  // setting is what failed.
  std::string endpoint;
  EmployeesPageReply result;
  try {
    endpoint = TAPIRegistry::GetString(App().AppSettingsFolder, keys::EndpointEmployees);
    host.GuardarLog("Start User Read");
    result.reply = factorial.Get(account, endpoint + "?limit=100&page=" + std::to_string(page), false);
  } catch (const std::exception& e) {
    throw std::runtime_error("ERROR \"" + endpoint + "\": " + e.what());
  }
  result.more = HasNextPage(result.reply);
  return result;
}

bool HasNextPage(const std::string& reply) {
  const json::Json parsed = json::ParseOrEmptyObject(reply);
  const json::Json* more = json::FindPath(parsed, "meta.has_next_page");
  // The type is tested before get, which would raise on anything but a boolean; the text "true" or
  // the number 1 counts as no next page.
  return more != nullptr && more->is_boolean() && more->get<bool>();
}

json::Json EmployeesOfPage(const std::string& reply, int page) {
  const std::string which = "Factorial employee page " + std::to_string(page);
  // Each way a page can be unreadable has its own message, so the log says what Factorial got wrong.
  if (!enc::Utf8ToCodePoints(reply)) throw std::runtime_error(which + " is not valid UTF-8");
  if (!json::NestsWithin(reply)) throw std::runtime_error(which + " is " + json::TooDeepText());
  json::Json parsed = json::Json::parse(reply, nullptr, /*allow_exceptions=*/false);
  if (parsed.is_discarded()) throw std::runtime_error(which + " is not JSON");
  auto data = parsed.is_object() ? parsed.find("data") : parsed.end();
  // An empty array passes and means a page without employees.
  if (!parsed.is_object() || data == parsed.end() || !data->is_array())
    throw std::runtime_error(which + " has no \"data\" array");
  return std::move(*data);
}

}  // namespace qta

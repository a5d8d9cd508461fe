/*
 * Collects an account's locations page by page into one list of id and name pairs, in reply order;
 * a page without a data array throws, so no partial list is returned for it.
 */
#include "common/FactorialLocations.h"

#include <stdexcept>

#include "common/Json.h"

namespace qta {

namespace {

// A company has a handful of locations; a peer that keeps saying "more" past this is not believed.
constexpr int MaxPages = 100;

// A number becomes its JSON text, so an id of 42 and one of "42" both give 42; missing or null
// gives an empty string.
std::string Text(const json::Json& object, const char* member) {
  const auto found = object.find(member);
  if (found == object.end() || found->is_null()) return {};
  return found->is_string() ? found->get<std::string>() : found->dump();
}

}  // namespace

std::vector<TFactorialLocation> GetLocations(TDM_apiFACTORIAL& factorial, int _account_num) {
  std::vector<TFactorialLocation> locations;
  for (int page = 1; page <= MaxPages; ++page) {
    const std::string reply = factorial.Get(
        _account_num, std::string(FactorialLocationsPath) + "?limit=100&page=" + std::to_string(page), false);
    const json::Json parsed = json::ParseOrEmptyObject(reply);
    const json::Json* data = json::FindPath(parsed, "data");
    if (!data || !data->is_array()) throw std::runtime_error("no \"data\" array in the locations reply: " + reply);
    if (data->empty()) break;
    for (const json::Json& location : *data) {
      TFactorialLocation entry{Text(location, "id"), Text(location, "name")};
      // A location without an id is dropped, while one without a name stays.
      if (!entry.id.empty()) locations.push_back(std::move(entry));
    }
    const json::Json* more = json::FindPath(parsed, "meta.has_next_page");
    // Only a boolean true asks for another page; an absent flag ends the loop.
    if (!more || !more->is_boolean() || !more->get<bool>()) break;
  }
  return locations;
}

}  // namespace qta

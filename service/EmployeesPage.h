#pragma once
// One page of Factorial's employee list, as the users run walks it: 100 employees a page, pages from 1.

#include <string>

#include "common/Json.h"

namespace qta {

class TAppService;
class TDM_apiFACTORIAL;

struct EmployeesPageReply {
  std::string reply;  // the page as compact JSON text
  bool more = false;  // "meta.has_next_page" is the boolean true
};

// Reads page `page` of account `account` at the path of "endpoint_employees" + "?limit=100&page=" + page and
// logs "Start User Read". A failed read raises "ERROR \"" + path + "\": " + the client's message.
EmployeesPageReply GetEmployeesPage(TAppService& host, TDM_apiFACTORIAL& factorial, int account, int page);

// Whether the reply's "meta.has_next_page" is the boolean true (not JSON, missing or another type: false).
bool HasNextPage(const std::string& reply);

// The page's "data" array; raises, naming the page, when the reply has none.
json::Json EmployeesOfPage(const std::string& reply, int page);

}  // namespace qta

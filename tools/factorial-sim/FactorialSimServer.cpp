/*
 * Maps HTTP requests onto a FactorialSim and turns its Reply values into responses. InstallRoutes
 * wraps the service calls in two layers: the outer one logs the request and may answer with an
 * injected failure, the inner one checks the credentials before the handler runs. The
 * authorization and token calls use only the outer layer, and the control calls under /__sim use
 * neither. The routes keep a reference to the simulator, so it must outlive the server, and their
 * order matters because the first matching pattern is used.
 */
#include "FactorialSimServer.h"

#include <set>
#include <string>

namespace factorial_sim {
namespace {

void Send(httplib::Response& res, const Reply& reply) {
  res.status = reply.status;
  if (!reply.html.empty()) res.set_content(reply.html, "text/html; charset=utf-8");
  else res.set_content(reply.body.dump(), "application/json");
}

// What a test injected: JSON text is served as JSON, anything else as plain text.
void SendRaw(httplib::Response& res, const InjectedFailure& answer) {
  res.status = answer.status;
  for (const auto& [name, value] : answer.headers) res.set_header(name, value);
  // An empty body counts as plain text. The parse runs without exceptions, so deliberately broken
  // JSON can be served too.
  bool isJson = !answer.body.empty() && !Json::parse(answer.body, nullptr, false).is_discarded();
  const char* type = isJson ? "application/json" : "text/plain";
  // The announced length is one more than the body, so even an empty body promises one byte that
  // never comes. The provider returns false at once, which makes httplib give up on the response.
  if (answer.cut) {
    // The body is announced and never written: the server drops the connection after the headers.
    res.set_content_provider(answer.body.size() + 1, type, [](size_t, size_t, httplib::DataSink&) { return false; });
    return;
  }
  res.set_content(answer.body, type);
}

Json Logged(const httplib::Request& req) {
  // httplib adds the peer's address as pseudo-headers; they were not sent.
  static const std::set<std::string> pseudo = {"REMOTE_ADDR", "REMOTE_PORT", "LOCAL_ADDR", "LOCAL_PORT"};
  Json headers = Json::object();
  // A header sent more than once keeps the value met last, since the JSON object has one member
  // per name.
  for (const auto& [name, value] : req.headers)
    if (!pseudo.count(name)) headers[name] = value;
  // The query is cut from the raw target, so it is logged as sent, with its percent-encoding. For
  // "/x?limit=100&page=2" it is "limit=100&page=2"; without a question mark it is empty.
  auto question = req.target.find('?');
  return Json{{"method", req.method},
              {"path", req.path},
              {"query", question == std::string::npos ? "" : req.target.substr(question + 1)},
              {"headers", headers},
              {"body", req.body}};
}

// Use only on routes whose first group is (\d{1,12}). That pattern ensures digits and at most
// 999999999999, so std::stoll neither throws nor overflows.
int64_t EmployeeId(const httplib::Request& req) { return std::stoll(req.matches[1].str()); }

}  // namespace

// The text is a raw literal, printed exactly as laid out here. It restates routes, ids and
// defaults that are set elsewhere in the code, so a change there needs one here.
const char* Usage() {
  return R"(factorial-sim: a stand-in for the Factorial HR API, for tests, demos and trying the product.

Accounts authenticate with an API key (header x-api-key) or an OAuth2 bearer token (header Authorization).
Generated employees (--employees N) have ids 1..N, company identifiers "0001".. (every 5th null), locations 1
and 2 alternating, every 7th name null, and nobody is terminated; --employees-file serves a set of your own.
Every employee starts clocked out.

Factorial calls:
  GET  /oauth/authorize?client_id=..&redirect_uri=..&response_type=code   page showing an authorization code
  POST /oauth/token          JSON body; grant_type authorization_code (client_id, client_secret, code,
                             redirect_uri) or refresh_token (client_id, client_secret, refresh_token)
  GET  /api/v1/me            the account check
  GET  /api/2026-07-01/resources/employees/employees?limit=100&page=1
                             employees in pages; meta.has_next_page tells whether more follow
  GET  /api/2026-07-01/resources/locations/locations?limit=100&page=1
                             the company's locations (1 Head office, 2 Warehouse, 3 Shop), paged alike
  POST /api/2026-07-01/resources/attendance/shifts/{clock_in,clock_out,break_start,break_end,toggle_clock}
                             JSON body with employee_id (and time_settings_break_configuration_id for a
                             break); 422 with errors.exception when the employee's state does not allow it
  GET  /api/v2/resources/time_settings/break_configurations?active=true

Control calls (for tests and demos; keep the simulator on loopback):
  GET    /__sim/requests                 every call above: method, path, query, headers, body
  DELETE /__sim/requests                 clear that log
  POST   /__sim/fail                     {"count":N,"status":S,"body":...,"path":"/api/","headers":{..},
                                         "cut":false}: the next N calls (whose path starts with path) answer S
                                         with body and headers; with cut the connection closes before the body
  POST   /__sim/employees                add an employee (JSON object; id optional)
  POST   /__sim/employees/ID/terminate   {"terminated_on":"yyyy-mm-dd"} (default today)
  GET    /__sim/employees/ID/state       clocked_out, clocked_in or on_break
  POST   /__sim/employees/ID/state       {"state":"clocked_in"}
  POST   /__sim/tokens/expire            every access token issued so far answers 401 from now on
  POST   /__sim/token-reply              members merged into later token replies ({"created_at":1700000000};
                                         a null member is left out)
)";
}

void InstallRoutes(httplib::Server& server, FactorialSim& sim) {
  // Every call of the product is logged (with its body, read by now) and may be answered by an injected failure.
  auto logged = [&sim](auto handler) {
    // Captures the handler by value, because the route is called long after InstallRoutes has
    // returned.
    return [&sim, handler](const httplib::Request& req, httplib::Response& res) {
      // Recorded before anything can answer, so the log also holds calls that get an injected
      // failure or a 401.
      sim.Record(Logged(req));
      // An injected failure ends the call before the credentials are checked and before the
      // simulator acts. A clock_in answered this way leaves the employee's state unchanged, so a
      // retry can succeed. The path is matched without its query.
      if (auto failure = sim.TakeFailure(req.path)) return SendRaw(res, *failure);
      handler(req, res);
    };
  };
  // Factorial's API: a known API key or a live access token, else 401.
  auto api = [&sim, logged](auto handler) {
    return logged([&sim, handler](const httplib::Request& req, httplib::Response& res) {
      // httplib returns empty text for a header that is absent, and AccessKind treats that as no
      // credential.
      auto kind = sim.AccessKind(req.get_header_value("x-api-key"), req.get_header_value("Authorization"));
      if (!kind) return Send(res, Reply{401, Json{{"error", "Unauthorized"}}});
      Send(res, handler(req, *kind));
    });
  };

  server.Get("/", [](const httplib::Request&, httplib::Response& res) { res.set_content(Usage(), "text/plain"); });

  // This call and the token call stay outside api, since a client uses them to obtain the token
  // that api would demand.
  server.Get("/oauth/authorize", logged([&sim](const httplib::Request& req, httplib::Response& res) {
               Send(res, sim.Authorize(req.get_param_value("client_id"), req.get_param_value("redirect_uri"),
                                       req.get_param_value("response_type")));
             }));
  server.Post("/oauth/token",
              logged([&sim](const httplib::Request& req, httplib::Response& res) { Send(res, sim.Token(req.body)); }));

  server.Get("/api/v1/me", api([&sim](const httplib::Request&, const std::string& kind) { return sim.Me(kind); }));
  server.Get(EmployeesPath, api([&sim](const httplib::Request& req, const std::string&) {
               return sim.Employees(req.get_param_value("limit"), req.get_param_value("page"));
             }));
  server.Get(LocationsPath, api([&sim](const httplib::Request& req, const std::string&) {
               return sim.Locations(req.get_param_value("limit"), req.get_param_value("page"));
             }));
  // The action is the first capture group, so ShiftsPath must not bring a group of its own. Any
  // other action name fails to match and ends at the catch-all 404.
  server.Post(std::string(ShiftsPath) + "(clock_in|clock_out|break_start|break_end|toggle_clock)",
              api([&sim](const httplib::Request& req, const std::string&) {
                return sim.Attendance(req.matches[1].str(), req.body);
              }));
  server.Get("/api/v2/resources/time_settings/break_configurations",
             api([&sim](const httplib::Request& req, const std::string&) {
               return sim.BreakConfigurations(req.get_param_value("active"));
             }));

  // Control routes are not wrapped in logged. Reading the log therefore adds nothing to it, and a
  // failure injected for every path cannot block the calls that steer the test.
  server.Get("/__sim/requests", [&sim](const httplib::Request&, httplib::Response& res) {
    res.set_content(sim.Requests().dump(), "application/json");
  });
  server.Delete("/__sim/requests", [&sim](const httplib::Request&, httplib::Response& res) {
    sim.ClearRequests();
    res.status = 204;
  });
  server.Post("/__sim/fail", [&sim](const httplib::Request& req, httplib::Response& res) {
    Json request = Json::parse(req.body, nullptr, false);
    // The object test must come first: value() throws on anything else, including the discarded
    // result of a failed parse. A missing count or status falls back to null and so fails the
    // integer test.
    if (!request.is_object() || !request.value("count", Json()).is_number_integer() ||
        !request.value("status", Json()).is_number_integer()) {
      return Send(res, Reply{400, Json{{"error", "expected {\"count\":N,\"status\":S}"}}});
    }
    // A string is served as it stands; any other JSON value is turned into text, so {"a":1} needs
    // no quoting by the test. Without a body the answer is empty.
    const Json body = request.value("body", Json(""));
    InjectedFailure answer{request["status"].get<int>(),
                           body.is_string() ? body.get<std::string>() : body.dump(),
                           {},
                           request.value("cut", false)};
    const Json headers = request.value("headers", Json::object());
    // Header values must be strings; others are skipped without an error.
    for (const auto& [name, value] : headers.items())
      if (value.is_string()) answer.headers[name] = value.get<std::string>();
    // Without a path the prefix is empty and applies to every logged call.
    sim.FailNext(request["count"].get<int>(), std::move(answer), request.value("path", std::string()));
    res.status = 204;
  });
  server.Post("/__sim/employees",
              [&sim](const httplib::Request& req, httplib::Response& res) { Send(res, sim.AddEmployee(req.body)); });
  // The digit limit is what EmployeeId relies on. A longer or non-numeric id does not match and
  // gets the 404 below.
  server.Post(R"(/__sim/employees/(\d{1,12})/terminate)", [&sim](const httplib::Request& req, httplib::Response& res) {
    Send(res, sim.Terminate(EmployeeId(req), req.body));
  });
  server.Get(R"(/__sim/employees/(\d{1,12})/state)",
             [&sim](const httplib::Request& req, httplib::Response& res) { Send(res, sim.GetState(EmployeeId(req))); });
  server.Post(R"(/__sim/employees/(\d{1,12})/state)", [&sim](const httplib::Request& req, httplib::Response& res) {
    Send(res, sim.SetState(EmployeeId(req), req.body));
  });
  server.Post("/__sim/tokens/expire", [&sim](const httplib::Request&, httplib::Response& res) {
    sim.ExpireTokens();
    res.status = 204;
  });
  server.Post("/__sim/token-reply",
              [&sim](const httplib::Request& req, httplib::Response& res) { Send(res, sim.SetTokenReply(req.body)); });

  // Registered last, so that only paths nothing else serves reach it.
  auto unknown = logged([](const httplib::Request& req, httplib::Response& res) {
    Send(res, Reply{404, Json{{"error", "No such path: " + req.path}}});
  });
  // One handler serves these five methods. It is wrapped in logged, so a call to a wrong path
  // shows up in the request log and can also receive an injected failure.
  server.Get(".*", unknown);
  server.Post(".*", unknown);
  server.Put(".*", unknown);
  server.Patch(".*", unknown);
  server.Delete(".*", unknown);
}

}  // namespace factorial_sim

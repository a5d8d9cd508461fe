#pragma once
// The delivery phase of a "refresh-punch" run: drains the punch queue in time order into Factorial, one
// attendance call per punch, chosen by the punch's work code on its terminal. A clock-in or clock-out that
// Factorial refuses for the employee's attendance state can be repaired with extra calls and reported by mail;
// a refused break can be reported by mail. A punch that Factorial refuses is recorded in fitxatges_error with its
// report and never queued again by the service (the administrator can requeue it). When Factorial is not reached
// or says "not now", the punch goes back to its place in the queue and the drain ends, so a passing outage only
// delays the queue; a call whose outcome is unknown is recorded as refused with "outcome unknown" in its report
// (it is never sent twice blindly) and ends the drain too. A stop request ends the drain between two punches,
// after the call in flight: no call is cut and the rest stays queued.

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>

namespace qta {

class TAppService;
class TDM_apiFACTORIAL;
class TDM_apiNorvaneKeepAlive;
class TdmDDBB;
struct TServiceContext;

class TPunchDelivery {
 public:
  // The pause after every refused punch, which spares a failing Factorial a burst of calls.
  static constexpr std::chrono::milliseconds FailurePause{2000};
  using Pause = std::function<void(std::chrono::milliseconds)>;

  // The punches go to factorial; the reports of refused punches go out through cloud's mail relay. pause waits
  // after a refused punch (the thread sleeps by default).
  TPunchDelivery(TAppService& host, TDM_apiFACTORIAL& factorial, TDM_apiNorvaneKeepAlive& cloud, Pause pause = {});

  // Records a punch left claimed by an interrupted drain as refused (its outcome is unknown), then claims every
  // queued punch in turn and delivers it; writes the summary line
  // "BBDD to Factorial - PostFitxatge -> #ok=N / #errors=M", preceded by one "stopped" line when the drain ended
  // early. While a wait Factorial asked for runs, nothing is sent. Raises when the store fails.
  void Drain(TdmDDBB& db);

  // Delivers one punch (device: terminal number as text; time "yyyy-mm-dd hh:nn:ss"); raises when it is
  // refused. A work code without meaning on the terminal, or whose meaning is no punch kind (a typo), sends
  // nothing and is refused, so that a requeue delivers it once the mapping is there.
  void PostFitxatge(const std::string& device, const std::string& id, const std::string& name, int workcode,
                    const std::string& time);

  // One Factorial call on account 1 for the TNA key ("in", "out", "start", "end", "io"); an unknown key is
  // logged, sends nothing and raises. Raises the Factorial client's errors unchanged.
  void PostTnaKey(const std::string& id, const std::string& key, const std::string& body);

 private:
  // Handles a refusal for the attendance state; returns the forced-attendance text (empty when nothing was
  // forced).
  std::string RepairUnableToClock(const std::string& id, const std::string& name, const std::string& key,
                                  const std::string& time, const std::string& body);
  void SendMail(std::string_view addressesKey, const std::string& subject, const std::string& body,
                std::string& addresses);
  // The TNA key and break configuration id of a work code on a terminal.
  const std::pair<std::string, std::string>& WorkCodeMeaning(const std::string& device, const std::string& code);
  const std::string& Endpoint(std::string_view setting);

  // Whether a stop of the service was asked for since the last call; if so the claim of the punch just
  // delivered ends and the "stopped" line is written.
  bool StopAsked(TdmDDBB& db);
  // Puts the claimed punch back and records the wait Factorial asked for, in one commit; the "stopped" line.
  void Postpone(TdmDDBB& db, const std::exception& failure);

  TAppService& host_;
  TDM_apiFACTORIAL& factorial_;
  TDM_apiNorvaneKeepAlive& cloud_;
  Pause pause_;
  // Work-code meanings and endpoints are read once per instance (one drain): the settings program keeps its
  // panels closed while the service runs, so later reads would see the same values, and a queue of thousands
  // of punches is spared thousands of settings reads.
  std::map<std::pair<std::string, std::string>, std::pair<std::string, std::string>> meanings_;
  std::map<std::string, std::string, std::less<>> endpoints_;
};

// Drains the queue db through the context's clients: the call the punch run makes after collection.
void DeliverPunchQueue(TServiceContext& ctx, TAppService& host, TdmDDBB& db);

}  // namespace qta

#pragma once
// The body of the "refresh-punch" task: collects the terminals' records and delivers the queue. Runs on the
// service thread inside a due tick, after the heartbeat step; logs through the host.

namespace qta {

class TAppService;

void TimerRefreshPunch(TAppService& host);

// Process-wide run state the two task bodies share (service thread only): a punch run does not start while a
// users run is marked as running, and marks itself so that a users run does not start.
extern bool PunchRunning;
extern bool UsersRunning;
// Incremented at every punch run that starts; 0 at program start.
extern int PunchRunCounter;

}  // namespace qta

#pragma once
// Tells systemd how a service started as a Type=notify unit is doing (READY=1 once it runs, STOPPING=1 when a
// stop begins), over the datagram socket systemd names in $NOTIFY_SOCKET. Nothing happens without one.

#include <string_view>

namespace qta::svc {

// Sends the state lines ("READY=1"); returns whether systemd got them. A failure is not the service's: systemd
// then reports the start as failed or timed out, which is what the administrator sees.
bool NotifySystemd(std::string_view state);

}  // namespace qta::svc

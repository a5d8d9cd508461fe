#pragma once
// The control socket of one running service: the service side listens and answers each control code with its
// result and status; ControlService (ServiceControl.h) is the client side.

#include <cstdint>
#include <functional>
#include <string>

#include "platform/service/ServiceTypes.h"

namespace qta::svc {

// What travels back for one control code: 0 or the refusal's status code, then the status after serving it.
struct ControlReply {
  int32_t result = 0;
  ServiceStatus status;
};

class ControlServer {
 public:
  // Binds NAME.sock in the run folder (replacing a stale one), readable and writable by the owner only.
  explicit ControlServer(const std::string& serviceName);
  ~ControlServer();
  ControlServer(const ControlServer&) = delete;
  ControlServer& operator=(const ControlServer&) = delete;

  int fd() const { return fd_; }
  // Accepts one pending request, if any, and answers it with what serve returns. Peers other than root and
  // this process's user are refused.
  void ServeOne(const std::function<ControlReply(uint32_t code)>& serve);

 private:
  std::string path_;
  int fd_ = -1;
};

}  // namespace qta::svc

#pragma once
// The service program: its service object with the four event handlers and the two task bodies, and the
// program entry (module creation, the framework's command lines and the single task run).

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/service/Service.h"
#include "service/AppServiceMin.h"

namespace qta {

struct TServiceContext;

class TQTA_TemplateService_Service : public svc::TService {
 public:
  // ctx: the modules and run state the service's runs share; owned by the program entry, outlives the object.
  // Null when the program only registers or removes the service, which needs none of them; a run then raises.
  explicit TQTA_TemplateService_Service(TServiceContext* ctx);

  void ServiceCreate();
  void ServiceAfterInstall();
  void ServiceExecute();
  void ServiceStop(bool& Stopped);

  void TimerRefreshUsers(TAppService& host);
  void TimerRefreshPunch(TAppService& host);

  // "run refresh-users|refresh-punch": exactly what a due tick of that task does, now. Returns the exit status:
  // 0 after the run, 1 when the start steps failed (logged), 2 when the service cannot start. task is one of the
  // two names (the program entry refuses others before any module is created). lockWait bounds the wait for a
  // run of the same task under way on the same store.
  int RunTaskOnce(std::string_view task, std::chrono::seconds lockWait);

 private:
  // The guarded start steps that every run needs: the Factorial authenticator and the client identifier.
  void PrepareModules();
  TServiceContext& Context();

  TServiceContext* ctx_;
  std::unique_ptr<TAppService> host_;
};

// The program entry of QTA_TALVORA; args without the program name. The modules (and the deployment file the
// cloud client reads) are created only for a command that runs the service or a task.
int ServiceProgramMain(const std::vector<std::string>& args);

}  // namespace qta

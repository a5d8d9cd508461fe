#pragma once
// TPeerWorker: the one owner of the program's peer clients (Factorial, the maker's cloud service, the terminals,
// BioStar 2). The clients live on the worker's own thread and are reached only there: a form sends a request (a
// piece of work that is handed the clients) and gets its end back, on its own thread, by a queued signal, one
// request at a time in the order sent. The worker also says when it is busy, so that a form can disable what
// would send a second request.
//
// Closing: Shutdown drops every answer still to come, aborts the transfer under way and waits a bounded time
// for the thread, so that a window that closes never waits out a peer's time-outs.

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include <QObject>
#include <QPointer>
#include <QThread>

#include "biostar/QTA_API.h"
#include "cloud/apiNorvaneKeepAlive.h"
#include "common/FaceID.h"
#include "common/apiFACTORIAL.h"

namespace qta {

// Created, used and destroyed on the worker's thread only.
struct TPeerClients {
  TDM_apiFACTORIAL Factorial;
  TDM_apiNorvaneKeepAlive Cloud;
  TFaceID Terminal;
  TDM_QTAAPI BioStar;
};

using TPeerWork = std::function<void(TPeerClients& clients)>;

// The worker's side: lives on the worker's thread and performs one request at a time.
class TPeerHost : public QObject {
  Q_OBJECT

 public:
  explicit TPeerHost(const std::atomic<bool>& abort) : abort_(abort) {}
  ~TPeerHost() override;

 public slots:
  void Perform(quint64 id, std::shared_ptr<qta::TPeerWork> work);

 signals:
  void Performed(quint64 id, QString error);

 private:
  const std::atomic<bool>& abort_;
  std::unique_ptr<TPeerClients> clients_;  // made at the first request, on this thread
};

class TPeerWorker : public QObject {
  Q_OBJECT

 public:
  using TDone = std::function<void(const std::string& error)>;

  // A closing window waits this long for the call under way to give up.
  static constexpr std::chrono::milliseconds ShutdownWait{5000};

  explicit TPeerWorker(QObject* parent = nullptr);
  ~TPeerWorker() override;
  TPeerWorker(const TPeerWorker&) = delete;
  TPeerWorker& operator=(const TPeerWorker&) = delete;

  // work runs on the worker's thread; done runs afterwards on this object's thread with the message of what work
  // raised ("" when it succeeded), unless receiver (the form that asked) is gone by then or the worker shut
  // down. Ignored after Shutdown.
  void Run(QObject* receiver, TPeerWork work, TDone done);
  // Requests sent whose end has not been handled yet.
  int Pending() const { return static_cast<int>(pending_.size()); }
  bool Busy() const { return !pending_.empty(); }
  // Returns whether the thread ended within wait; if not, it is left to end with the process.
  bool Shutdown(std::chrono::milliseconds wait = ShutdownWait);
  bool IsShutDown() const { return shutDown_; }

 signals:
  void Requested(quint64 id, std::shared_ptr<qta::TPeerWork> work);
  // true when the first request is sent while none was pending, false when the last one's end was handled.
  void BusyChanged(bool busy);
  // Emitted after a done handler ran and nothing else is pending.
  void Idle();

 private:
  void Finished(quint64 id, const QString& error);

  struct TPending {
    QPointer<QObject> receiver;
    TDone done;
  };

  std::atomic<bool> abort_{false};
  QThread* thread_;
  TPeerHost* host_;
  std::map<quint64, TPending> pending_;
  quint64 next_ = 0;
  bool shutDown_ = false;
};

}  // namespace qta

Q_DECLARE_METATYPE(std::shared_ptr<qta::TPeerWork>)

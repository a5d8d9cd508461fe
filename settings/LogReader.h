#pragma once
// TLogReader: reads a day's log on a thread of its own, so that a slow disk or a big file never holds the window
// up. One read at a time: Read hands the files over, Finished says (on the window's thread) that the read has
// ended, and Take gives its lines. The files and the lines cross between the threads only under the reader's
// lock; the signal carries nothing.

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include <QObject>

#include "service/LogTail.h"

namespace qta {

class TLogReader : public QObject {
  Q_OBJECT

 public:
  struct TAnswer {
    std::shared_ptr<logs::LogDay> files;  // what was read
    logs::LogDay::Read read;
    bool failed = false;  // nothing could be read this time (memory ran out): what is shown stays
  };

  explicit TLogReader(QObject* parent = nullptr);
  // Waits for a read under way: it is bounded, and then no thread is left reading for a view that is gone.
  ~TLogReader() override;
  TLogReader(const TLogReader&) = delete;
  TLogReader& operator=(const TLogReader&) = delete;

  // Reads what files have new; ignored while a read is under way (Busy). The files are the reader's until
  // Finished.
  void Read(std::shared_ptr<logs::LogDay> files);
  bool Busy() const { return busy_; }
  // The answer of the read that ended; nullopt when none is waiting.
  std::optional<TAnswer> Take();

 signals:
  void Finished();

 private:
  void Loop();

  bool busy_ = false;  // the window's thread's own view: asked and not taken yet
  std::mutex mutex_;
  std::condition_variable wake_;
  std::shared_ptr<logs::LogDay> request_;
  std::optional<TAnswer> answer_;
  bool stop_ = false;
  std::thread thread_;  // last: it starts once everything it uses exists
};

}  // namespace qta

#pragma once
// What "refused requeue" and "refused dismiss" do to the store, for every caller (the command, the settings
// program's status page): the store opened, the chosen punches moved in one transaction, one line each in the
// service's log. The callers only say what was done, each in its own way.

#include <cstddef>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "service/DDBB.h"

namespace qta::refused {

// The store could not be opened, read or changed; what() is "<path>: <reason>". Nothing moved.
class StoreError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The service's punch database (in its state folder). Raises when the service's folder cannot be found out.
std::string DatabasePath();

// Runs work on the store at path when it exists (a missing store holds no refused punch: work is not run and
// the answer is false), opened read-only or for writing. Raises StoreError.
bool OnStore(const std::string& path, bool readOnly, const std::function<void(TdmDDBB&)>& work);

struct RequeueDone {
  std::vector<TdmDDBB::Requeued> moved;  // by time then id
  int leftOut = 0;                       // chosen punches of unknown outcome left where they were
};
RequeueDone Requeue(const TdmDDBB::RefusedChoice& choice);
std::vector<TdmDDBB::RefusedPunch> Dismiss(const TdmDDBB::RefusedChoice& choice);

// The oldest refused punches, at most limit of them, by time then id (read-only; none without a store).
std::vector<TdmDDBB::RefusedPunch> Oldest(size_t limit);

}  // namespace qta::refused

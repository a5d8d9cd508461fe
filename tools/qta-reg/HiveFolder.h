#pragma once
// One settings folder opened for qta-reg: the key "\SYSTEM\CurrentControlSet\Services\" + folder, closed when
// the object goes. Failures raise ToolError with the message qta-reg prints.

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry/Registry.h"
#include "tools/qta-reg/ValueText.h"

namespace qta::regtool {

// A failure qta-reg reports with exit status 1.
class ToolError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class HiveFolder {
 public:
  enum class Access { Read, Write };
  HiveFolder(std::string_view folder, Access access);
  ~HiveFolder();
  HiveFolder(const HiveFolder&) = delete;
  HiveFolder& operator=(const HiveFolder&) = delete;

  StoredValue Get(std::string_view name) const;
  void Set(std::string_view name, const StoredValue& value) const;
  void Delete(std::string_view name) const;
  // Every value, in name order.
  std::vector<std::pair<std::string, StoredValue>> List() const;

 private:
  std::string folder_;
  std::string path_;
  reg::HKEY key_ = nullptr;
};

}  // namespace qta::regtool

// The deployment file as the programs read it: any text is read or refused with the line at fault.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "common/Deployment.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = [] {
    std::string file = "/tmp/qta-fuzz-deployment-" + std::to_string(getpid()) + ".ini";
    setenv("QTA_DEPLOYMENT", file.c_str(), 1);
    return file;
  }();
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  try {
    (void)qta::deployment::Find("crypt", "key");
    (void)qta::deployment::Find("http", "max_reply_mb");
  } catch (const qta::DeploymentError&) {
    // refused with the line at fault
  }
  return 0;
}

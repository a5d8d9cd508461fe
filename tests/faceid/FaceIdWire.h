#pragma once
// Helpers of the terminal library tests: UTF-8 calls over the C interface, and a one-shot peer on a free
// loopback port whose behaviour each test scripts.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "platform/faceid/FaceId.h"
#include "platform/shell/CodePage.h"
#include "tests/support/TestSupport.h"

namespace qta::test {

inline FaceIdHandle Connect(int port, const std::string& host = "127.0.0.1") {
  return FaceId_Start(cp::Utf8ToUtf16(host).c_str(), port, 2);
}

// The reply, or nothing when FaceId_Execute returned 0; checks that the returned length matches the text.
inline std::optional<std::string> Exec(FaceIdHandle handle, const std::string& command) {
  char16_t* reply = nullptr;
  int n = FaceId_Execute(handle, cp::Utf8ToUtf16(command).c_str(), &reply, cp::CP_GBK);
  if (n <= 0) return std::nullopt;
  if (reply == nullptr || cp::Utf16Length(reply) != static_cast<size_t>(n)) return "<length mismatch>";
  return cp::Utf16ToUtf8(std::u16string_view(reply, static_cast<size_t>(n)));
}

inline bool ReadBytes(int fd, std::string& out, size_t size) {
  out.resize(size);
  for (size_t got = 0; got < size;) {
    ssize_t n = recv(fd, out.data() + got, size - got, 0);
    if (n <= 0) return false;
    got += static_cast<size_t>(n);
  }
  return true;
}

inline std::string BigEndian(uint32_t value) {
  uint32_t be = htonl(value);
  return std::string(reinterpret_cast<const char*>(&be), 4);
}

// Accepts one connection and hands it to the script; joined when the object goes.
class ScriptedPeer {
 public:
  explicit ScriptedPeer(std::function<void(int fd)> script)
      : listener_(1), thread_([this, script = std::move(script)] {
          int fd = accept(listener_.fd(), nullptr, nullptr);
          if (fd < 0) return;
          script(fd);
          close(fd);
        }) {}
  ~ScriptedPeer() {
    shutdown(listener_.fd(), SHUT_RDWR);  // ends an accept that no client came to
    thread_.join();
  }
  int port() const { return listener_.port(); }

 private:
  LoopbackListener listener_;
  std::thread thread_;
};

}  // namespace qta::test

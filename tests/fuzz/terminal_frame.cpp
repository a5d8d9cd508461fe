// The terminal library's frame reader: whatever bytes a terminal answers with (length prefix, GBK text, a frame
// cut short) end in a reply or a failed exchange, never in a crash or an allocation the prefix alone decides.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <thread>

#include "platform/faceid/FaceId.h"
#include "platform/shell/CodePage.h"

namespace {

struct Listener {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  int port = 0;
  Listener() {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    bind(fd, reinterpret_cast<sockaddr*>(&address), size);
    listen(fd, 4);
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    port = ntohs(address.sin_port);
  }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  qta::cp::EnsureUtf8Locale();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Listener listener;
  FaceIdHandle handle = FaceId_Start(u"127.0.0.1", listener.port, 2);
  if (handle == nullptr) return 0;
  const int peer = accept(listener.fd, nullptr, nullptr);
  // The terminal's side: its answer, then the end of the connection, so that a frame cut short ends at once.
  std::thread terminal([peer, data, size] {
    for (size_t sent = 0; sent < size;) {
      const ssize_t n = send(peer, data + sent, size - sent, MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<size_t>(n);
    }
    shutdown(peer, SHUT_WR);
  });
  char16_t* reply = nullptr;
  FaceId_Execute(handle, u"GetDeviceInfo()", &reply, qta::cp::CP_GBK);
  FaceId_Close(handle);  // first: a terminal still sending then fails instead of waiting for a reader
  terminal.join();
  close(peer);
  return 0;
}

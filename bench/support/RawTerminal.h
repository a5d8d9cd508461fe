#pragma once
// The floor of a terminal exchange for the benches: one kept TCP connection carrying frames (a 4-byte big-endian
// length and the bytes) with nothing converted, parsed or copied.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace qta::bench {

class RawTerminal {
 public:
  explicit RawTerminal(int port) : fd_(socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd_ < 0 || connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      if (fd_ >= 0) close(fd_);
      throw std::runtime_error("cannot connect to the terminal on port " + std::to_string(port));
    }
    int one = 1;
    setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  }
  ~RawTerminal() { close(fd_); }
  RawTerminal(const RawTerminal&) = delete;
  RawTerminal& operator=(const RawTerminal&) = delete;

  // Sends the command's bytes (in the terminal's code page) and returns the reply's bytes, valid until the next
  // exchange. What a plain C read does: the frame goes out in one send, the reply lands in a buffer kept from one
  // exchange to the next and never cleared first.
  std::string_view Exchange(const std::string& command) {
    const uint32_t length = htonl(static_cast<uint32_t>(command.size()));
    Reserve(4 + command.size());
    std::memcpy(buffer_.get(), &length, 4);
    std::memcpy(buffer_.get() + 4, command.data(), command.size());
    uint32_t replyLength = 0;
    if (!WriteAll(buffer_.get(), 4 + command.size()) || !ReadAll(reinterpret_cast<char*>(&replyLength), 4))
      throw std::runtime_error("the terminal exchange failed");
    const size_t size = ntohl(replyLength);
    Reserve(size);
    if (!ReadAll(buffer_.get(), size)) throw std::runtime_error("the terminal reply was cut short");
    return {buffer_.get(), size};
  }

 private:
  bool WriteAll(const char* data, size_t size) {
    while (size > 0) {
      const ssize_t n = send(fd_, data, size, MSG_NOSIGNAL);
      if (n <= 0) return false;
      data += n;
      size -= static_cast<size_t>(n);
    }
    return true;
  }
  bool ReadAll(char* data, size_t size) {
    while (size > 0) {
      const ssize_t n = recv(fd_, data, size, 0);
      if (n <= 0) return false;
      data += n;
      size -= static_cast<size_t>(n);
    }
    return true;
  }

  void Reserve(size_t size) {
    if (size <= capacity_) return;
    buffer_ = std::make_unique_for_overwrite<char[]>(size);
    capacity_ = size;
  }

  int fd_;
  std::unique_ptr<char[]> buffer_;
  size_t capacity_ = 0;
};

}  // namespace qta::bench

// faceid-cmd: sends raw commands to a terminal through libFaceId.so and prints each reply on a line of its
// own, as an administrator tries a terminal by hand (and as the demo punches on simulated ones).

#include <CLI/CLI.hpp>

#include <iostream>
#include <string>
#include <vector>

#include "common/Encoding.h"
#include "platform/faceid/FaceId.h"
#include "platform/shell/CodePage.h"

namespace {

// Characters up to U+FFFF become one unit, those above it a surrogate pair: U+1F600 less 0x10000
// is 0xF600, whose upper bits 0x3D give 0xD83D and whose lower ten bits 0x200 give 0xDE00. Invalid
// UTF-8 throws, which main turns into exit code 2.
std::u16string ToUtf16(const std::string& text) {
  auto codePoints = qta::enc::Utf8ToCodePoints(text);
  if (!codePoints) throw std::runtime_error("the command is not valid UTF-8");
  std::u16string out;
  for (char32_t cp : *codePoints) {
    if (cp < 0x10000) {
      out += static_cast<char16_t>(cp);
    } else {
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (cp >> 10));
      out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    }
  }
  return out;
}

// Reverses ToUtf16: 0xD83D 0xDE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600. A high surrogate in
// the last position has no partner to read and is passed on as it stands.
std::string ToUtf8(const char16_t* text, int length) {
  std::u32string codePoints;
  for (int i = 0; i < length; ++i) {
    char32_t unit = text[i];
    if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < length) {
      codePoints += static_cast<char32_t>(0x10000 + ((unit - 0xD800) << 10) + (text[++i] - 0xDC00));
    } else {
      codePoints += unit;
    }
  }
  return qta::enc::CodePointsToUtf8(codePoints);
}

}  // namespace

int main(int argc, char** argv) {
  qta::cp::EnsureUtf8Locale();

  CLI::App app{"Sends commands to a terminal and prints the replies, one per line."};
  std::string host;
  int port = 9922;
  int timeout = 5;
  std::vector<std::string> commands;
  app.add_option("host", host, "terminal address")->required();
  app.add_option("port", port, "terminal port")->required();
  // A vector positional takes the remaining arguments, so several commands run in order over one
  // connection.
  app.add_option("commands", commands, "commands such as 'GetEmployeeID()'")->required();
  app.add_option("--timeout", timeout, "connect time-out in seconds")->capture_default_str();
  CLI11_PARSE(app, argc, argv);

  try {
    FaceIdHandle handle = FaceId_Start(ToUtf16(host).c_str(), port, timeout);
    if (!handle) {
      std::cerr << "faceid-cmd: cannot connect to " << host << ":" << port << "\n";
      return 1;
    }
    int status = 0;
    for (const auto& command : commands) {
      char16_t* reply = nullptr;
      int length = FaceId_Execute(handle, ToUtf16(command).c_str(), &reply, 936);
      // The first command without a reply ends the run: later ones are not sent, the handle is
      // still closed below and the exit code is 1.
      if (length <= 0) {
        std::cerr << "faceid-cmd: no reply to " << command << "\n";
        status = 1;
        break;
      }
      std::cout << ToUtf8(reply, length) << "\n";
    }
    FaceId_Close(handle);
    return status;
  } catch (const std::exception& e) {
    std::cerr << "faceid-cmd: " << e.what() << "\n";
    return 2;
  }
}

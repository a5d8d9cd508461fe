#include "common/FaceID.h"

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <vector>

#include "common/Encoding.h"
#include "platform/faceid/FaceId.h"
#include "platform/shell/CodePage.h"

namespace qta {
namespace {

// The connect time-out in seconds given to the library.
constexpr int ConnectTimeoutSeconds = 2;
constexpr int TerminalCodePage = cp::CP_GBK;
constexpr size_t FaceDataSlots = 18;
constexpr size_t NicknameMaximum = 18;
constexpr std::string_view Authority = "0X11";

// Process-wide connection state, shared by every TFaceID.
FaceIdHandle FaceIdHandleValue = nullptr;
bool FaceIdConnected = false;
std::vector<std::string> FaceDataList;

// A template of the right size that carries no face: a fixed byte pattern, Base64-encoded.
std::string PatternTemplate(size_t bytes, unsigned step, size_t lineLength) {
  std::string raw(bytes, '\0');
  for (size_t i = 0; i < bytes; ++i) raw[i] = static_cast<char>((i * step + 7) & 0xFF);
  std::string text = enc::Base64Encode(raw);
  if (lineLength == 0) return text;
  std::string lines;
  for (size_t at = 0; at < text.size(); at += lineLength) {
    if (at > 0) lines += "\r\n";
    lines += text.substr(at, lineLength);
  }
  return lines;
}

// Characters first+1 .. first+count of the text (fewer, or none, when it is shorter).
std::string Chars(const std::string& text, size_t first, size_t count) {
  return first < text.size() ? text.substr(first, count) : std::string();
}

bool IsAlg26(const std::string& terminalTipus) { return Chars(terminalTipus, 5, 6) == "Alg-26"; }

bool IsPlainDecimal(const std::string& text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

void RequireDecimalId(const std::string& idUser) {
  if (!IsPlainDecimal(idUser)) throw std::runtime_error(TFaceID::InvalidUserIdMessage(idUser));
}

int PortNumber(const std::string& port) {
  if (!IsPlainDecimal(port) || port.size() > 9) throw std::runtime_error("'" + port + "' is not a valid integer value");
  return std::stoi(port);
}

// The text that starts skip characters after the first occurrence of key, up to the next double quote (or the
// end of the reply); nothing when key does not occur.
std::optional<std::string> ValueAfter(const std::string& reply, std::string_view key, size_t skip) {
  size_t at = reply.find(key);
  if (at == std::string::npos) return std::nullopt;
  size_t start = std::min(at + skip, reply.size());
  size_t end = reply.find('"', start);
  return reply.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

std::string FaceAttributes(const std::vector<std::string>& templates) {
  std::string run;
  for (const auto& t : templates) run += " face_data=\"" + t + "\"";
  return run;
}

std::string PlaceholderRun(const std::string& terminalTipus) {
  return FaceAttributes(std::vector<std::string>(FaceDataSlots, TFaceID::PlaceholderTemplate(terminalTipus)));
}

std::string SetEmployeeCommand(const std::string& idUser, const std::string& name, std::string_view cardKey,
                               const std::string& card, const std::string& password, const std::string& check,
                               const std::string& faces) {
  return "SetEmployee(id=\"" + idUser + "\" name=\"" + name + "\" " + std::string(cardKey) + "=\"" + card +
         "\" password=\"" + password + "\" authority=\"" + std::string(Authority) + "\" check_type=\"" + check +
         "\" " + faces + ")";
}

}  // namespace

const std::string& TFaceID::PlaceholderTemplate(const std::string& terminalTipus) {
  static const std::string alg26 = PatternTemplate(656, 151, 72);
  static const std::string other = PatternTemplate(1476, 89, 0);
  return IsAlg26(terminalTipus) ? alg26 : other;
}

std::string TFaceID::InvalidUserIdMessage(const std::string& idUser) {
  return "ERROR FaceID: The user id \"" + idUser + "\" is not a decimal number";
}

void TFaceID::Start(const std::string& _ip, const std::string& _port) {
  if (FaceIdConnected) Stop();
  const int port = PortNumber(_port);
  const std::u16string ip = cp::Utf8ToUtf16(_ip);
  FaceIdHandleValue = FaceId_Start(ip.c_str(), port, ConnectTimeoutSeconds);
  if (FaceIdHandleValue == nullptr) throw std::runtime_error("ERROR: Incorrect device IP address and/or communication port");
  if (FaceId_SetSecretKey(FaceIdHandleValue, u"") != 0) {
    FaceId_Close(FaceIdHandleValue);
    FaceIdHandleValue = nullptr;
    throw std::runtime_error("ERROR: Communication password could not be set");
  }
  FaceIdConnected = true;
}

void TFaceID::Stop() {
  if (FaceIdHandleValue != nullptr) {
    FaceId_Close(FaceIdHandleValue);
    FaceIdHandleValue = nullptr;
  }
  FaceIdConnected = false;
}

std::string TFaceID::Execute(const std::string& _comanda) {
  if (FaceIdHandleValue == nullptr) throw std::runtime_error("ERROR FaceID: Device is not connected");
  const std::u16string command = cp::Utf8ToUtf16(_comanda);
  char16_t* reply = nullptr;
  const int length = FaceId_Execute(FaceIdHandleValue, command.c_str(), &reply, TerminalCodePage);
  if (length <= 0 || reply == nullptr) throw std::runtime_error("ERROR FaceID: Unable to execute the command");
  return cp::Utf16ToUtf8(std::u16string_view(reply, static_cast<size_t>(length)));
}

std::string TFaceID::CleanNickname(std::string_view name, size_t maximum) {
  std::string cut = enc::Utf8Left(name, maximum);
  std::erase_if(cut, [](char c) { return c == '*' || c == '(' || c == ')' || c == '"'; });
  return cp::FromUtf8(cut, cp::CP_ASCII);
}

std::string TFaceID::ComandaSetEmployee(const std::string& terminalTipus, const std::string& idUser,
                                        const std::string& nickname, const std::string& card_num,
                                        const std::string& password, const std::string& check_type,
                                        const std::string& face_data) {
  RequireDecimalId(idUser);
  const std::string card = card_num == "0X" ? "" : card_num;
  return Execute(SetEmployeeCommand(idUser, CleanNickname(nickname, NicknameMaximum), "card_num", card, password,
                                    check_type, face_data));
}

std::string TFaceID::ComandaNewEmployee(const std::string& terminalTipus, const std::string& idUser,
                                        const std::string& nickname, int identity_type) {
  RequireDecimalId(idUser);
  std::string extra;
  std::string check = "face";
  if (identity_type == 1) {
    check = "num&password";
    extra = " password=\"" + idUser + "\" ";  // the PIN is the id
  }
  if (Chars(terminalTipus, 0, 4) == "F710") extra += PlaceholderRun(terminalTipus);
  return Execute("SetEmployee(id=\"" + idUser + "\" name=\"" + CleanNickname(nickname, NicknameMaximum) +
                 "\" authority=\"" + std::string(Authority) + "\" check_type=\"" + check + "\" " + extra + ")");
}

std::string TFaceID::ComandaUpdEmployee(const std::string& idUser, const std::string& nickname) {
  RequireDecimalId(idUser);
  const std::string reply = Execute("GetEmployee(id=\"" + idUser + "\")");
  std::string card, password, check;
  const int n = ParseEmployeeData(reply, card, password, check);
  const std::string faces = FaceAttributes({FaceDataList.begin(), FaceDataList.begin() + n});
  const std::string name = CleanNickname(nickname, NicknameMaximum);
  const std::string answer = Execute(SetEmployeeCommand(idUser, name, "card_num", card, password, check, faces));
  return SetEmployeeCommand(idUser, name, "card_number", card, password, check, faces) + "\r\n" + answer;
}

int TFaceID::ParseEmployeeData(const std::string& reply, std::string& card_num, std::string& password,
                               std::string& check_type) {
  card_num = ValueAfter(reply, "card_num", 10).value_or("0Xffffffff");
  password = ValueAfter(reply, "password", 10).value_or("");
  check_type = ValueAfter(reply, "check_type", 12).value_or("face");
  FaceDataList.assign(FaceDataSlots, std::string());
  size_t taken = 0;
  // Each pass moves past a closing quote, so the walk is bounded by the reply's length.
  for (size_t at = reply.find("face_data"); at != std::string::npos && taken < FaceDataSlots;
       at = reply.find("face_data", at)) {
    size_t open = reply.find('"', at);
    size_t close = open == std::string::npos ? open : reply.find('"', open + 1);
    if (close == std::string::npos) throw std::runtime_error("Operation aborted");
    FaceDataList[taken++] = reply.substr(open + 1, close - open - 1);
    at = close + 1;
  }
  return static_cast<int>(taken);
}

void TFaceID::DataFace_Llegeix(const std::string& terminalTipus, const std::string& RltStr,
                               std::string& _card_num, std::string& _password, std::string& _check_type,
                               std::string& _face_data, int _identity_type_for_new_user,
                               const std::string& _idUser) {
  const bool pinIsId = _identity_type_for_new_user == 1;
  _card_num = ValueAfter(RltStr, "card_num=", 10).value_or("0Xffffffff");
  _password = ValueAfter(RltStr, "password=", 10).value_or(pinIsId ? _idUser : "");
  _check_type = ValueAfter(RltStr, "check_type=", 12).value_or(pinIsId ? "num&password" : "face");
  const size_t faces = RltStr.find("face_data");
  if (faces != std::string::npos)
    _face_data = RltStr.substr(faces, RltStr.size() - faces - 1);
  else
    _face_data = PlaceholderRun(terminalTipus);
}

}  // namespace qta

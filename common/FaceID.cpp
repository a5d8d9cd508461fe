#include "common/FaceID.h"

#include <algorithm>
#include <array>
#include <new>
#include <optional>
#include <stdexcept>
#include <vector>

#include "common/Encoding.h"
#include "common/Text.h"
#include "platform/faceid/FaceId.h"
#include "platform/shell/CodePage.h"
#include "platform/shell/Utf8.h"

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

void RequireDecimalId(const std::string& idUser) {
  if (!text::IsPlainDecimal(idUser)) throw std::runtime_error(TFaceID::InvalidUserIdMessage(idUser));
}

int PortNumber(const std::string& port) {
  if (!text::IsPlainDecimal(port) || port.size() > 9)
    throw std::runtime_error("'" + port + "' is not a valid integer value");
  return std::stoi(port);
}

// Quotation marks of every script, primes and the marks that stand for them; a peer may read any of them as
// the end of a value.
bool IsQuotationMark(char32_t c) {
  switch (c) {
    case U'"':
    case U'\'':
    case U'`':
    case U'\u00AB':
    case U'\u00BB':
    case U'\u00B4':
    case U'\u02BA':
    case U'\u02BB':
    case U'\u02BC':
    case U'\u02DD':
    case U'\u02EE':
    case U'\u05F3':
    case U'\u05F4':
    case U'\u2039':
    case U'\u203A':
    case U'\u2E42':
    case U'\uFF02':
    case U'\uFF07':
    case U'\uFF62':
    case U'\uFF63': return true;
    default:
      return (c >= U'\u2018' && c <= U'\u201F') || (c >= U'\u2032' && c <= U'\u2037') ||
             (c >= U'\u300C' && c <= U'\u300F') || (c >= U'\u301D' && c <= U'\u301F') ||
             (c >= U'\uFE41' && c <= U'\uFE44');
  }
}

bool IsParenthesis(char32_t c) {
  return c == U'(' || c == U')' || c == U'\uFF08' || c == U'\uFF09' || c == U'\uFE59' || c == U'\uFE5A' ||
         c == U'\u207D' || c == U'\u207E' || c == U'\u208D' || c == U'\u208E';
}

bool IsControl(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

// The code point at text[at] and its length, "?" of length 1 for a byte that does not start a valid UTF-8
// sequence.
char32_t LenientCodePointAt(std::string_view text, size_t at, size_t& length) {
  const auto lead = static_cast<unsigned char>(text[at]);
  length = 1;
  if (lead < 0x80) return lead;
  if (lead >= 0xF0) length = 4;
  else if (lead >= 0xE0) length = 3;
  else if (lead >= 0xC0) length = 2;
  auto decoded = length <= text.size() - at ? enc::Utf8ToCodePoints(text.substr(at, length)) : std::nullopt;
  if (decoded && decoded->size() == 1) return decoded->front();
  length = 1;
  return U'?';
}

// Whether GBK has the character (ASCII always does).
bool InGbk(char32_t c) {
  if (c < 0x80) return true;
  try {
    cp::FromUtf8(enc::CodePointToUtf8(c), TerminalCodePage);
    return true;
  } catch (const cp::ConversionError&) {
    return false;
  }
}

// The templates of a run of face_data attributes (at most the slots a user has).
std::vector<std::string> Templates(std::string_view run) {
  std::vector<std::string> templates;
  TFaceID::ReplyWalk walk(run);
  while (auto item = walk.Next())
    if (item->key == "face_data" && item->closed && templates.size() < FaceDataSlots)
      templates.emplace_back(item->value);
  return templates;
}

// The templates of a run of face_data attributes (at most the slots a user has), each handed to piece as the
// three parts of its attribute ` face_data="template"`, with the template in the form asked for. Returns how many
// there were.
template <typename Piece>
size_t EachFaceAttribute(std::string_view run, TFaceID::FaceForm form, Piece piece) {
  size_t taken = 0;
  TFaceID::ReplyWalk walk(run);
  while (auto item = walk.Next()) {
    if (item->key != "face_data" || !item->closed || taken == FaceDataSlots) continue;
    ++taken;
    piece(" face_data=\"");
    if (form == TFaceID::FaceForm::AsReceived) piece(item->value);
    else piece(TFaceID::QuotedValue("face_data", item->value));
    piece("\"");
  }
  return taken;
}

std::string FaceAttributes(const std::vector<std::string>& templates) {
  std::string run;
  for (const auto& t : templates) {
    run += " face_data=\"";
    run += TFaceID::QuotedValue("face_data", t);
    run += '"';
  }
  return run;
}

// Made once: the first pass gives it to every new user of an F710.
const std::string& PlaceholderRun(const std::string& terminalTipus) {
  static const std::string alg26 =
      FaceAttributes(std::vector<std::string>(FaceDataSlots, TFaceID::PlaceholderTemplate("F710-Alg-26")));
  static const std::string other =
      FaceAttributes(std::vector<std::string>(FaceDataSlots, TFaceID::PlaceholderTemplate("")));
  return IsAlg26(terminalTipus) ? alg26 : other;
}

// A quoted value in its final form: key="value".
std::string Attribute(std::string_view key, std::string_view value) {
  return std::string(key) + "=\"" + TFaceID::QuotedValue(key, value) + "\"";
}

// faces is a run of face_data attributes, rebuilt from its templates so that nothing else of it is sent.
std::string SetEmployeeCommand(const std::string& idUser, const std::string& name, std::string_view cardKey,
                               const std::string& card, const std::string& password, const std::string& check,
                               std::string_view faces) {
  std::string command = "SetEmployee(" + Attribute("id", idUser) + " " + Attribute("name", name) + " " +
                        Attribute(cardKey, card) + " " + Attribute("password", password) + " " +
                        Attribute("authority", Authority) + " " + Attribute("check_type", check) + " ";
  command.reserve(command.size() + faces.size() + 2);
  EachFaceAttribute(faces, TFaceID::FaceForm::Quoted, [&](std::string_view piece) { command += piece; });
  command += ')';
  return command;
}

}  // namespace

const std::string& TFaceID::PlaceholderTemplate(const std::string& terminalTipus) {
  static const std::string alg26 = PatternTemplate(656, 151, 72);
  static const std::string other = PatternTemplate(1476, 89, 0);
  return IsAlg26(terminalTipus) ? alg26 : other;
}

bool TFaceID::HoldsRealFace(std::string_view faceDataRun) {
  const std::string& alg26 = PlaceholderTemplate("F710-Alg-26");
  const std::string& other = PlaceholderTemplate("");
  for (const std::string& face : Templates(faceDataRun))
    if (face != alg26 && face != other) return true;
  return false;
}

std::string TFaceID::InvalidUserIdMessage(const std::string& idUser) {
  return "ERROR FaceID: The user id \"" + idUser + "\" is not a decimal number";
}

void TFaceID::Start(const std::string& _ip, const std::string& _port) {
  if (FaceIdConnected) Stop();
  const int port = PortNumber(_port);
  const std::u16string ip = cp::Utf8ToUtf16(_ip);
  FaceIdHandleValue = FaceId_Start(ip.c_str(), port, ConnectTimeoutSeconds);
  if (FaceIdHandleValue == nullptr)
    throw std::runtime_error("ERROR: Incorrect device IP address and/or communication port");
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
  std::string reply;
  const FaceIdRoom room = [](void* context, size_t bytes) {
    auto& text = *static_cast<std::string*>(context);
    // Nothing is thrown through the library; a second room replaces the first, nothing of which is kept.
    try {
      std::string(bytes, '\0').swap(text);
    } catch (const std::bad_alloc&) {
      return static_cast<char*>(nullptr);
    }
    return text.data();
  };
  const int length = FaceId_ExecuteUtf8(FaceIdHandleValue, _comanda.c_str(), room, &reply, TerminalCodePage);
  if (length <= 0) throw std::runtime_error("ERROR FaceID: Unable to execute the command");
  reply.resize(static_cast<size_t>(length));
  return reply;
}

std::string TFaceID::CleanNickname(std::string_view name, size_t maximum) {
  return QuotedValue("name", enc::Utf8Left(name, maximum));
}

namespace {

// Printable ASCII that QuotedValue keeps unchanged in every attribute, by byte: looked up rather than judged, as
// every byte of every face template passes here.
constexpr std::array<bool, 256> KeptAsItIsTable = [] {
  std::array<bool, 256> kept{};
  for (int byte = ' '; byte < 0x7F; ++byte)
    kept[byte] = byte != '"' && byte != '\'' && byte != '`' && byte != '(' && byte != ')' && byte != '*';
  return kept;
}();

// One character of a quoted value by QuotedValue's rules, appended as UTF-8.
void KeepQuotable(std::string& out, char32_t c, bool name, bool face) {
  if (IsControl(c)) {
    // Templates are broken into lines; a blank anywhere else is what the character meant.
    if (!face) out += ' ';
    else if (c == U'\r' || c == U'\n') out += static_cast<char>(c);
  } else if (!IsQuotationMark(c) && !IsParenthesis(c) && !(name && c == U'*')) {
    utf8::Append(out, InGbk(c) ? c : U'?');
  }
}

}  // namespace

std::string TFaceID::QuotedValue(std::string_view attribute, std::string_view value) {
  const bool name = attribute == "name";
  const bool face = attribute == "face_data";
  std::string out;
  out.reserve(value.size());
  // Runs of printable ASCII that no rule touches, the whole of most values (base64 face data), are copied as
  // they are; only other characters are decoded and judged.
  size_t at = 0;
  while (at < value.size()) {
    const size_t plain = std::find_if_not(value.begin() + at, value.end(),
                                          [](char byte) { return KeptAsItIsTable[static_cast<unsigned char>(byte)]; }) -
                         value.begin();
    out.append(value, at, plain - at);
    at = plain;
    if (at == value.size()) break;
    size_t length = 1;
    const char32_t c = LenientCodePointAt(value, at, length);
    at += length;
    if (!name || c < 0x80) {
      KeepQuotable(out, c, name, face);
      continue;
    }
    // Transliteration can make quotes ("”" -> '"'), so the rules run on its result.
    const std::string ascii = cp::FromUtf8(enc::CodePointToUtf8(c), cp::CP_ASCII);
    for (size_t i = 0, n = 1; i < ascii.size(); i += n) KeepQuotable(out, LenientCodePointAt(ascii, i, n), name, face);
  }
  return out;
}

std::string TFaceID::CommandText(std::string_view name,
                                 const std::vector<std::pair<std::string_view, std::string_view>>& attributes) {
  std::string command = std::string(name) + "(";
  for (size_t i = 0; i < attributes.size(); ++i) {
    if (i > 0) command += ' ';
    command += Attribute(attributes[i].first, attributes[i].second);
  }
  return command + ")";
}

namespace {

// Where the name of an attribute ends, looked up by byte: find_first_of would search its set of ends once for
// every byte of a reply.
size_t KeyEnd(std::string_view reply, size_t from) {
  static constexpr std::array<bool, 256> ends = [] {
    std::array<bool, 256> table{};
    for (const char c : std::string_view("= \t\r\n()\"")) table[static_cast<unsigned char>(c)] = true;
    return table;
  }();
  for (size_t i = from; i < reply.size(); ++i)
    if (ends[static_cast<unsigned char>(reply[i])]) return i;
  return std::string_view::npos;
}

}  // namespace

TFaceID::ReplyWalk::ReplyWalk(std::string_view reply) : reply_(reply) {
  const size_t open = reply_.find('(');
  at_ = open == std::string_view::npos ? 0 : open + 1;
}

std::optional<TFaceID::ReplyItem> TFaceID::ReplyWalk::Next() {
  // Every pass moves at least one character on, so the walk reads the reply once.
  while (at_ < reply_.size()) {
    const size_t keyEnd = KeyEnd(reply_, at_);
    if (keyEnd == std::string_view::npos) break;
    if (keyEnd == at_ || reply_[keyEnd] != '=' || keyEnd + 1 >= reply_.size() || reply_[keyEnd + 1] != '"') {
      at_ = std::max(keyEnd, at_ + 1);
      continue;
    }
    const size_t start = keyEnd + 2;
    const size_t close = reply_.find('"', start);
    const std::string_view key = reply_.substr(at_, keyEnd - at_);
    if (close == std::string_view::npos) {
      at_ = reply_.size();
      return ReplyItem{key, reply_.substr(start), false};
    }
    at_ = close + 1;
    return ReplyItem{key, reply_.substr(start, close - start), true};
  }
  at_ = reply_.size();
  return std::nullopt;
}

std::vector<TFaceID::ReplyItem> TFaceID::ReplyAttributes(std::string_view reply) {
  std::vector<ReplyItem> items;
  ReplyWalk walk(reply);
  while (auto item = walk.Next()) items.push_back(*item);
  return items;
}

std::optional<std::string> TFaceID::ReplyAttribute(std::string_view reply, std::string_view attribute) {
  // Walked only as far as the attribute: the face templates of a user come after the short values.
  ReplyWalk walk(reply);
  while (auto item = walk.Next())
    if (item->key == attribute) return item->closed ? std::optional<std::string>(item->value) : std::nullopt;
  return std::nullopt;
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
    extra = " " + Attribute("password", idUser) + " ";  // the PIN is the id
  }
  if (Chars(terminalTipus, 0, 4) == "F710") extra += PlaceholderRun(terminalTipus);
  return Execute("SetEmployee(" + Attribute("id", idUser) + " " +
                 Attribute("name", CleanNickname(nickname, NicknameMaximum)) + " " + Attribute("authority", Authority) +
                 " " + Attribute("check_type", check) + " " + extra + ")");
}

std::string TFaceID::ComandaUpdEmployee(const std::string& idUser, const std::string& nickname) {
  RequireDecimalId(idUser);
  const std::string reply = ComandaGetEmployee(idUser);
  std::string card, password, check;
  const int n = ParseEmployeeData(reply, card, password, check);
  const std::string faces = FaceAttributes({FaceDataList.begin(), FaceDataList.begin() + n});
  const std::string name = CleanNickname(nickname, NicknameMaximum);
  const std::string answer = Execute(SetEmployeeCommand(idUser, name, "card_num", card, password, check, faces));
  return SetEmployeeCommand(idUser, name, "card_number", card, password, check, faces) + "\r\n" + answer;
}

std::string TFaceID::ComandaGetEmployee(const std::string& idUser) {
  RequireDecimalId(idUser);
  return Execute(CommandText("GetEmployee", {{"id", idUser}}));
}

std::string TFaceID::ComandaDelEmployee(const std::string& idUser) {
  RequireDecimalId(idUser);
  return Execute(CommandText("DeleteEmployee", {{"id", idUser}}));
}

int TFaceID::ParseEmployeeData(const std::string& reply, std::string& card_num, std::string& password,
                               std::string& check_type) {
  card_num = ReplyAttribute(reply, "card_num").value_or("0Xffffffff");
  password = ReplyAttribute(reply, "password").value_or("");
  check_type = ReplyAttribute(reply, "check_type").value_or("face");
  FaceDataList.assign(FaceDataSlots, std::string());
  size_t taken = 0;
  for (const auto& item : ReplyAttributes(reply)) {
    if (item.key != "face_data" || taken == FaceDataSlots) continue;
    if (!item.closed) throw std::runtime_error("Operation aborted");
    FaceDataList[taken++] = std::string(item.value);
  }
  return static_cast<int>(taken);
}

void TFaceID::DataFace_Llegeix(const std::string& terminalTipus, const std::string& RltStr, std::string& _card_num,
                               std::string& _password, std::string& _check_type, std::string& _face_data,
                               int _identity_type_for_new_user, const std::string& _idUser) {
  EmployeeFields(RltStr, _card_num, _password, _check_type, _identity_type_for_new_user, _idUser);
  _face_data.clear();
  _face_data.reserve(RltStr.size());
  EachFaceDataPiece(terminalTipus, RltStr, FaceForm::Quoted, [&](std::string_view piece) { _face_data += piece; });
}

void TFaceID::EmployeeFields(std::string_view reply, std::string& _card_num, std::string& _password,
                             std::string& _check_type, int _identity_type_for_new_user, const std::string& _idUser) {
  const bool pinIsId = _identity_type_for_new_user == 1;
  _card_num = ReplyAttribute(reply, "card_num").value_or("0Xffffffff");
  _password = ReplyAttribute(reply, "password").value_or(pinIsId ? _idUser : "");
  _check_type = ReplyAttribute(reply, "check_type").value_or(pinIsId ? "num&password" : "face");
}

void TFaceID::EachFaceDataPiece(const std::string& terminalTipus, std::string_view reply, FaceForm form,
                                const std::function<void(std::string_view)>& piece) {
  // Rebuilt from the templates: whatever else the reply holds after them stays out of the run, which has no
  // blank before its first attribute.
  bool first = true;
  const size_t taken = EachFaceAttribute(reply, form, [&](std::string_view part) {
    if (first) part.remove_prefix(1);
    first = false;
    piece(part);
  });
  // The placeholders keep the blank the run of templates has not.
  if (taken == 0) piece(PlaceholderRun(terminalTipus));
}

}  // namespace qta

#include "common/SettingsKeys.h"

#include <cctype>

#include "common/APIRegistry.h"

namespace qta::keys {
namespace {

std::string N(int n) { return std::to_string(n); }

// Numbered lists are written by the settings program; this only keeps a damaged hive from looping for long.
constexpr int kMaxListLength = 10000;

const std::vector<KeyInfo> kCatalogue = {
    // Terminals
    {"hanvon-api-ip-{n}", Form::Text, std::nullopt},
    {"hanvon-api-port-{n}", Form::Text, std::nullopt},
    {"hanvon-api-type-{n}", Form::Text, std::nullopt},
    {"{n}_ultim_llegit", Form::Text, std::nullopt},
    {"{n}_tnakey_{c}_url", Form::Text, std::nullopt},
    {"{n}_tnakey_{c}_id", Form::Text, std::nullopt},
    {"{n}_tnakey_{c}_observation", Form::Integer, 0},
    {"device_{n}", Form::Boolean, std::nullopt},
    // Synchronisation options
    {HanvonId, Form::Text, std::nullopt},
    {IdentityTypeForNewUser, Form::Integer, std::nullopt},
    {DeleteUserIfTerminated, Form::Boolean, 1},
    {DeleteAllRecordAfterGetRecord, Form::Boolean, 0},
    {ExcludedUserIds, Form::Text, std::nullopt},
    {AutodefineInOut, Form::Boolean, 0},
    {LocationsNotSelected1, Form::Text, std::nullopt},
    {InfoFactorialUsers, Form::Text, std::nullopt},
    // Notifications
    {SendEmailOnServiceNotWorking, Form::Boolean, 0},
    {EmailsOnServiceNotWorking, Form::Text, std::nullopt},
    {SendEmailOnForcedAttendance, Form::Boolean, 0},
    {EmailsOnForcedAttendance, Form::Text, std::nullopt},
    {SendEmailOnInvalidBreak, Form::Boolean, 0},
    {EmailsOnInvalidBreak, Form::Text, std::nullopt},
    // Factorial accounts
    {"factorial-api-name-{n}", Form::Text, std::nullopt},
    {"factorial-api-url-{n}", Form::Text, std::nullopt},
    {"factorial-api-key-{n}", Form::ScrambledText, std::nullopt},
    {"factorial-api-access-token-{n}", Form::Text, std::nullopt},
    {"factorial-api-refresh-token-{n}", Form::Text, std::nullopt},
    {"factorial-api-created-at-{n}", Form::Text, std::nullopt},
    {"factorial-custom-fields-{n}", Form::Text, std::nullopt},
    {"factorial_id_to_biostar_{n}", Form::Text, std::nullopt},
    {"factorial_field_title_{n}", Form::Text, std::nullopt},
    {"factorial_csn_card_{n}", Form::Text, std::nullopt},
    {"factorial_field_dept_{n}", Form::Text, std::nullopt},
    {"factorial_field_{k}_{n}_qta_custom_field_name", Form::Text, std::nullopt},
    {"factorial_field_{k}_{n}_qta_custom_field_id", Form::Text, std::nullopt},
    {"factorial_field_{k}_{n}", Form::Text, std::nullopt},
    {OAuth2ClientId, Form::ScrambledText, std::nullopt},
    {OAuth2ClientSecret, Form::ScrambledText, std::nullopt},
    {OAuth2RedirectUri, Form::Text, std::nullopt},
    {OAuth2GrantType, Form::Text, std::nullopt},
    {EndpointEmployees, Form::Text, std::nullopt},
    {EndpointClockIn, Form::Text, std::nullopt},
    {EndpointClockOut, Form::Text, std::nullopt},
    {EndpointBreakStart, Form::Text, std::nullopt},
    {EndpointBreakEnd, Form::Text, std::nullopt},
    {EndpointToggle, Form::Text, std::nullopt},
    // Periodic tasks
    {"{T}-timer-periodically-start-time", Form::Integer, std::nullopt},
    {"{T}-timer-periodically-repetitions", Form::Integer, std::nullopt},
    {"{T}-timer-periodically-descripcio", Form::Text, std::nullopt},
    {"{T}-timer-periodically-next", Form::DateTime, std::nullopt},
    // Settings program
    {Left, Form::Integer, 0},
    {Top, Form::Integer, 0},
    {Width, Form::Integer, 550},
    {Height, Form::Integer, 605},
    {WindowState, Form::Integer, 0},
    {Language, Form::Text, std::nullopt},
    {Version, Form::Text, std::nullopt},
    // Service key
    {ServiceDescription, Form::Text, std::nullopt},
    {ServiceImagePath, Form::Text, std::nullopt},
    // Client identifier
    {LicenseClientId, Form::Text, std::nullopt},
    // Older keys
    {OldFactorialUrl, Form::Text, std::nullopt},
    {OldFactorialAccessToken, Form::Text, std::nullopt},
    {OldFactorialRefreshToken, Form::Text, std::nullopt},
    {OldBiostarId, Form::Text, std::nullopt},
    {OldCompanyIdentifierToBiostar, Form::Boolean, std::nullopt},
    {"e_tnakey_{c}", Form::Text, std::nullopt},
    {"l_tnakey_{c}", Form::Integer, std::nullopt},
    // The configuration frame's BioStar 2 panel, which this product does not show
    {"qta-userid", Form::Text, std::nullopt},
    {"qta-password", Form::ScrambledText, std::nullopt},
};

// A decimal number as the catalogue writes it: no sign, no leading zeros.
size_t NumberLength(std::string_view text) {
  size_t length = 0;
  while (length < text.size() && std::isdigit(static_cast<unsigned char>(text[length]))) ++length;
  if (length > 1 && text[0] == '0') return 1;  // "0" alone; "07" is not a number of the catalogue
  return length;
}

bool Matches(std::string_view pattern, std::string_view name) {
  if (pattern.empty()) return name.empty();
  if (pattern.front() != '{') {
    return !name.empty() && pattern.front() == name.front() && Matches(pattern.substr(1), name.substr(1));
  }
  size_t close = pattern.find('}');
  std::string_view placeholder = pattern.substr(1, close - 1);
  std::string_view rest = pattern.substr(close + 1);
  if (placeholder == "T") {
    for (std::string_view task : {TaskRefreshPunch, TaskRefreshUsers}) {
      if (name.substr(0, task.size()) == task && Matches(rest, name.substr(task.size()))) return true;
    }
    return false;
  }
  size_t digits = NumberLength(name);
  if (digits == 0) return false;
  if (placeholder == "c") {
    int c = std::stoi(std::string(name.substr(0, std::min<size_t>(digits, 3))));
    if (digits > 2 || c > LastWorkCode) return false;
  } else if (name[0] == '0') {
    return false;  // terminals, accounts and fields count from 1
  }
  return Matches(rest, name.substr(digits));
}

// The count of n = 1, 2, ... before the first empty marker, from start on, in one open folder.
int CountFrom(int start, std::string (*marker)(int)) {
  TAPIRegistry folder(App().AppSettingsFolder, true);
  int n = start;
  while (n <= kMaxListLength && !folder.ReadString(marker(n)).empty()) ++n;
  return n - 1;
}

}  // namespace

const std::vector<KeyInfo>& Catalogue() { return kCatalogue; }

const KeyInfo* Find(std::string_view name) {
  for (const KeyInfo& info : kCatalogue) {
    if (Matches(info.pattern, name)) return &info;
  }
  return nullptr;
}

std::string TerminalIp(int n) { return "hanvon-api-ip-" + N(n); }
std::string TerminalPort(int n) { return "hanvon-api-port-" + N(n); }
std::string TerminalType(int n) { return "hanvon-api-type-" + N(n); }
std::string LastRead(int n) { return N(n) + "_ultim_llegit"; }
std::string TnaKeyUrl(int n, int c) { return N(n) + "_tnakey_" + N(c) + "_url"; }
std::string TnaKeyId(int n, int c) { return N(n) + "_tnakey_" + N(c) + "_id"; }
std::string TnaKeyObservation(int n, int c) { return N(n) + "_tnakey_" + N(c) + "_observation"; }
std::string DeviceSelected(int n) { return "device_" + N(n); }

std::string AccountName(int n) { return "factorial-api-name-" + N(n); }
std::string AccountUrl(int n) { return "factorial-api-url-" + N(n); }
std::string AccountApiKey(int n) { return "factorial-api-key-" + N(n); }
std::string AccountAccessToken(int n) { return "factorial-api-access-token-" + N(n); }
std::string AccountRefreshToken(int n) { return "factorial-api-refresh-token-" + N(n); }
std::string AccountCreatedAt(int n) { return "factorial-api-created-at-" + N(n); }
std::string AccountCustomFields(int n) { return "factorial-custom-fields-" + N(n); }
std::string FactorialIdToBiostar(int n) { return "factorial_id_to_biostar_" + N(n); }
std::string FactorialFieldTitle(int n) { return "factorial_field_title_" + N(n); }
std::string FactorialCsnCard(int n) { return "factorial_csn_card_" + N(n); }
std::string FactorialFieldDept(int n) { return "factorial_field_dept_" + N(n); }
std::string FactorialCustomFieldName(int k, int n) {
  return "factorial_field_" + N(k) + "_" + N(n) + "_qta_custom_field_name";
}
std::string FactorialCustomFieldId(int k, int n) {
  return "factorial_field_" + N(k) + "_" + N(n) + "_qta_custom_field_id";
}
std::string FactorialCustomField(int k, int n) { return "factorial_field_" + N(k) + "_" + N(n); }

std::string TaskStartTime(std::string_view T) { return std::string(T) + "-timer-periodically-start-time"; }
std::string TaskRepetitions(std::string_view T) { return std::string(T) + "-timer-periodically-repetitions"; }
std::string TaskDescription(std::string_view T) { return std::string(T) + "-timer-periodically-descripcio"; }
std::string TaskNext(std::string_view T) { return std::string(T) + "-timer-periodically-next"; }

std::string OldTnaKeyText(int c) { return "e_tnakey_" + N(c); }
std::string OldTnaKeyObservation(int c) { return "l_tnakey_" + N(c); }

int TerminalCount() { return CountFrom(1, TerminalIp); }

int AccountCount() { return CountFrom(2, AccountName); }

}  // namespace qta::keys

/*
 * Keeps the names, forms, defaults and descriptions of the stored settings, and counts the
 * numbered lists among them. The builder functions make a name from a terminal, account, field,
 * work code or task; the catalogue holds the same names as patterns, so a spelling changed in one
 * place must change in the other. Find matches a name against the patterns, DefaultOf takes the
 * default from the row found, and the OrDefault readers turn to it when a read raises. The
 * catalogue is constant; folders are opened for one call or passed in by the caller.
 */
#include "common/SettingsKeys.h"

#include <cctype>
#include <stdexcept>

#include "common/APIRegistry.h"

namespace qta::keys {
namespace {

// Writes plain decimals without padding, the form NumberLength reads, so names built from positive
// numbers fit the catalogue's patterns.
std::string N(int n) { return std::to_string(n); }

// Numbered lists are written by the settings program; this only keeps a damaged hive from looping for long.
constexpr int kMaxListLength = 10000;

// Each row gives a pattern, the stored form, the default and a description. Only Integer and
// Boolean rows carry a default; std::nullopt is not the same as 0, since DefaultOf raises for it.
// In a pattern {n} and {k} stand for numbers from 1, {c} for a work code up to LastWorkCode and
// {T} for one of the two task names. A number placeholder must be followed by a non-digit or the
// end, because Matches takes all the digits it finds.
const std::vector<KeyInfo> kCatalogue = {
    // Terminals
    {"hanvon-api-ip-{n}", Form::Text, std::nullopt,
     "address of terminal n; the list of terminals ends at the first empty one"},
    {"hanvon-api-port-{n}", Form::Text, std::nullopt, "TCP port of terminal n (1..65535, usually 9922)"},
    {"hanvon-api-type-{n}", Form::Text, std::nullopt, "model of terminal n, such as F710-Alg-26"},
    {"{n}_ultim_llegit", Form::Text, std::nullopt, "time of the last punch read from terminal n (kept by the service)"},
    {"{n}_tnakey_{c}_url", Form::Text, std::nullopt,
     "punch kind of work code c on terminal n: io, in, out, start, end; empty: unused"},
    {"{n}_tnakey_{c}_id", Form::Text, std::nullopt,
     "for a break start: the break configuration id; empty: the default break"},
    {"{n}_tnakey_{c}_observation", Form::Integer, 0, "observation sent: 0 none, 1 event info, 2 device name"},
    {"device_{n}", Form::Boolean, std::nullopt, "terminal n is selected in the settings program"},
    // Synchronisation options
    {HanvonId, Form::Text, std::nullopt, "terminal user id: id (Factorial id) or company_identifier"},
    {IdentityTypeForNewUser, Form::Integer, std::nullopt, "identity type of a user created at the terminals"},
    {DeleteUserIfTerminated, Form::Boolean, 1, "1: remove a user from the terminals once terminated"},
    {DeleteAllRecordAfterGetRecord, Form::Boolean, 0, "1: empty the terminal's punch memory after each read"},
    {ExcludedUserIds, Form::Text, std::nullopt, "user ids never written to the terminals, comma-separated"},
    {AutodefineInOut, Form::Boolean, 0, "1: the settings program fills in/out work codes itself"},
    {LocationsNotSelected1, Form::Text, std::nullopt,
     "Factorial locations whose employees are left out, comma-separated"},
    {InfoFactorialUsers, Form::Text, std::nullopt,
     "active employees counted by the last users run (kept by the service)"},
    // Notifications
    {SendEmailOnServiceNotWorking, Form::Boolean, 0, "1: mail when the service stops working"},
    {EmailsOnServiceNotWorking, Form::Text, std::nullopt, "addresses for that mail, comma-separated"},
    {SendEmailOnForcedAttendance, Form::Boolean, 0, "1: mail on a forced attendance"},
    {EmailsOnForcedAttendance, Form::Text, std::nullopt, "addresses for that mail, comma-separated"},
    {SendEmailOnInvalidBreak, Form::Boolean, 0, "1: mail on an invalid break"},
    {EmailsOnInvalidBreak, Form::Text, std::nullopt, "addresses for that mail, comma-separated"},
    // Health and alerts
    {SendEmailOnConnectionLost, Form::Boolean, 0,
     "1: mail when a terminal or Factorial fails runs in a row, and when it is reached again"},
    {EmailsOnConnectionLost, Form::Text, std::nullopt, "addresses for that mail, comma-separated"},
    {AlertAfterFailedRuns, Form::Integer, 3,
     "punch runs in a row that fail to reach a terminal or Factorial before the mail (at least 1)"},
    {"{T}-timer-periodically-last-result", Form::Text, std::nullopt,
     "ok or failed: how the task's last run ended (kept by the service)"},
    {"{T}-timer-periodically-last-error", Form::Text, std::nullopt,
     "why the task's last run failed; empty when it went well (kept by the service)"},
    // Factorial accounts
    {"factorial-api-name-{n}", Form::Text, std::nullopt,
     "name of Factorial account n; the list ends at the first empty one"},
    {"factorial-api-url-{n}", Form::Text, std::nullopt, "base URL of Factorial account n, without a final /"},
    {"factorial-api-key-{n}", Form::ScrambledText, std::nullopt,
     "API key of account n (qta-reg set ... secret); empty: OAuth2"},
    {"factorial-api-access-token-{n}", Form::Text, std::nullopt,
     "OAuth2 access token of account n (kept by the service)"},
    {"factorial-api-refresh-token-{n}", Form::Text, std::nullopt,
     "OAuth2 refresh token of account n (kept by the service)"},
    {"factorial-api-created-at-{n}", Form::Text, std::nullopt,
     "when the access token of account n was issued (kept by the service)"},
    {"factorial-custom-fields-{n}", Form::Text, std::nullopt,
     "custom fields read from account n (kept by the settings program)"},
    {"factorial_id_to_biostar_{n}", Form::Text, std::nullopt,
     "Factorial field used as the user id of account n (default id)"},
    {"factorial_field_title_{n}", Form::Text, std::nullopt, "Factorial field for the job title, account n"},
    {"factorial_csn_card_{n}", Form::Text, std::nullopt, "Factorial field for the card number, account n"},
    {"factorial_field_dept_{n}", Form::Text, std::nullopt, "Factorial field for the department, account n"},
    {"factorial_field_{k}_{n}_qta_custom_field_name", Form::Text, std::nullopt, "name of custom field k, account n"},
    {"factorial_field_{k}_{n}_qta_custom_field_id", Form::Text, std::nullopt, "id of custom field k, account n"},
    {"factorial_field_{k}_{n}", Form::Text, std::nullopt, "Factorial field mapped to custom field k, account n"},
    {CryptCheck, Form::ScrambledText, std::nullopt,
     "check value of the deployment key (written with the first secret)"},
    {OAuth2ClientId, Form::ScrambledText, std::nullopt, "OAuth2 client id (secret)"},
    {OAuth2ClientSecret, Form::ScrambledText, std::nullopt, "OAuth2 client secret (secret)"},
    {OAuth2RedirectUri, Form::Text, std::nullopt, "OAuth2 redirect URI registered with Factorial"},
    {OAuth2GrantType, Form::Text, std::nullopt, "OAuth2 grant type"},
    {EndpointEmployees, Form::Text, std::nullopt, "Factorial path of the employee list"},
    {EndpointClockIn, Form::Text, std::nullopt, "Factorial path of a clock-in"},
    {EndpointClockOut, Form::Text, std::nullopt, "Factorial path of a clock-out"},
    {EndpointBreakStart, Form::Text, std::nullopt, "Factorial path of a break start"},
    {EndpointBreakEnd, Form::Text, std::nullopt, "Factorial path of a break end"},
    {EndpointToggle, Form::Text, std::nullopt, "Factorial path of a toggle (in or out)"},
    // Periodic tasks
    {"{T}-timer-periodically-start-time", Form::Integer, std::nullopt,
     "minute of the day the task's series starts (0..1439)"},
    {"{T}-timer-periodically-repetitions", Form::Integer, std::nullopt,
     "minutes between two runs of the task (at least 1)"},
    {"{T}-timer-periodically-descripcio", Form::Text, std::nullopt, "name of the task in the log"},
    {"{T}-timer-periodically-next", Form::DateTime, std::nullopt, "next run of the task (kept by the service)"},
    {"{T}-timer-periodically-last", Form::DateTime, std::nullopt,
     "when the task's last run began (kept by the service)"},
    // Settings program
    {Left, Form::Integer, 0, "settings window position"},
    {Top, Form::Integer, 0, "settings window position"},
    {Width, Form::Integer, 550, "settings window size"},
    {Height, Form::Integer, 605, "settings window size"},
    {WindowState, Form::Integer, 0, "settings window state (0 normal)"},
    {Language, Form::Text, std::nullopt, "language of the settings program"},
    {Version, Form::Text, std::nullopt, "version the settings program last ran as"},
    // Service key
    {ServiceDescription, Form::Text, std::nullopt, "service description (folder QTA_TALVORA_Service)"},
    {ServiceImagePath, Form::Text, std::nullopt, "service program path (folder QTA_TALVORA_Service)"},
    // Client identifier
    {LicenseClientId, Form::Text, std::nullopt, "client identifier (folder QTA_LICENSE)"},
    // Older keys
    {OldFactorialUrl, Form::Text, std::nullopt, "older single-account URL, carried over once"},
    {OldFactorialAccessToken, Form::Text, std::nullopt, "older single-account token, carried over once"},
    {OldFactorialRefreshToken, Form::Text, std::nullopt, "older single-account token, carried over once"},
    {OldBiostarId, Form::Text, std::nullopt, "older id setting, carried over once"},
    {OldCompanyIdentifierToBiostar, Form::Boolean, std::nullopt, "older id setting, carried over once"},
    {"e_tnakey_{c}", Form::Text, std::nullopt, "older work-code text, carried over once"},
    {"l_tnakey_{c}", Form::Integer, std::nullopt, "older work-code observation, carried over once"},
    // The configuration frame's BioStar 2 panel, which this product does not show
    {QtaApiProtocol, Form::Text, std::nullopt, "BioStar 2 protocol: http or https (settings program)"},
    {QtaApiIp, Form::Text, std::nullopt, "BioStar 2 address (settings program)"},
    {QtaApiPort, Form::Text, std::nullopt, "BioStar 2 port (settings program)"},
    {QtaApiUrl, Form::Text, std::nullopt, "BioStar 2 URL (settings program)"},
    {QtaApiTaPort, Form::Text, std::nullopt, "BioStar 2 T&A port (settings program)"},
    {QtaApiTaUrl, Form::Text, std::nullopt, "BioStar 2 T&A URL (settings program)"},
    {"qta-userid", Form::Text, std::nullopt, "BioStar 2 login (settings program)"},
    {"qta-password", Form::ScrambledText, std::nullopt, "BioStar 2 password (secret, settings program)"},
};

// A decimal number as the catalogue writes it: no sign, no leading zeros.
size_t NumberLength(std::string_view text) {
  // Takes the whole run of digits: "12_url" gives 2, and text that starts with no digit gives 0,
  // which Matches reads as no number. The cast matters because isdigit accepts no negative value,
  // which a plain char may hold.
  size_t length = 0;
  while (length < text.size() && std::isdigit(static_cast<unsigned char>(text[length]))) ++length;
  // For "07_url" the 1 returned leaves "7_url", which then fails against the "_url" that follows
  // {c}.
  if (length > 1 && text[0] == '0') return 1;  // "0" alone; "07" is not a number of the catalogue
  return length;
}

// Compares from the left, one literal character or one placeholder per call, and succeeds only
// when pattern and name end together. With "{n}_tnakey_{c}_url" and "2_tnakey_1_url", {n} takes
// "2", the literal part is walked through, {c} takes "1" and "_url" finishes both. Each call
// shortens the pattern, so the recursion is no deeper than the pattern is long, however long the
// name.
bool Matches(std::string_view pattern, std::string_view name) {
  if (pattern.empty()) return name.empty();
  if (pattern.front() != '{') {
    // Letter case counts here: a name that differs from its pattern only in case is not found.
    return !name.empty() && pattern.front() == name.front() && Matches(pattern.substr(1), name.substr(1));
  }
  // Relies on each "{" in the catalogue having its "}"; there is no check for a missing one.
  size_t close = pattern.find('}');
  std::string_view placeholder = pattern.substr(1, close - 1);
  std::string_view rest = pattern.substr(close + 1);
  if (placeholder == "T") {
    // A task whose remainder fails does not end the search, so the second task is still tried even
    // if one name were the beginning of the other.
    for (std::string_view task : {TaskRefreshPunch, TaskRefreshUsers}) {
      if (name.substr(0, task.size()) == task && Matches(rest, name.substr(task.size()))) return true;
    }
    return false;
  }
  // The digits are taken once and never retried with fewer.
  size_t digits = NumberLength(name);
  if (digits == 0) return false;
  if (placeholder == "c") {
    // At most three digits are converted, so stoi cannot overflow on a long run: "12345678901"
    // becomes 123 and is then refused for having more than two digits. A lone 0 is allowed for a
    // work code, unlike for the other numbers, which are never converted at all.
    int c = std::stoi(std::string(name.substr(0, std::min<size_t>(digits, 3))));
    if (digits > 2 || c > LastWorkCode) return false;
  } else if (name[0] == '0') {
    return false;  // terminals, accounts and fields count from 1
  }
  return Matches(rest, name.substr(digits));
}

// The count of n = 1, 2, ... before the first empty marker, from start on, in one open folder.
int CountFrom(int start, std::string (*marker)(int)) {
  // Nothing is caught here, so an error in opening or reading the folder reaches the caller
  // instead of passing for an empty list.
  TAPIRegistry folder(App().AppSettingsFolder, true);
  int n = start;
  while (n <= kMaxListLength && !folder.ReadString(marker(n)).empty()) ++n;
  // n stands on the first empty marker, or on 10001 when the limit ended the loop. With markers 1,
  // 2 and 4 filled and start 1, the loop stops at 3 and the result is 2; entry 4 is not counted.
  return n - 1;
}

}  // namespace

// The reference and the pointers Find returns stay valid while the program runs, as the vector
// never changes. It is filled during static initialisation, so static initialisers in other source
// files must not depend on it.
const std::vector<KeyInfo>& Catalogue() { return kCatalogue; }

// Integer and Boolean share one type, so the text alone does not tell them apart. The switch has
// no default label, which lets a compiler point out a Form added without a case; such a value
// would come out as "sz".
std::string_view RegToolType(Form form) {
  switch (form) {
    case Form::Text: return "sz";
    case Form::ScrambledText: return "secret";
    case Form::Integer:
    case Form::Boolean: return "dword";
    case Form::DateTime: return "datetime";
  }
  return "sz";
}

// Scans the rows in order and returns the first match. Since a match covers the whole name,
// "factorial_field_3_1_qta_custom_field_id" does not stop at the shorter "factorial_field_{k}_{n}"
// pattern. A null pointer means the name is not in the catalogue.
const KeyInfo* Find(std::string_view name) {
  for (const KeyInfo& info : kCatalogue) {
    if (Matches(info.pattern, name)) return &info;
  }
  return nullptr;
}

int DefaultOf(std::string_view name) {
  const KeyInfo* info = Find(name);
  // Asking for a default that does not exist is a programming error, hence logic_error: it covers
  // both an unlisted name and a row with std::nullopt.
  if (info == nullptr || !info->defaultValue) throw std::logic_error("no default for " + std::string(name));
  return *info->defaultValue;
}

// Any std::exception from the read leads to the default, whatever its cause. Use it only for names
// whose row has one: for IdentityTypeForNewUser, which has none, a failed read ends in DefaultOf's
// logic_error and the read's own error is lost.
int IntegerOrDefault(TAPIRegistry& folder, std::string_view name) {
  try {
    return folder.ReadInteger(name);
  } catch (const std::exception&) {
    return DefaultOf(name);
  }
}

bool BoolOrDefault(TAPIRegistry& folder, std::string_view name) {
  try {
    return folder.ReadBool(name);
  } catch (const std::exception&) {
    // Defaults are kept as integers, so DeleteUserIfTerminated with its 1 reads as true when the
    // value cannot be read.
    return DefaultOf(name) != 0;
  }
}

// Opens the settings folder itself, for callers that need a single value.
bool BoolOrDefault(std::string_view name) {
  try {
    TAPIRegistry folder(App().AppSettingsFolder, false);
    return BoolOrDefault(folder, name);
  } catch (const std::exception&) {
    // A logic_error from the inner call also lands here; DefaultOf then raises it again, so a name
    // without a default still fails.
    return DefaultOf(name) != 0;  // the folder itself cannot be opened
  }
}

// The catalogue writes this prefix out as "hanvon", so Find knows these three names only while
// TerminalSet holds the same text. The number is not checked: 0 gives a name that no pattern
// accepts.
std::string TerminalIp(int n) { return std::string(TerminalSet) + "-api-ip-" + N(n); }
std::string TerminalPort(int n) { return std::string(TerminalSet) + "-api-port-" + N(n); }
std::string TerminalType(int n) { return std::string(TerminalSet) + "-api-type-" + N(n); }
std::string LastRead(int n) { return N(n) + "_ultim_llegit"; }
// The terminal comes first and the work code second, in the call as in the name: TnaKeyUrl(2, 1)
// gives "2_tnakey_1_url".
std::string TnaKeyUrl(int n, int c) { return N(n) + "_tnakey_" + N(c) + "_url"; }
std::string TnaKeyId(int n, int c) { return N(n) + "_tnakey_" + N(c) + "_id"; }
std::string TnaKeyObservation(int n, int c) { return N(n) + "_tnakey_" + N(c) + "_observation"; }
std::string DeviceSelected(int n) { return "device_" + N(n); }

// As with the terminals, AccountSet must agree with the "factorial" spelled out in the catalogue.
std::string AccountName(int n) { return std::string(AccountSet) + "-api-name-" + N(n); }
std::string AccountUrl(int n) { return std::string(AccountSet) + "-api-url-" + N(n); }
std::string AccountApiKey(int n) { return std::string(AccountSet) + "-api-key-" + N(n); }
// From here on the prefix is fixed text, so a change of AccountSet would move the name, URL and
// API key but not the tokens.
std::string AccountAccessToken(int n) { return "factorial-api-access-token-" + N(n); }
std::string AccountRefreshToken(int n) { return "factorial-api-refresh-token-" + N(n); }
std::string AccountCreatedAt(int n) { return "factorial-api-created-at-" + N(n); }
std::string AccountCustomFields(int n) { return "factorial-custom-fields-" + N(n); }
std::string FactorialIdToBiostar(int n) { return "factorial_id_to_biostar_" + N(n); }
std::string FactorialFieldTitle(int n) { return "factorial_field_title_" + N(n); }
std::string FactorialCsnCard(int n) { return "factorial_csn_card_" + N(n); }
std::string FactorialFieldDept(int n) { return "factorial_field_dept_" + N(n); }
// The field comes before the account, here and in the two functions below. Both are plain numbers,
// so swapped arguments still give a valid name, but that of another entry: (3, 1) is field 3 of
// account 1.
std::string FactorialCustomFieldName(int k, int n) {
  return "factorial_field_" + N(k) + "_" + N(n) + "_qta_custom_field_name";
}
std::string FactorialCustomFieldId(int k, int n) {
  return "factorial_field_" + N(k) + "_" + N(n) + "_qta_custom_field_id";
}
std::string FactorialCustomField(int k, int n) { return "factorial_field_" + N(k) + "_" + N(n); }

// The timer rows of the catalogue have no default, so DefaultOf cannot serve them and the values
// stand here: a start at minute 0 of the day, then a run every 30 minutes for punches and every
// 120 for users.
TaskSchedule DefaultSchedule(std::string_view T) {
  if (T == TaskRefreshPunch) return {0, 30};
  if (T == TaskRefreshUsers) return {0, 120};
  throw std::logic_error("no task " + std::string(T));
}

// T is not checked in these builders; an unknown task gives a name that Find does not recognise.
std::string TaskStartTime(std::string_view T) { return std::string(T) + "-timer-periodically-start-time"; }
std::string TaskRepetitions(std::string_view T) { return std::string(T) + "-timer-periodically-repetitions"; }
std::string TaskDescription(std::string_view T) { return std::string(T) + "-timer-periodically-descripcio"; }
std::string TaskNext(std::string_view T) { return std::string(T) + "-timer-periodically-next"; }
std::string TaskLast(std::string_view T) { return std::string(T) + "-timer-periodically-last"; }
std::string TaskLastResult(std::string_view T) { return std::string(T) + "-timer-periodically-last-result"; }
std::string TaskLastError(std::string_view T) { return std::string(T) + "-timer-periodically-last-error"; }

// The older names hold only a work code and no terminal number, so one value is not tied to any
// single terminal.
std::string OldTnaKeyText(int c) { return "e_tnakey_" + N(c); }
std::string OldTnaKeyObservation(int c) { return "l_tnakey_" + N(c); }

int TerminalCount() { return CountFrom(1, TerminalIp); }

// Starts at 2, so account 1 counts even when its name is empty and the result is never below 1.
// With names 2 and 3 filled and 4 empty it is 3.
int AccountCount() { return CountFrom(2, AccountName); }

}  // namespace qta::keys

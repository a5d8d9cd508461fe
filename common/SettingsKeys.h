#pragma once
// The one catalogue of settings names. Every value lives in App().AppSettingsFolder unless noted. Code takes
// key names from here, never from literals of its own.
//
// n is a terminal or account number (from 1), c a work code (0 to 16), T a task name; all in decimal. A numbered
// list ends at the first n whose marker value is empty or missing (TerminalCount, AccountCount).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qta {
class TAPIRegistry;
}

namespace qta::keys {

enum class Form { Text, ScrambledText, Integer, Boolean, DateTime };

// One entry of the catalogue: a fixed name, or a pattern with {n}, {c}, {k} or {T} for the numbered sets.
struct KeyInfo {
  std::string_view pattern;
  Form form;
  // What a reader takes when the value is missing (integers and booleans); empty when a missing value is an
  // error the reader reports, or for text (which reads as empty).
  std::optional<int> defaultValue;
  // What the value is for, in a few words (qta-reg keys prints it).
  std::string_view meaning;
};

// The qta-reg type that stores a value of this form: "sz", "secret", "dword" (booleans too) or "datetime".
std::string_view RegToolType(Form form);

// Every entry, in catalogue order.
const std::vector<KeyInfo>& Catalogue();
// The entry a concrete name belongs to ("hanvon-api-ip-3" -> "hanvon-api-ip-{n}"), if any.
const KeyInfo* Find(std::string_view name);
// The default of a concrete name's entry; raises std::logic_error for a name without one (a programming error).
int DefaultOf(std::string_view name);
// An integer or boolean setting of an open folder, or its catalogue default when it is missing or unreadable.
int IntegerOrDefault(TAPIRegistry& folder, std::string_view name);
bool BoolOrDefault(TAPIRegistry& folder, std::string_view name);
// The same in App().AppSettingsFolder, opened for the one read.
bool BoolOrDefault(std::string_view name);

// --- Terminals (marker: TerminalIp) ---
// The settings program's numbered sets store member n's fields as set + "-api-" + field + "-" + n.
inline constexpr std::string_view TerminalSet = "hanvon";
std::string TerminalIp(int n);                // "hanvon-api-ip-" + n, text
std::string TerminalPort(int n);              // "hanvon-api-port-" + n, text (decimal)
std::string TerminalType(int n);              // "hanvon-api-type-" + n, text ("F710-Alg-26" ...)
std::string LastRead(int n);                  // n + "_ultim_llegit", text "yyyy-mm-dd hh:nn:ss"
std::string TnaKeyUrl(int n, int c);          // n + "_tnakey_" + c + "_url", text
std::string TnaKeyId(int n, int c);           // n + "_tnakey_" + c + "_id", text
std::string TnaKeyObservation(int n, int c);  // n + "_tnakey_" + c + "_observation", integer, default 0
std::string DeviceSelected(int n);            // "device_" + n, boolean
constexpr int FirstWorkCode = 0;
constexpr int LastWorkCode = 16;
inline constexpr std::string_view NewTerminalIp = "192.168.1.10";
inline constexpr std::string_view NewTerminalPort = "9922";

// --- Synchronisation options ---
inline constexpr std::string_view HanvonId = "hanvon-id";  // "id" or "company_identifier"
inline constexpr std::string_view IdentityTypeForNewUser =
    "CBX_identity_type_for_new_user";  // integer, no default in the service
inline constexpr std::string_view DeleteUserIfTerminated =
    "CB_delete_user_if_terminated_date";  // boolean, default true
inline constexpr std::string_view DeleteAllRecordAfterGetRecord =
    "CB_after_getrecord_do_deleteallrecord";                                                   // boolean, default false
inline constexpr std::string_view ExcludedUserIds = "E_company_identifier_list_not_included";  // text, comma-separated
inline constexpr std::string_view AutodefineInOut = "REC_autodefine_in_out";                   // boolean, default false
inline constexpr std::string_view LocationsNotSelected1 = "locations_not_selected_1";          // text, comma-separated
inline constexpr std::string_view InfoFactorialUsers = "info_factorial_users";                 // text (decimal)
inline constexpr std::string_view HanvonIdCompanyIdentifier = "company_identifier";
inline constexpr std::string_view HanvonIdEmployeeId = "id";  // also what a missing value means

// --- Notifications ---
inline constexpr std::string_view SendEmailOnServiceNotWorking = "CB_send_email_on_service_not_working";
inline constexpr std::string_view EmailsOnServiceNotWorking = "E_send_email_on_service_not_working";
inline constexpr std::string_view SendEmailOnForcedAttendance = "CB_send_email_on_forced_attendance";
inline constexpr std::string_view EmailsOnForcedAttendance = "E_send_email_on_forced_attendance";
inline constexpr std::string_view SendEmailOnInvalidBreak = "CB_send_email_on_invalid_break";
inline constexpr std::string_view EmailsOnInvalidBreak = "E_send_email_on_invalid_break";

// --- Health of the terminals and of Factorial, and its alerts ---
// A terminal, or Factorial, that fails AlertAfterFailedRuns punch runs in a row gets one mail, and one more
// when a run reaches it again.
inline constexpr std::string_view SendEmailOnConnectionLost = "CB_send_email_on_connection_lost";  // boolean, 0
inline constexpr std::string_view EmailsOnConnectionLost = "E_send_email_on_connection_lost";      // text
inline constexpr std::string_view AlertAfterFailedRuns = "SE_connection_lost_after_runs";          // integer, default 3
std::string TaskLastResult(std::string_view T);  // T + "-timer-periodically-last-result", text "ok" or "failed"
std::string TaskLastError(std::string_view T);   // T + "-timer-periodically-last-error", text; empty when ok

// --- Factorial accounts (marker: AccountName; account 1 always exists) ---
inline constexpr std::string_view AccountSet = "factorial";
std::string AccountName(int n);                      // "factorial-api-name-" + n
std::string AccountUrl(int n);                       // "factorial-api-url-" + n, no trailing "/"
std::string AccountApiKey(int n);                    // "factorial-api-key-" + n, scrambled text; empty: OAuth2
std::string AccountAccessToken(int n);               // "factorial-api-access-token-" + n
std::string AccountRefreshToken(int n);              // "factorial-api-refresh-token-" + n
std::string AccountCreatedAt(int n);                 // "factorial-api-created-at-" + n
std::string AccountCustomFields(int n);              // "factorial-custom-fields-" + n
std::string FactorialIdToBiostar(int n);             // "factorial_id_to_biostar_" + n, missing reads as "id"
std::string FactorialFieldTitle(int n);              // "factorial_field_title_" + n
std::string FactorialCsnCard(int n);                 // "factorial_csn_card_" + n
std::string FactorialFieldDept(int n);               // "factorial_field_dept_" + n
std::string FactorialCustomFieldName(int k, int n);  // "factorial_field_" + k + "_" + n + "_qta_custom_field_name"
std::string FactorialCustomFieldId(int k, int n);    // "factorial_field_" + k + "_" + n + "_qta_custom_field_id"
std::string FactorialCustomField(int k, int n);      // "factorial_field_" + k + "_" + n
inline constexpr std::string_view OAuth2ClientId = "oauth2_client_id";  // scrambled text
// TCrypt::KeyCheckText scrambled with the deployment key of the first secret stored: a later key that does
// not give that text back cannot read the stored secrets either.
inline constexpr std::string_view CryptCheck = "crypt-check";                   // scrambled text
inline constexpr std::string_view OAuth2ClientSecret = "oauth2_client_secret";  // scrambled text
inline constexpr std::string_view OAuth2RedirectUri = "oauth2_redirect_uri";
inline constexpr std::string_view OAuth2GrantType = "oauth2_grant_type";
inline constexpr std::string_view EndpointEmployees = "endpoint_employees";
inline constexpr std::string_view EndpointClockIn = "endpoint_clock_in";
inline constexpr std::string_view EndpointClockOut = "endpoint_clock_out";
inline constexpr std::string_view EndpointBreakStart = "endpoint_break_start";
inline constexpr std::string_view EndpointBreakEnd = "endpoint_break_end";
inline constexpr std::string_view EndpointToggle = "endpoint_toggle";

// --- Periodic tasks ---
inline constexpr std::string_view TaskRefreshPunch = "refresh-punch";
inline constexpr std::string_view TaskRefreshUsers = "refresh-users";
std::string TaskStartTime(std::string_view T);    // T + "-timer-periodically-start-time", integer minute of day
std::string TaskRepetitions(std::string_view T);  // T + "-timer-periodically-repetitions", integer minutes
std::string TaskDescription(std::string_view T);  // T + "-timer-periodically-descripcio", text
std::string TaskNext(std::string_view T);         // T + "-timer-periodically-next", date-time
std::string TaskLast(std::string_view T);         // T + "-timer-periodically-last", date-time
// What the settings program stores for a task on its first start (the service waits until it is stored).
struct TaskSchedule {
  int startMinute;  // minute of the day
  int repetitions;  // minutes
};
TaskSchedule DefaultSchedule(std::string_view T);

// --- Settings program ---
inline constexpr std::string_view Left = "Left";
inline constexpr std::string_view Top = "Top";
inline constexpr std::string_view Width = "Width";
inline constexpr std::string_view Height = "Height";
inline constexpr std::string_view WindowState = "WindowState";
inline constexpr std::string_view Language = "language";
inline constexpr std::string_view Version = "version";
// The BioStar 2 connection of the settings program's BioStar mode (texts; the password scrambled).
inline constexpr std::string_view QtaApiProtocol = "qta-api-protocol";  // "http" or "https"
inline constexpr std::string_view QtaApiIp = "qta-api-ip";
inline constexpr std::string_view QtaApiPort = "qta-api-port";
inline constexpr std::string_view QtaApiUrl = "qta-api-url";
inline constexpr std::string_view QtaApiTaPort = "qta-api-ta-port";
inline constexpr std::string_view QtaApiTaUrl = "qta-api-ta-url";
inline constexpr std::string_view QtaUserId = "qta-userid";
inline constexpr std::string_view QtaPassword = "qta-password";

// --- Service key (folder App().AppServiceName) ---
inline constexpr std::string_view ServiceDescription = "Description";
inline constexpr std::string_view ServiceImagePath = "ImagePath";

// --- Client identifier (folder LicenseFolder) ---
inline constexpr std::string_view LicenseFolder = "QTA_LICENSE";
inline constexpr std::string_view LicenseClientId = "id_license";

// --- Older keys, read only to carry them over ---
inline constexpr std::string_view OldFactorialUrl = "factorial-api-url";
inline constexpr std::string_view OldFactorialAccessToken = "factorial-api-access-token";
inline constexpr std::string_view OldFactorialRefreshToken = "factorial-api-refresh-token";
inline constexpr std::string_view OldBiostarId = "biostar-id";
inline constexpr std::string_view OldCompanyIdentifierToBiostar = "CB_enable_factorial_company_identifier_to_biostar";
std::string OldTnaKeyText(int c);         // "e_tnakey_" + c
std::string OldTnaKeyObservation(int c);  // "l_tnakey_" + c

// Numbered lists: the count of n = 1, 2, ... before the first empty or missing marker, read in one batch.
int TerminalCount();
int AccountCount();  // at least 1: account 1 always exists

}  // namespace qta::keys

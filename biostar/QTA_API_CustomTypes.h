#pragma once
// BioStar 2 records of events (punches), event types, cards, users with their cards and custom fields, and
// devices with their time-and-attendance keys, each loaded from one JSON object of a server reply.
// Collections own their records; a record owns the sub-records it holds.

#include <string>
#include <vector>

#include "biostar/QTA_API2_CustomTypes.h"
#include "common/DateTime.h"

namespace qta {

class TEventType {
 public:
  // Walks the members in order: "code" (integer), "name", "description", "alterable", "enable_alert".
  void Load(const Json& JV);

  int32_t Code() const { return FCode; }
  const std::string& Name() const { return FName; }
  const std::string& Description() const { return FDescription; }
  bool Alterable() const { return FAlterable; }
  bool EnableAlert() const { return FEnableAlert; }
  const std::string& MessageKey() const { return FMessageKey; }
  void SetCode(int32_t value) { FCode = value; }
  void SetName(std::string value) { FName = std::move(value); }
  void SetDescription(std::string value) { FDescription = std::move(value); }
  void SetAlterable(bool value) { FAlterable = value; }
  void SetEnableAlert(bool value) { FEnableAlert = value; }
  void SetMessageKey(std::string value) { FMessageKey = std::move(value); }

 private:
  int32_t FCode = 0;
  std::string FName;
  std::string FDescription;
  bool FAlterable = false;
  bool FEnableAlert = false;
  std::string FMessageKey;
};

class TEventTypes {
 public:
  std::vector<TEventType> eventTypes;
  std::string message;
  std::string status_code;
};

// One event of the server, typically a punch.
class TMarcatge {
 public:
  TIdName Device;
  TIdName Door;          // not loaded
  TEventType EventType;  // not loaded
  TIdName User;
  TIdName UserGroup;

  // "id", "server_datetime", "datetime" and "hint" are required; "tna_key" is 0 when missing or not a number;
  // the user, user group and device each when present.
  void Load(const Json& JV);

  // The event's time in its device's time zone: "datetime" plus the device's offset and daylight-saving hour,
  // written with the letter Z although it is then the device's local time. Devices named "[OLD]" (whose
  // times the server has already shifted) and events without a usable time zone get the computer's local
  // time with its offset instead.
  static std::string GetDatetimeZone(const Json& JV);

  // Whether Hint is a greater decimal number than t_hint: the longer text is the greater, texts of equal
  // length compare digit by digit. Equal hints are not greater. Hints that are not decimal digits are an error.
  bool HintBigger(const std::string& t_hint) const;
  // The later of Datetime and t_datetime; Datetime when t_datetime is empty or either cannot be read;
  // t_datetime when they are equal.
  std::string DatetimeBigger(const std::string& t_datetime) const;
  // DatetimeZone formatted with a pattern such as "yyyy-mm-dd hh:nn:ss".
  std::string DatetimeZoneFormat(const std::string& _format) const;

  int32_t Id() const { return FId; }
  int32_t Index() const { return FIndex; }
  const std::string& Datetime() const { return FDatetime; }
  const std::string& DatetimeZone() const { return FDatetimeZone; }
  const std::string& ServerDatetime() const { return FServerDatetime; }
  const std::string& TType() const { return FType; }
  const std::string& Level() const { return FLevel; }
  int32_t TnaKey() const { return FTnaKey; }
  const std::string& Hint() const { return FHint; }
  void SetId(int32_t value) { FId = value; }
  void SetIndex(int32_t value) { FIndex = value; }
  void SetDatetime(std::string value) { FDatetime = std::move(value); }
  void SetDatetimeZone(std::string value) { FDatetimeZone = std::move(value); }
  void SetServerDatetime(std::string value) { FServerDatetime = std::move(value); }
  void SetTType(std::string value) { FType = std::move(value); }
  void SetLevel(std::string value) { FLevel = std::move(value); }
  void SetTnaKey(int32_t value) { FTnaKey = value; }
  void SetHint(std::string value) { FHint = std::move(value); }

 private:
  int32_t FId = 0;
  int32_t FIndex = 0;  // for the caller's use
  std::string FDatetime;
  std::string FDatetimeZone;
  std::string FServerDatetime;
  std::string FType;
  std::string FLevel;
  int32_t FTnaKey = 0;
  std::string FHint;
};

class TCard {
 public:
  const std::string& Id() const { return FId; }
  const std::string& CardId() const { return FCardId; }
  const std::string& DisplayCardId() const { return FDisplayCardId; }
  int32_t Status() const { return FStatus; }
  bool IsBlocked() const { return FIsBlocked; }
  bool IsAssigned() const { return FIsAssigned; }
  bool MobileCard() const { return FMobileCard; }
  const std::string& UserId() const { return FUserId; }
  const std::string& UserName() const { return FUserName; }
  void SetId(std::string value) { FId = std::move(value); }
  void SetCardId(std::string value) { FCardId = std::move(value); }
  void SetDisplayCardId(std::string value) { FDisplayCardId = std::move(value); }
  void SetStatus(int32_t value) { FStatus = value; }
  void SetIsBlocked(bool value) { FIsBlocked = value; }
  void SetIsAssigned(bool value) { FIsAssigned = value; }
  void SetMobileCard(bool value) { FMobileCard = value; }
  void SetUserId(std::string value) { FUserId = std::move(value); }
  void SetUserName(std::string value) { FUserName = std::move(value); }

 private:
  std::string FId;
  std::string FCardId;
  std::string FDisplayCardId;
  int32_t FStatus = 0;
  bool FIsBlocked = false;
  bool FIsAssigned = false;
  bool FMobileCard = false;
  std::string FUserId;
  std::string FUserName;
};

class TUser {
 public:
  static constexpr size_t MaxNameLength = 48;  // characters (code points)

  TIdName UserGroup;
  std::vector<TIdName> CampsAfegits;  // custom fields: IdId = field id, Id = field name, Name = the user's value
  std::vector<TCard> Cards;

  // Walks the members in order; "photo" only when load_photo.
  void Load(const Json& jv, bool load_photo);

  void AddCusomUserField(const std::string& name, const std::string& id, const std::string& item);
  // Whether the custom field with the IdId of ca_d holds the Name of ca_d.
  bool ExistsCusomUserField(const TIdName& ca_d) const;
  // The user's value of the custom field with that IdId; empty when none.
  std::string FindCustomUserFieldItem(const std::string& id) const;

  const std::string& UserId() const { return FUserId; }
  const std::string& Name() const { return FName; }
  const std::string& Disabled() const { return FDisabled; }
  int32_t CardCount() const { return FCardCount; }
  int32_t FaceCount() const { return FFaceCount; }
  int32_t VisualFaceCount() const { return FVisualFaceCount; }
  int32_t FingerprintTemplateCount() const { return FFingerprintTemplateCount; }
  int32_t LastModified() const { return FLastModified; }
  const std::string& Email() const { return FEmail; }
  const std::string& PhoneNumber() const { return FPhoneNumber; }
  const std::string& PasswordExist() const { return FPasswordExist; }
  const std::string& PhotoExist() const { return FPhotoExist; }
  const std::string& Photo() const { return FPhoto; }
  const std::string& PinExist() const { return FPinExist; }
  TDateTime StartDatetime() const { return FStartDatetime; }
  TDateTime ExpiryDatetime() const { return FExpiryDatetime; }
  bool Expired() const { return FExpired; }
  const std::string& UserTitle() const { return FUserTitle; }
  const std::string& Department() const { return FDepartment; }

  void SetUserId(std::string value) { FUserId = std::move(value); }
  // Keeps the first 48 characters.
  void SetName(const std::string& value);
  void SetDisabled(std::string value) { FDisabled = std::move(value); }
  void SetCardCount(int32_t value) { FCardCount = value; }
  void SetFaceCount(int32_t value) { FFaceCount = value; }
  void SetVisualFaceCount(int32_t value) { FVisualFaceCount = value; }
  void SetFingerprintTemplateCount(int32_t value) { FFingerprintTemplateCount = value; }
  void SetLastModified(int32_t value) { FLastModified = value; }
  void SetEmail(std::string value) { FEmail = std::move(value); }
  void SetPhoneNumber(std::string value) { FPhoneNumber = std::move(value); }
  void SetPasswordExist(std::string value) { FPasswordExist = std::move(value); }
  void SetPhotoExist(std::string value) { FPhotoExist = std::move(value); }
  void SetPhoto(std::string value) { FPhoto = std::move(value); }
  void SetPinExist(std::string value) { FPinExist = std::move(value); }
  void SetStartDatetime(TDateTime value) { FStartDatetime = value; }
  void SetExpiryDatetime(TDateTime value) { FExpiryDatetime = value; }
  void SetExpired(bool value) { FExpired = value; }
  void SetUserTitle(std::string value) { FUserTitle = std::move(value); }
  void SetDepartment(std::string value) { FDepartment = std::move(value); }

 private:
  std::string FUserId;
  std::string FName;
  std::string FDisabled = "false";
  int32_t FCardCount = 0;
  int32_t FFaceCount = 0;
  int32_t FVisualFaceCount = 0;
  int32_t FFingerprintTemplateCount = 0;
  int32_t FLastModified = 0;
  std::string FEmail;
  std::string FPhoneNumber;
  std::string FPasswordExist;
  std::string FPhotoExist;
  std::string FPhoto;  // Base64 as sent
  std::string FPinExist;
  TDateTime FStartDatetime = 0;
  TDateTime FExpiryDatetime = 0;
  bool FExpired = false;
  std::string FUserTitle;
  std::string FDepartment;
};

class TUsers {
 public:
  std::vector<TUser> user;
  std::string message;
  std::string status_code;
  int32_t total = 0;

  // Position (from 0) of the first user with exactly that UserId; -1 when none.
  int Find(const std::string& UserId) const;
};

class TTnaKey {
 public:
  // "enabled" (boolean) and "label" are required; Key is the key's position given by the caller.
  void Load(const Json& jv, int32_t _key);

  bool Enabled() const { return FEnabled; }
  int32_t Key() const { return FKey; }
  const std::string& Name() const { return FName; }
  void SetEnabled(bool value) { FEnabled = value; }
  void SetKey(int32_t value) { FKey = value; }
  void SetName(std::string value) { FName = std::move(value); }

 private:
  bool FEnabled = false;
  int32_t FKey = 0;
  std::string FName;
};

class TDevice {
 public:
  TIdName DeviceGroup;
  TIdName DeviceType;
  std::vector<TTnaKey> tnaKeys;

  void Load(const Json& jv);

  const std::string& Id() const { return FId; }
  const std::string& Name() const { return FName; }
  int32_t Status() const { return FStatus; }
  const std::string& Version() const { return FVersion; }
  const std::string& Lan() const { return FLan; }
  const std::string& TnaMode() const { return FTnaMode; }
  int32_t TnaFixedCode() const { return FTnaFixedCode; }
  bool TnaRequired() const { return FTnaRequired; }
  void SetId(std::string value) { FId = std::move(value); }
  void SetName(std::string value) { FName = std::move(value); }
  void SetStatus(int32_t value) { FStatus = value; }
  void SetVersion(std::string value) { FVersion = std::move(value); }
  void SetLan(std::string value) { FLan = std::move(value); }
  void SetTnaMode(std::string value) { FTnaMode = std::move(value); }
  void SetTnaFixedCode(int32_t value) { FTnaFixedCode = value; }
  void SetTnaRequired(bool value) { FTnaRequired = value; }

 private:
  std::string FId;
  std::string FName;
  int32_t FStatus = 0;
  std::string FVersion;  // "version" as JSON text
  std::string FLan;      // "lan" as JSON text
  std::string FTnaMode;
  int32_t FTnaFixedCode = 0;
  bool FTnaRequired = false;
};

class TDevices {
 public:
  std::vector<TDevice> device;
  std::string message;
  std::string status_code;
  int32_t total = 0;
};

}  // namespace qta

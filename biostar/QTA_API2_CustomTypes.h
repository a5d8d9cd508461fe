#pragma once
// BioStar 2 records of identifiers and names, user groups (flat and as a tree) and Wiegand formats, each
// loaded from one JSON object of a server reply. Collections own their records.

#include <string>
#include <vector>

#include "biostar/JsonValues.h"

namespace qta {

class TIdName {
 public:
  TIdName() = default;
  TIdName(std::string id, std::string name) : FId(std::move(id)), FName(std::move(name)) {}

  // "id" and "name" as texts, each only when present.
  void Load(const Json& JV);

  const std::string& IdId() const { return FIdId; }
  const std::string& Id() const { return FId; }
  const std::string& Name() const { return FName; }
  void SetIdId(std::string value) { FIdId = std::move(value); }
  void SetId(std::string value) { FId = std::move(value); }
  void SetName(std::string value) { FName = std::move(value); }

 private:
  std::string FIdId;  // a second identifier: the field identifier of a user's custom field
  std::string FId;
  std::string FName;
};

// The Id of the first entry whose Name equals t_name exactly; empty when none.
template <typename Entries>
std::string FindIdByName(const Entries& entries, const std::string& t_name) {
  for (const auto& entry : entries)
    if (entry.Name() == t_name) return entry.Id();
  return {};
}

class TUserGroups {
 public:
  std::vector<TIdName> userGroup;
  std::string message;
  std::string status_code;

  std::string FindId(const std::string& t_name) const { return FindIdByName(userGroup, t_name); }
};

class T2UserGroup {
 public:
  // "id" and "name" when present; "depth" and the parent only when "depth" is present (a top group, without
  // "parent_id", is its own parent).
  void Load(const Json& JV);

  const std::string& Id() const { return FId; }
  const std::string& Name() const { return FName; }
  const std::string& ParentId() const { return FParentId; }
  const std::string& ParentName() const { return FParentName; }
  int32_t Depth() const { return FDepth; }
  void SetId(std::string value) { FId = std::move(value); }
  void SetName(std::string value) { FName = std::move(value); }
  void SetParentId(std::string value) { FParentId = std::move(value); }
  void SetParentName(std::string value) { FParentName = std::move(value); }
  void SetDepth(int32_t value) { FDepth = value; }

 private:
  std::string FId;
  std::string FName;
  std::string FParentId;
  std::string FParentName;
  int32_t FDepth = 0;
};

class T2UserGroups {
 public:
  std::vector<T2UserGroup> userGroup;
  std::string message;
  std::string status_code;

  std::string FindId(const std::string& t_name) const { return FindIdByName(userGroup, t_name); }
};

class TWiegandFormat {
 public:
  // "id", "name", "description" as texts and "length" as integer, each only when present.
  void Load(const Json& JV);

  const std::string& Id() const { return FId; }
  const std::string& Name() const { return FName; }
  const std::string& Description() const { return FDescription; }
  int32_t Length() const { return FLength; }
  void SetId(std::string value) { FId = std::move(value); }
  void SetName(std::string value) { FName = std::move(value); }
  void SetDescription(std::string value) { FDescription = std::move(value); }
  void SetLength(int32_t value) { FLength = value; }

 private:
  std::string FId;
  std::string FName;
  std::string FDescription;
  int32_t FLength = 0;
};

class TWiegandFormats {
 public:
  std::vector<TWiegandFormat> wiegandFormat;
  std::string message;
  std::string status_code;
};

}  // namespace qta

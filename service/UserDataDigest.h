#pragma once
// The digest of a cached user's data: SHA-256 over the company identifier, name, check type, card, password and
// face data run, each short field after its length so that no two different users' data hash the same input.
// The face data run comes last and may be given in pieces, so that a run still inside a terminal's reply is
// hashed without being built.

#include <array>
#include <string_view>

struct evp_md_ctx_st;

namespace qta {

using UserDigest = std::array<unsigned char, 32>;

class UserDataDigest {
 public:
  // Starts with the short fields; the face data run follows through AddFaceData.
  UserDataDigest(std::string_view companyIdentifier, std::string_view fullName, std::string_view checkType,
                 std::string_view cardNum, std::string_view password);
  ~UserDataDigest();
  UserDataDigest(const UserDataDigest&) = delete;
  UserDataDigest& operator=(const UserDataDigest&) = delete;

  void AddFaceData(std::string_view piece);
  UserDigest Finish();

  // The digest of data held whole.
  static UserDigest Of(std::string_view companyIdentifier, std::string_view fullName, std::string_view checkType,
                       std::string_view cardNum, std::string_view password, std::string_view faceData);

 private:
  void Add(std::string_view bytes);
  evp_md_ctx_st* context_;
};

}  // namespace qta

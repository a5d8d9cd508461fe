/*
 * Feeds a user's fields into one running OpenSSL SHA-256 context and returns the 32-byte result.
 * The constructor hashes the five short fields, face data pieces follow in order, and Finish
 * closes the calculation. Of chains these steps for data held whole, so both ways give the same
 * digest.
 */
#include "service/UserDataDigest.h"

#include <openssl/evp.h>

#include <cstdint>
#include <new>
#include <stdexcept>

namespace qta {

UserDataDigest::UserDataDigest(std::string_view companyIdentifier, std::string_view fullName,
                               std::string_view checkType, std::string_view cardNum, std::string_view password)
    : context_(EVP_MD_CTX_new()) {
  if (context_ == nullptr) throw std::bad_alloc();
  // Fetched once rather than looked up by name for every user.
  static EVP_MD* const sha256 = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  if (sha256 == nullptr || EVP_DigestInit_ex(context_, sha256, nullptr) != 1) {
    // The destructor does not run when a constructor throws, so the context is freed by hand.
    EVP_MD_CTX_free(context_);
    throw std::runtime_error("SHA-256 is not available");
  }
  // The order is part of the digest: swapping two fields changes the stored values.
  for (std::string_view field : {companyIdentifier, fullName, checkType, cardNum, password}) {
    // Little-endian, whatever the machine, so that a store moved to another one keeps its digests.
    std::array<char, 8> length{};
    // A length of 300 (0x012C) becomes the bytes 2C 01 followed by six zeros.
    for (size_t i = 0, n = field.size(); i < length.size(); ++i, n >>= 8) length[i] = static_cast<char>(n & 0xFF);
    Add({length.data(), length.size()});
    Add(field);
  }
}

UserDataDigest::~UserDataDigest() { EVP_MD_CTX_free(context_); }

void UserDataDigest::Add(std::string_view bytes) {
  if (EVP_DigestUpdate(context_, bytes.data(), bytes.size()) != 1) throw std::runtime_error("SHA-256 failed");
}

void UserDataDigest::AddFaceData(std::string_view piece) { Add(piece); }

// Call it once, after the last piece; the finalised context takes no more data.
UserDigest UserDataDigest::Finish() {
  UserDigest digest{};
  unsigned int size = 0;
  if (EVP_DigestFinal_ex(context_, digest.data(), &size) != 1 || size != digest.size())
    throw std::runtime_error("SHA-256 failed");
  return digest;
}

UserDigest UserDataDigest::Of(std::string_view companyIdentifier, std::string_view fullName, std::string_view checkType,
                              std::string_view cardNum, std::string_view password, std::string_view faceData) {
  UserDataDigest digest(companyIdentifier, fullName, checkType, cardNum, password);
  digest.AddFaceData(faceData);
  return digest.Finish();
}

}  // namespace qta

#pragma once
// TCrypt: the reversible scrambling of stored passwords, API keys and OAuth2 client credentials. Not
// encryption: it keeps secrets from standing in the settings store in clear.

#include <stdexcept>
#include <string>
#include <string_view>

namespace qta {

// A clear value that the scheme cannot carry (a character above U+00FF, or text that is not UTF-8).
class CryptError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TCrypt {
 public:
  // The 64 printable characters keys are made of and fillers are drawn from.
  static const std::string& Pool();
  // The clear text of the settings' key check value: the only way to tell a wrong key, which may decode a
  // secret into other text without failing.
  static constexpr std::string_view KeyCheckText = "QTA deployment key check";
  // The text DecodePWDEx returns when it cannot decode: the one character U+0001.
  static const std::string& FailureMarker();

  // Text is UTF-8; "characters" are code points.
  static std::string EncodePWDEx(std::string_view Data, std::string_view SecurityString, int MinV, int MaxV);
  static std::string DecodePWDEx(std::string_view Data, std::string_view SecurityString);
  static std::string MakeRNDString(std::string_view Chars, int Count);

  // The deployment's key ([crypt] key of qta-deployment.ini) with MinV 0 and MaxV 5, as every caller uses it.
  static std::string EncodeSecret(std::string_view clear);
  static std::string DecodeSecret(std::string_view stored);
};

}  // namespace qta

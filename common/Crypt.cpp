/*
 * Scrambles text so that the same key can restore it. EncodePWDEx writes each character as two key
 * characters, one per hex digit, turning the key by one place after each, and scatters fillers the
 * key does not contain between them. DecodePWDEx drops whatever is not in the key and replays the
 * same turns, so both must rotate in step. EncodeSecret and DecodeSecret run this with the
 * deployment file's key, which is kept per file path under a lock.
 */
#include "common/Crypt.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <mutex>
#include <random>

#include "common/Deployment.h"
#include "common/Encoding.h"

namespace qta {
namespace {

constexpr std::string_view kPool = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
constexpr size_t kMinKeyLength = 16;
// Code characters come from the first 16 positions of the working key: one hex digit each.
constexpr size_t kCodeBase = 16;

// One generator per thread, so drawing needs no lock.
std::mt19937& Generator() {
  thread_local std::mt19937 generator{std::random_device{}()};
  return generator;
}

// A random integer from 0 to upper (inclusive).
int Random(int upper) {
  if (upper <= 0) return 0;
  return std::uniform_int_distribution<int>(0, upper)(Generator());
}

// The characters must be distinct because decoding finds a digit by its position in the key, and a
// repeated one would have two. They must come from the pool because the fillers are the pool minus
// the key.
bool ValidKey(std::string_view key) {
  if (key.size() < kMinKeyLength) return false;
  for (size_t i = 0; i < key.size(); ++i) {
    if (key.find(key[i], i + 1) != std::string_view::npos || kPool.find(key[i]) == std::string_view::npos) {
      return false;
    }
  }
  return true;
}

// Moves the last character to the front: "ABCD" becomes "DABC".
void RotateRight(std::string& key) { std::rotate(key.rbegin(), key.rbegin() + 1, key.rend()); }

// A filler run of any length: draws of distinct characters, each at most the whole filler set, one after another.
std::string FillerRun(const std::string& fillers, int count) {
  std::string run;
  int size = static_cast<int>(fillers.size());
  // A key that uses the whole pool leaves no fillers; the size test then ends the loop with an
  // empty run.
  while (count > 0 && size > 0) {
    int take = std::min(count, size);
    run += TCrypt::MakeRNDString(fillers, take);
    count -= take;
  }
  return run;
}

std::string DeploymentKey() {
  static std::mutex mutex;
  static std::map<std::string, std::string> keys;  // per deployment file, read once
  std::string file = deployment::FilePath();
  std::lock_guard lock(mutex);
  auto found = keys.find(file);
  if (found != keys.end()) return found->second;
  std::string key = deployment::Get("crypt", "key");
  if (!ValidKey(key)) {
    throw DeploymentError(file + ": [crypt] key must be at least 16 distinct characters of the scrambler's pool");
  }
  // Stored only after the check, so a rejected key is read again at the next call.
  keys.emplace(file, key);
  return key;
}

}  // namespace

const std::string& TCrypt::Pool() {
  static const std::string pool(kPool);
  return pool;
}

const std::string& TCrypt::FailureMarker() {
  static const std::string marker(1, '\x01');
  return marker;
}

// Draws without replacement: a Count equal to the set's size gives a shuffle of the whole set, a
// Count of zero or less gives an empty text.
std::string TCrypt::MakeRNDString(std::string_view Chars, int Count) {
  std::optional<std::u32string> working = enc::Utf8ToCodePoints(Chars);
  if (!working) throw CryptError("MakeRNDString: the character set is not UTF-8 text");
  if (Count > static_cast<int>(working->size())) {
    throw CryptError("MakeRNDString: " + std::to_string(Count) + " distinct characters asked of a set of " +
                     std::to_string(working->size()));
  }
  std::u32string result;
  for (int i = 0; i < Count; ++i) {
    int length = static_cast<int>(working->size());
    size_t position = static_cast<size_t>(length - 1 - Random(length - 1));
    result += (*working)[position];
    working->erase(position, 1);
  }
  return enc::CodePointsToUtf8(result);
}

std::string TCrypt::EncodePWDEx(std::string_view Data, std::string_view SecurityString, int MinV, int MaxV) {
  if (MinV > MaxV) std::swap(MinV, MaxV);
  MinV = std::max(MinV, 0);
  MaxV = std::min(MaxV, 100);
  if (!ValidKey(SecurityString)) return {};

  std::optional<std::u32string> clear = enc::Utf8ToCodePoints(Data);
  if (!clear) throw CryptError("The value to store is not UTF-8 text");
  std::string fillers;
  for (char c : kPool) {
    if (SecurityString.find(c) == std::string_view::npos) fillers += c;
  }

  std::string working(SecurityString);
  std::string code;
  for (size_t i = 0; i < clear->size(); ++i) {
    char32_t n = (*clear)[i];
    // Two hex digits reach 0xFF at most; a larger n would make n / kCodeBase index past the 16
    // code positions.
    if (n > 0xFF) {
      char hex[16];
      std::snprintf(hex, sizeof hex, "U+%04X", static_cast<unsigned>(n));
      throw CryptError("Character " + std::to_string(i + 1) + " of the value (" + hex +
                       ") cannot be stored scrambled: only characters up to U+00FF can");
    }
    // Low digit first. With the key "ABCDEFGHIJKLMNOP", "A" is 65 = 4 * 16 + 1: position 1 gives
    // "B", the key turns to "PABCDEFGHIJKLMNO", and position 4 gives "D".
    code += working[n % kCodeBase];
    RotateRight(working);
    code += working[n / kCodeBase];
    RotateRight(working);
  }

  // With MinV 0 and MaxV 5 this yields 0 to 4, so the leading run has 1 to 5 fillers and each
  // later one 0 to 4.
  auto runLength = [&] { return MaxV > MinV ? Random(MaxV - MinV - 1) : 0; };
  std::string result = FillerRun(fillers, runLength() + MinV + 1);
  for (char k : code) {
    result += k;
    result += FillerRun(fillers, runLength() + MinV);
  }
  return result;
}

std::string TCrypt::DecodePWDEx(std::string_view Data, std::string_view SecurityString) {
  if (!ValidKey(SecurityString)) return FailureMarker();
  std::string kept;
  for (char c : Data) {
    if (SecurityString.find(c) != std::string_view::npos) kept += c;
  }
  // Each character was written as two key characters, so an odd count means damaged text or
  // another key.
  if (kept.size() % 2 != 0) return FailureMarker();

  std::string working(SecurityString);
  std::u32string clear;
  for (size_t i = 0; i < kept.size(); i += 2) {
    size_t low = working.find(kept[i]);
    RotateRight(working);
    size_t high = working.find(kept[i + 1]);
    RotateRight(working);
    // With a key longer than 16 a position past 15 was never written by EncodePWDEx.
    if (low >= kCodeBase || high >= kCodeBase) return FailureMarker();
    clear += static_cast<char32_t>(low + kCodeBase * high);
  }
  return enc::CodePointsToUtf8(clear);
}

std::string TCrypt::EncodeSecret(std::string_view clear) { return EncodePWDEx(clear, DeploymentKey(), 0, 5); }

std::string TCrypt::DecodeSecret(std::string_view stored) { return DecodePWDEx(stored, DeploymentKey()); }

}  // namespace qta

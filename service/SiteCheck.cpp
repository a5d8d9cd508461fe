/*
 * Looks for site-wide configuration trouble and returns it as a list of findings, each naming what
 * is affected, what is wrong with it and what to do about it. CheckSite runs the checks in turn on
 * one shared list: the settings in the given folder first, then the deployment file's owner and
 * mode, then the key inside that file. The helpers only append to the list, and nothing on the
 * machine is changed.
 */
#include "service/SiteCheck.h"

#include <openssl/evp.h>
#include <sys/stat.h>

#include <array>
#include <exception>
#include <string_view>

#include "common/APIRegistry.h"
#include "common/Deployment.h"
#include "common/SettingsKeys.h"
#include "common/WorkCodeKeys.h"

namespace qta::check {
namespace {

// Asks only whether the value can be read as an integer; which number it holds is not judged.
void CheckIdentityType(const std::string& folder, std::vector<Finding>& findings) {
  try {
    static_cast<void>(TAPIRegistry::GetInteger(folder, keys::IdentityTypeForNewUser));
  } catch (const std::exception&) {
    findings.push_back({std::string(keys::IdentityTypeForNewUser),
                        "is not set: no new employee can be put on the terminals",
                        "qta-reg set " + folder + " " + std::string(keys::IdentityTypeForNewUser) +
                            " dword 1 (the identity type of a new user; qta-reg keys)"});
  }
}

void CheckEndpoints(const std::string& folder, std::vector<Finding>& findings) {
  // Adds one finding per empty endpoint, so a folder where none is set gets six entries with the
  // same remedy.
  for (std::string_view name : {keys::EndpointEmployees, keys::EndpointClockIn, keys::EndpointClockOut,
                                keys::EndpointBreakStart, keys::EndpointBreakEnd, keys::EndpointToggle})
    if (TAPIRegistry::GetString(folder, name).empty())
      findings.push_back({std::string(name), "is not set: the calls that use it go nowhere",
                          "qta-reg import /usr/share/qta/factorial.tsv (packaging/factorial.tsv in a build)"});
}

// A punch without a work code arrives as code 0, so every terminal sends it.
void CheckWorkCodeZero(const std::string& folder, std::vector<Finding>& findings) {
  // Terminals are numbered from 1 without gaps: the first empty address ends the walk. With
  // addresses for 1, 2 and 4, terminal 4 is not looked at.
  for (int n = 1; !TAPIRegistry::GetString(folder, keys::TerminalIp(n)).empty(); ++n) {
    const std::string device = std::to_string(n);
    if (TDeviceBlock::GetTnaKey_URL(device, "0").empty())
      findings.push_back({device + "_tnakey_0_url",
                          "is not set: this terminal's punches without a work code (code 0) are not sent",
                          "qta-reg set " + folder + " " + device + "_tnakey_0_url sz io (or in, out, start, end)"});
  }
}

void CheckDeploymentFile(std::vector<Finding>& findings) {
  std::string path;
  try {
    path = deployment::FilePath();
  } catch (const std::exception&) {
    return;  // its absence is reported where it is needed
  }
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return;
  // The mask 077 covers the group and other bits: mode 0640 leaves 040 and is reported, 0600
  // leaves 0. The owner must be uid 0 as well, since an owner can change the mode back.
  if ((info.st_mode & 077) != 0 || info.st_uid != 0)
    findings.push_back({path, "holds secrets and may be read or changed by others than root",
                        "chown root:root " + path + " && chmod 0600 " + path});
}

// The SHA-256 of the [crypt] key the package's deployment template ships. Only its hash is kept here: the
// check must not itself spread a key that scrambles secrets.
constexpr std::string_view PublishedKeySha256 = "2dc2870ce099e70a8d55046cede037974b08dd9038d72916c405501a8af2a881";

// Gives lower-case hex, the form of the constant above. An empty result means the digest failed;
// it cannot equal that constant, so CheckScramblingKey then adds nothing.
std::string Sha256Hex(std::string_view text) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int size = 0;
  if (EVP_Digest(text.data(), text.size(), digest.data(), &size, EVP_sha256(), nullptr) != 1) return {};
  static constexpr char Hex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < size; ++i) {
    // High four bits first: the byte 0x2d becomes "2d".
    hex += Hex[digest[i] >> 4];
    hex += Hex[digest[i] & 0xf];
  }
  return hex;
}

void CheckScramblingKey(const std::string& folder, std::vector<Finding>& findings) {
  std::string path, key;
  try {
    path = deployment::FilePath();
    key = deployment::Get("crypt", "key");
  } catch (const std::exception&) {
    return;  // its absence is reported where it is needed
  }
  if (Sha256Hex(key) != PublishedKeySha256) return;
  findings.push_back(
      {path + " [crypt] key",
       "is the key the package's template ships: anyone who has the package can unscramble the stored secrets",
       "put a key of your own there (16 distinct characters of A-Z a-z 0-9 - _, e.g. python3 -c \"import random, "
       "string; print(''.join(random.SystemRandom().sample(string.ascii_letters + string.digits + '-_', 16)))\"), "
       "then qta-reg del " +
           folder + " " + std::string(keys::CryptCheck) + " and store every secret again (qta-reg set ... secret)"});
}

}  // namespace

std::vector<Finding> CheckSite(const std::string& folder) {
  std::vector<Finding> findings;
  // The settings checks share one try: an exception that leaves one of them skips the rest, but
  // findings already added stay and the deployment file is still checked below.
  try {
    CheckIdentityType(folder, findings);
    CheckEndpoints(folder, findings);
    CheckWorkCodeZero(folder, findings);
  } catch (const std::exception& e) {
    findings.push_back({folder, std::string("cannot be read: ") + e.what(), "run as root"});
  }
  CheckDeploymentFile(findings);
  CheckScramblingKey(folder, findings);
  return findings;
}

}  // namespace qta::check

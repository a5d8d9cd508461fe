/*
 * Scrambles each non-empty secret into the settings and then adds the check value only where the
 * folder has none, so a later key does not replace the first one's check.
 */
#include "common/StoredSecret.h"

#include "common/APIRegistry.h"
#include "common/Crypt.h"
#include "common/SettingsKeys.h"

namespace qta {

void RecordKeyCheck(TAPIRegistry& settings) {
  if (!settings.ValueExists(keys::CryptCheck))
    settings.WriteString(keys::CryptCheck, TCrypt::EncodeSecret(TCrypt::KeyCheckText));
}

void WriteSecret(TAPIRegistry& settings, std::string_view name, std::string_view clear) {
  settings.WriteString(name, clear.empty() ? std::string() : TCrypt::EncodeSecret(clear));
  if (!clear.empty()) RecordKeyCheck(settings);
}

}  // namespace qta

#pragma once
// Secrets as every writer of the settings stores them: scrambled with the deployment key, and, with the first
// secret a folder gets, the key check value that later tells a deployment key which cannot read them.

#include <string_view>

namespace qta {

class TAPIRegistry;

// Writes the key check value (keys::CryptCheck) when the folder has none yet.
void RecordKeyCheck(TAPIRegistry& settings);

// Stores clear scrambled under name (an empty text stays empty: no secret) and records the key check.
void WriteSecret(TAPIRegistry& settings, std::string_view name, std::string_view clear);

}  // namespace qta

/*
 * Copies members of a JSON object into records; a member that is absent leaves its field as it
 * was, except for a group's parent.
 */
#include "biostar/QTA_API2_CustomTypes.h"

namespace qta {

using namespace bsjson;

void TIdName::Load(const Json& JV) {
  if (auto id = OptText(JV, "id")) FId = *id;
  if (auto name = OptText(JV, "name")) FName = *name;
}

void T2UserGroup::Load(const Json& JV) {
  if (auto id = OptText(JV, "id")) FId = *id;
  if (auto name = OptText(JV, "name")) FName = *name;
  auto depth = OptInteger(JV, "depth");
  if (!depth) return;
  FDepth = *depth;
  if (auto parentId = OptText(JV, "parent_id.id")) {
    FParentId = *parentId;
    FParentName = Text(JV, "parent_id.name");
  } else {
    // FId must already be read. FParentName is not touched here, so a top group's stays empty
    // unless it was set before.
    FParentId = FId;
  }
}

void TWiegandFormat::Load(const Json& JV) {
  if (auto id = OptText(JV, "id")) FId = *id;
  if (auto name = OptText(JV, "name")) FName = *name;
  if (auto description = OptText(JV, "description")) FDescription = *description;
  if (auto length = OptInteger(JV, "length")) FLength = *length;
}

}  // namespace qta

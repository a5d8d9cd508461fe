// The health of the peers a punch run reaches, one row each, written with what the run writes anyway.

#include "service/DDBB.h"

namespace qta {

// The failures column counts failed tries in a row: fail, fail, success, fail leaves 1, 2, 0, 1.
// The alerted column is not touched here, so a success alone does not clear it.
void TdmDDBB::RecordPeerTry(const std::string& _peer, const std::string& _at, bool _ok, const std::string& _error) {
  ExecuteSQL(
      "insert into salut (peer,last_at,last_ok,last_error,failures) values (:peer,:at,:ok,:error,:failures) on "
      "conflict(peer) do update set last_at=:at,last_ok=:ok,last_error=:error,failures=case when :ok='1' then 0 "
      "else failures+1 end;",
      {{":peer", _peer}, {":at", _at}, {":ok", _ok ? "1" : "0"}, {":error", _error}, {":failures", _ok ? "0" : "1"}});
}

// This updates an existing row only; for a peer with no recorded try it changes nothing.
void TdmDDBB::SetPeerAlerted(const std::string& _peer, bool _alerted) {
  ExecuteSQL("update salut set alerted=:alerted where peer=:peer;",
             {{":peer", _peer}, {":alerted", _alerted ? "1" : "0"}});
}

// A store without the table gives an empty list, the same as one where no peer was tried.
std::vector<TdmDDBB::PeerHealth> TdmDDBB::PeerHealths() {
  std::vector<PeerHealth> peers;
  if (!HasTable("salut")) return peers;
  for (const auto& row :
       Select("select peer,last_at,last_ok,last_error,failures,alerted from salut order by peer;", {}))
    peers.push_back({row[0], row[1], row[2] == "1", row[3], std::stoi(row[4]), row[5] == "1"});
  return peers;
}

}  // namespace qta

#include "service/EmployeeSyncPass.h"

#include <optional>
#include <stdexcept>
#include <unordered_set>

#include "common/APIRegistry.h"
#include "common/DateTime.h"
#include "common/Encoding.h"
#include "common/FaceID.h"
#include "common/SettingsKeys.h"
#include "common/Text.h"
#include "service/AppServiceMin.h"
#include "service/DDBB.h"
#include "service/EmployeesPage.h"
#include "service/UserDataDigest.h"

namespace qta::users {

namespace {

// Far beyond any real company (a million employees): a peer that keeps announcing pages past it is not
// paging, and the run ends instead of walking for ever.
constexpr int kMaxPages = 10000;
// The name length the terminal client keeps.
constexpr size_t kNameLength = 18;

// A user as a terminal holds it.
struct UserData {
  std::string card_num, password, check_type, face_data;
  std::string name;  // as the terminal shows it (read back only)
};

// A user read back from a terminal, its face data still in the reply: a user in step with the cache is compared
// by digest, and its face data run is built only for one that must be written. The digest takes the templates as
// received: their bytes are the cached run's exactly when the user is in step, and a template the client would
// re-quote never matches, so such a user takes the full comparison with the cached row.
struct TerminalUser {
  std::string reply;
  std::string type;
  UserData data;  // face_data empty until Faces

  UserDigest Digest(const EmployeeView& employee) const {
    UserDataDigest digest(employee.companyIdentifier, employee.name, data.check_type, data.card_num, data.password);
    TFaceID::EachFaceDataPiece(type, reply, TFaceID::FaceForm::AsReceived,
                               [&](std::string_view piece) { digest.AddFaceData(piece); });
    return digest.Finish();
  }

  UserData& Faces() {
    data.face_data.reserve(reply.size());
    TFaceID::EachFaceDataPiece(type, reply, TFaceID::FaceForm::Quoted,
                               [&](std::string_view piece) { data.face_data += piece; });
    return data;
  }
};

std::string Setting(std::string_view name) { return TAPIRegistry::GetString(App().AppSettingsFolder, name); }

class Pass {
 public:
  Pass(RunContext& run, int n)
      : run_(run),
        master_(n == 1),
        ip_(Setting(keys::TerminalIp(n))),
        port_(Setting(keys::TerminalPort(n))),
        type_(Setting(keys::TerminalType(n))) {}

  void Run() {
    run_.terminal.Start(ip_, port_);
    const std::string now = FormatDateTime("yyyy-mm-dd hh:nn:ss", run_.host.now());
    const std::string clock = run_.terminal.Execute(TFaceID::CommandText("SetDeviceInfo", {{"time", now}}));
    run_.host.GuardarLog("SetDeviceInfo()-> DateTime -> " + ip_ + ":" + port_ + " -> " + enc::Bounded(clock));
    // A refused list would make every user look new and be created again over its enrolment.
    users_ = TerminalUserIds(Succeeded(run_.terminal.Execute("GetEmployeeID()"), [] { return "GetEmployeeID()"; }));
    // Read once a pass, not once an employee; without it every active employee fails with its message.
    try {
      identityType_ = TAPIRegistry::GetInteger(App().AppSettingsFolder, keys::IdentityTypeForNewUser);
    } catch (const std::exception& e) {
      identityTypeError_ = e.what();
    }

    for (int page = 1;; ++page) {
      if (page > kMaxPages)
        throw std::runtime_error("Factorial employee list still goes on after page " + std::to_string(kMaxPages));
      EmployeesPageReply reply = GetEmployeesPage(run_.host, run_.factorial, 1, page);
      const json::Json employees = EmployeesOfPage(reply.reply, page);
      // One commit per page rather than per cache write: a first run over a large company would otherwise wait
      // on the disk once per employee. What a page did not commit is read from the master again next run.
      run_.store.BeginBatch();
      for (const json::Json& element : employees) EmployeeStep(element);
      run_.store.CommitBatch();
      // An empty page ends the walk even when Factorial announces more.
      if (!reply.more || employees.empty()) break;
    }
    run_.terminal.Stop();
  }

 private:
  void EmployeeStep(const json::Json& element) {
    try {
      const EmployeeView employee = ReadEmployee(element, run_.rules, run_.today);
      if (employee.excluded) return;
      const bool onTerminal = users_.count(employee.terminalId) > 0;
      if (employee.terminated) {
        if (onTerminal) DeleteTerminated(employee);
        return;
      }
      if (master_) ++run_.activeCount;
      // Ids go between the double quotes of our own commands: refuse one that could close them.
      if (!text::IsPlainDecimal(employee.terminalId))
        throw std::runtime_error(TFaceID::InvalidUserIdMessage(employee.terminalId));
      if (!identityType_) throw std::runtime_error(identityTypeError_);
      if (onTerminal) Update(employee, *identityType_);
      else Create(employee, *identityType_);
    } catch (const EmployeeOfExcludedLocation& e) {
      run_.host.GuardarLog(std::string("ERR: ") + e.what());
    } catch (const std::exception& e) {
      run_.host.GuardarLog(std::string("ERR: ") + e.what(), JournalPriority::Error);
      run_.host.NoteTaskError(std::string("an employee failed: ") + e.what());
    }
  }

  // The reply, unless the terminal answered result="failed"; command() names what was refused.
  template <typename Command>
  std::string Succeeded(std::string reply, Command command) const {
    if (TFaceID::ReplyAttribute(reply, "result") == "failed")
      throw std::runtime_error(std::string(command()) + " refused by " + ip_ + ":" + port_ + " -> " +
                               enc::Bounded(reply));
    return reply;
  }

  void DeleteTerminated(const EmployeeView& employee) {
    const std::string reply = run_.terminal.ComandaDelEmployee(employee.terminalId);
    run_.host.GuardarLog("Delete Employee -> " + enc::Utf8Left(reply, 115));
    run_.store.Delete_Hanvon_User(employee.id);
    users_.erase(employee.terminalId);
  }

  TerminalUser ReadBack(const EmployeeView& employee, int identityType) {
    // A refused read would hand back placeholders, which the master would store over the cached enrolment.
    TerminalUser user{Succeeded(run_.terminal.ComandaGetEmployee(employee.terminalId),
                                [&] {
                                  return TFaceID::CommandText("GetEmployee", {{"id", employee.terminalId}});
                                }),
                      type_,
                      {}};
    user.data.name = TFaceID::ReplyAttribute(user.reply, "name").value_or("");
    TFaceID::EmployeeFields(user.reply, user.data.card_num, user.data.password, user.data.check_type, identityType,
                            employee.terminalId);
    return user;
  }

  void Write(const EmployeeView& employee, const UserData& data) {
    run_.terminal.ComandaSetEmployee(type_, employee.terminalId, employee.name, data.card_num, data.password,
                                     data.check_type, data.face_data);
  }

  std::string Fields(const EmployeeView& employee, const UserData& data) const {
    return FieldList(employee, data.check_type, data.card_num, data.face_data);
  }

  void Create(const EmployeeView& employee, int identityType) {
    run_.terminal.ComandaNewEmployee(type_, employee.terminalId, employee.name, identityType);
    // The user is on the terminal now: a second sight of it in this pass (pages shift) must not create it again.
    users_.insert(employee.terminalId);
    UserData cached;
    if (run_.store.Exist_Hanvon_User(employee.id, cached.check_type, cached.card_num, cached.password,
                                     cached.face_data)) {
      Write(employee, cached);
      run_.host.GuardarLog(ip_ + "--> Insert Employee (from ddbb) -> id_user=" + Fields(employee, cached));
      return;
    }
    TerminalUser user = ReadBack(employee, identityType);
    const UserData& data = user.Faces();
    if (master_) {
      // Not cached (looked up above), so the row is always new and written: neither answer is news here.
      bool update = false;
      static_cast<void>(run_.store.Insert_or_Update_Hanvon_User(employee.id, employee.companyIdentifier, employee.name,
                                                                data.check_type, data.card_num, data.password,
                                                                data.face_data, update));
      run_.host.GuardarLog("dd.bb.--> Insert Employee -> id_user=" + Fields(employee, data));
    }
    run_.host.GuardarLog(ip_ + "--> Insert Employee -> id_user=" + employee.id +
                         "  company_identifier=" + employee.companyIdentifier + "  name=" + employee.name);
  }

  void Update(const EmployeeView& employee, int identityType) {
    TerminalUser user = ReadBack(employee, identityType);
    // A user in step costs the look at its digest; only a change reads the cached row.
    const std::optional<UserDigest> cached = run_.store.CachedUserDigest(employee.id);
    const bool inStep = cached && *cached == user.Digest(employee);
    if (master_) {
      if (inStep) return;
      const UserData& data = user.Faces();
      bool update = false;
      const bool rewrite = run_.store.Insert_or_Update_Hanvon_User(employee.id, employee.companyIdentifier,
                                                                   employee.name, data.check_type, data.card_num,
                                                                   data.password, data.face_data, update);
      if (rewrite) {
        Write(employee, data);
        run_.host.GuardarLog(ip_ + "--> Update Employee (master) -> id_user=" + Fields(employee, data));
      } else if (update) {
        run_.host.GuardarLog("dd.bb.--> Update Employee -> id_user=" + Fields(employee, data));
      }
      return;
    }
    // Without a cached row there is no master data to copy: writing the empty texts would wipe the
    // enrolment the slave holds.
    if (!cached)
      throw std::runtime_error("employee " + employee.id + " has no data from the master terminal yet; " + ip_ +
                               " left as it is");
    // The cache compares enrolment data only; a slave must also follow a rename in Factorial.
    const bool renamed = user.data.name != TFaceID::CleanNickname(employee.name, kNameLength);
    if (inStep) {
      if (!renamed) return;
      const UserData& data = user.Faces();
      Write(employee, data);
      run_.host.GuardarLog(ip_ + "--> Update Employee (slave) -> id_user=" + Fields(employee, data));
      return;
    }
    UserData data = user.Faces();
    const UserData& own = user.data;
    const bool changed = run_.store.Changed_Hanvon_User(employee.id, employee.companyIdentifier, employee.name,
                                                        data.check_type, data.card_num, data.password, data.face_data);
    if (changed && !HoldsEnrolment(data, employee)) {
      // The master's placeholders would wipe a face enrolled here: only a rename goes to this terminal.
      if (renamed) Write(employee, own);
      run_.host.GuardarLog(ip_ + "--> Update Employee (slave) -> id_user=" + employee.id +
                           ": the master terminal holds no enrolment (no face, card or PIN of its own); this "
                           "terminal's is kept");
      return;
    }
    if (changed || renamed) {
      Write(employee, data);
      run_.host.GuardarLog(ip_ + "--> Update Employee (slave) -> id_user=" + Fields(employee, data));
    }
  }

  // Whether the data holds anything enrolled: a face that is no placeholder, a card, or a PIN other than the id
  // that a new user is given.
  static bool HoldsEnrolment(const UserData& data, const EmployeeView& employee) {
    const bool card = !data.card_num.empty() && text::Lower(data.card_num) != "0xffffffff";
    const bool pin = !data.password.empty() && data.password != employee.terminalId;
    return card || pin || TFaceID::HoldsRealFace(data.face_data);
  }

  RunContext& run_;
  bool master_;
  std::string ip_, port_, type_;
  std::unordered_set<std::string> users_;
  std::optional<int> identityType_;
  std::string identityTypeError_;
};

}  // namespace

void TerminalPass(RunContext& run, int n) { Pass(run, n).Run(); }

}  // namespace qta::users

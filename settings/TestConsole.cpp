/*
 * Sends test requests to Factorial and to the terminals and prints the replies in one read-only
 * memo. A click handler collects its input from the widgets and passes RunSteps a work function
 * and an error handler. RunStep hands the work to the peer worker, prints the step's output when
 * it is over and starts the next step while the work asks for more; this one loop walks both the
 * pages of employees and the numbered terminals. Finish ends the chain. busy_ keeps a second chain
 * from starting, and the work gets its input as captured copies, not from the widgets.
 */
#include "settings/TestConsole.h"

#include <charconv>
#include <stdexcept>
#include <utility>

#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include "cloud/CloudDateTime.h"
#include "common/APIRegistry.h"
#include "common/DateTime.h"
#include "common/FaceID.h"
#include "common/Json.h"
#include "common/SettingsKeys.h"
#include "settings/PageHeader.h"
#include "settings/QtText.h"
#include "settings/SettingsContext.h"
#include "settings/WheelGuard.h"

namespace qta {

namespace {

constexpr int RowHeight = 32;
constexpr int CommandTextHeight = 152;
constexpr int Margin = 5;
// Room for a button's or an edit's frame around its text.
constexpr int TextPadding = 8;
// The narrowest an edit of the Factorial row gets: a few digits.
constexpr int MinimumEditWidth = 40;
constexpr int AccountListWidth = 73;
constexpr int FaceDataLines = 18;
// A command from the memo can run over many lines; this much of it heads each reply.
constexpr size_t TitleLength = 100;

// Can throw when the settings cannot be read; the click handlers that call it directly turn that
// into a message.
std::string Setting(std::string_view key) { return TAPIRegistry::GetString(App().AppSettingsFolder, key); }

// A row of the page: its controls left-aligned with margins around them.
QHBoxLayout* Row(QVBoxLayout* page, int height) {
  // Made without a parent: addWidget gives it to the page's widget, so the page's layout must
  // already be installed. The returned layout belongs to the row.
  auto* row = new QWidget;
  row->setFixedHeight(height);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(Margin, Margin, Margin, Margin);
  layout->setSpacing(Margin);
  page->addWidget(row);
  return layout;
}

// The search goes on behind the inserted text. The replacements used here contain the very text
// they replace, so searching from the same place again would not end. what must not be empty,
// since an empty text is found everywhere.
void ReplaceAll(std::string& text, std::string_view what, std::string_view with) {
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
    text.replace(at, what.size(), with);
}

// Each employee starts a line and its name a second one.
std::string EmployeesPageText(std::string reply) {
  // Works on the text, not on parsed JSON: {"id":7,"full_name":"A"} becomes one line with {"id":7,
  // and an indented second one with "full_name":"A"}. An object that begins with another key gets
  // no line of its own.
  ReplaceAll(reply, "\"full_name\"", "\r\n  \"full_name\"");
  ReplaceAll(reply, "{\"id\"", "\r\n{\"id\"");
  return reply;
}

// Whether Factorial has a page after this one. A page without employees ends the list whatever it says, so
// that a peer always answering "more" cannot keep the console walking for ever.
bool HasNextPage(const std::string& reply) {
  const json::Json parsed = json::ParseOrEmptyObject(reply);
  const json::Json* data = json::FindPath(parsed, "data");
  // Ends the list just when data is there and is an empty array; when it is missing or of another
  // kind, the flag below decides.
  if (data != nullptr && data->is_array() && data->empty()) return false;
  const json::Json* next = json::FindPath(parsed, "meta.has_next_page");
  // A flag that is missing or is not a boolean counts as no further page.
  return next != nullptr && next->is_boolean() && next->get<bool>();
}

// The endpoint key of a punch button's tag; empty for a tag that is no punch.
std::string_view PunchEndpointKey(int tag) {
  // The tags are the ones BuildFactorialRow gives its punch buttons, and PunchBody goes by the
  // same numbers; a new punch needs all three places.
  switch (tag) {
    case 0: return keys::EndpointToggle;
    case 1: return keys::EndpointClockIn;
    case 2: return keys::EndpointClockOut;
    case 3: return keys::EndpointBreakStart;
    case 4: return keys::EndpointBreakEnd;
    default: return {};
  }
}

// The attendance body of a test punch. The employee id goes out as a JSON number and the observations as a JSON
// string, so that nothing typed can change the body's shape. Clock-in and break-start always carry
// observations; the others only when some were typed.
std::string PunchBody(int tag, const std::string& employeeId, const QString& observations) {
  // Unsigned, so that a minus sign is refused too.
  uint64_t id = 0;
  const char* end = employeeId.data() + employeeId.size();
  const auto [stop, failure] = std::from_chars(employeeId.data(), end, id);
  // The whole text must be used up: "12a" stops at the "a" and is refused, while "007" goes out as
  // 7. The edit's validator lets just digits through, so what is mostly caught here is an empty
  // field or a number beyond 64 bits.
  if (employeeId.empty() || failure != std::errc() || stop != end)
    throw std::invalid_argument("employee_id \"" + employeeId + "\" is not a whole number");
  json::Json body;
  body["now"] = cloud::CloudNowText();
  body["clock_time"] = cloud::CloudNowText();
  body["employee_id"] = id;
  // Emptiness is tested before trimming, so blanks alone go out as an empty string with each of
  // the tags.
  if (!observations.isEmpty()) body["observations"] = observations.trimmed().toStdString();
  else if (tag == 1 || tag == 3) body["observations"] = "";
  return json::Compact(body);
}

// Terminal output as shown: the values of password attributes (a user's PIN) never appear on the screen.
std::string WithoutPasswords(const std::string& text) {
  std::string shown;
  size_t from = 0;
  for (const TFaceID::ReplyItem& item : TFaceID::ReplyAttributes(text)) {
    // An empty value is left as it is, so the output still shows that no password is there.
    if (item.key != "password" || item.value.empty()) continue;
    // Relies on ReplyAttributes giving views into text and not copies, and giving them in the
    // order of the text: the distance between the pointers is the value's position.
    const auto at = static_cast<size_t>(item.value.data() - text.data());
    // In password="1234" the text up to the opening quote is copied, then eight asterisks whatever
    // the length, so that the length is not shown either; from then stands on the closing quote.
    shown.append(text, from, at - from).append("********");
    from = at + item.value.size();
  }
  // What follows the last masked value; without a password this is the whole text.
  return shown.append(text, from);
}

// One terminal visit: connected on creation, closed on every path out.
class TerminalVisit {
 public:
  TerminalVisit(TFaceID& faceId, const std::string& ip, const std::string& port) : faceId_(faceId) {
    // If Start throws, the object was not completed and its destructor does not run, so Stop
    // belongs to a successful Start.
    faceId_.Start(ip, port);
  }
  ~TerminalVisit() { faceId_.Stop(); }
  TerminalVisit(const TerminalVisit&) = delete;
  TerminalVisit& operator=(const TerminalVisit&) = delete;

 private:
  TFaceID& faceId_;
};

struct TerminalAddress {
  std::string ip, port;
  std::string Text() const { return ip + ":" + port; }
};

// Terminal n's address; an empty ip ends the terminal list.
TerminalAddress Terminal(int n) {
  // n counts from 1, as the steps of RunSteps do.
  TerminalAddress address{Setting(keys::TerminalIp(n)), {}};
  if (!address.ip.empty()) address.port = Setting(keys::TerminalPort(n));
  return address;
}

}  // namespace

// Rows appear in the order they are added. Both Build methods get the page back by casting
// layout(), so the QVBoxLayout must be installed before they are called and must stay of that
// type.
TTestConsole::TTestConsole(TSettingsContext& context, QWidget* parent) : QWidget(parent), context_(context) {
  setObjectName("TI_test");
  // The Factorial row needs more than the window's default width: the page does not hold the window to its
  // width on every page, it widens the window when it is shown (showEvent).
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  auto* page = new QVBoxLayout(this);
  page->setContentsMargins(0, 0, 0, 0);
  page->setSpacing(0);

  QHBoxLayout* header = Row(page, RowHeight);
  L_test_header = PageTitle(this, "L_test_header", "Test API");
  header->addWidget(L_test_header, 1);
  imgAplicacio = PageButton(this, "imgAplicacio", QStyle::SP_ArrowBack, "Application page");
  header->addWidget(imgAplicacio);

  BuildFactorialRow();
  BuildTerminalRows();

  M_test = new QPlainTextEdit(this);
  M_test->setObjectName("M_test");
  M_test->setReadOnly(true);
  auto* output = new QVBoxLayout;
  output->setContentsMargins(Margin, Margin, Margin, Margin);
  output->addWidget(M_test);
  // The memo takes the height that the fixed rows leave.
  page->addLayout(output, 1);
}

void TTestConsole::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  QWidget* form = window();
  // When the page is itself the window, or has no parent, there is no form around it to widen.
  if (form == this || parentWidget() == nullptr) return;
  // Measured on the parent, which holds the width really available. If the row needs 700 and the
  // parent has 620, the window grows by 80; a window already wide enough is left alone, and it is
  // not narrowed again when the page is left.
  const int missing = layout()->minimumSize().width() - parentWidget()->width();
  if (missing > 0) form->resize(form->width() + missing, form->height());
}

QPushButton* TTestConsole::Button(const QString& name, const QString& text) {
  auto* button = new QPushButton(text, this);
  button->setObjectName(name);
  // As wide as its text: a style's minimum width would push the Factorial row past the window.
  button->setFixedWidth(button->fontMetrics().horizontalAdvance(text) + TextPadding);
  button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
  return button;
}

// The punch buttons share one handler, which tells them apart by the tag. The tag must be set: a
// missing property reads as 0, which is the toggle.
QPushButton* TTestConsole::PunchButton(const QString& name, const QString& text, int tag) {
  QPushButton* button = Button(name, text);
  button->setProperty("tag", tag);
  connect(button, &QPushButton::clicked, this, [this, button] { Btn_test_post_clock_inoutClick(button); });
  return button;
}

void TTestConsole::BuildFactorialRow() {
  QHBoxLayout* row = Row(static_cast<QVBoxLayout*>(layout()), RowHeight);
  L_test_factorial = new QLabel("FAC.", this);
  L_test_factorial->setObjectName("L_test_factorial");
  row->addWidget(L_test_factorial);
  Btn_test_get_employees = Button("Btn_test_get_employees", "Emp.");
  connect(Btn_test_get_employees, &QPushButton::clicked, this, [this] { Btn_test_get_employeesClick(); });
  row->addWidget(Btn_test_get_employees);
  cbx_select_account_test = new QComboBox(this);
  TakeWheelOnlyWithFocus(cbx_select_account_test);
  cbx_select_account_test->setObjectName("cbx_select_account_test");
  cbx_select_account_test->setFixedWidth(AccountListWidth);
  row->addWidget(cbx_select_account_test);
  E_test_employee_id = new QLineEdit(this);
  E_test_employee_id->setObjectName("E_test_employee_id");
  E_test_employee_id->setPlaceholderText("employee_id");
  // Digits alone, an empty field included; whether the number fits is for PunchBody to check.
  E_test_employee_id->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), E_test_employee_id));
  E_test_employee_id->setMinimumWidth(MinimumEditWidth);
  row->addWidget(E_test_employee_id, 1);  // the two edits share what the buttons leave
  Btn_test_post_toggle = PunchButton("Btn_test_post_toggle", "toggle", 0);
  row->addWidget(Btn_test_post_toggle);
  Btn_test_post_clock_in = PunchButton("Btn_test_post_clock_in", "clock-in", 1);
  row->addWidget(Btn_test_post_clock_in);
  Btn_test_post_clock_out = PunchButton("Btn_test_post_clock_out", "clock-out", 2);
  row->addWidget(Btn_test_post_clock_out);
  Btn_test_port_break_start = PunchButton("Btn_test_port_break_start", "(bk) start", 3);
  row->addWidget(Btn_test_port_break_start);
  Btn_test_port_break_end = PunchButton("Btn_test_port_break_end", "(bk) end", 4);
  row->addWidget(Btn_test_port_break_end);
  E_test_observations = new QLineEdit(this);
  E_test_observations->setObjectName("E_test_observations");
  E_test_observations->setPlaceholderText("obsrvations");
  E_test_observations->setMinimumWidth(MinimumEditWidth);
  row->addWidget(E_test_observations, 1);
  Btn_test_clear = Button("Btn_test_clear", "Clear");
  connect(Btn_test_clear, &QPushButton::clicked, this, [this] { Btn_test_clearClick(); });
  row->addWidget(Btn_test_clear);
}

void TTestConsole::BuildTerminalRows() {
  auto* page = static_cast<QVBoxLayout*>(layout());
  QHBoxLayout* command = Row(page, RowHeight);
  L_test_hanvon = new QLabel("HV.", this);
  L_test_hanvon->setObjectName("L_test_hanvon");
  command->addWidget(L_test_hanvon);
  E_test_hanvon_command = new QLineEdit("GetEmployeeID()", this);
  E_test_hanvon_command->setObjectName("E_test_hanvon_command");
  command->addWidget(E_test_hanvon_command, 1);
  Btn_test_hanvon_set_command_1 = Button("Btn_test_hanvon_set_command_1", "Set Command");
  connect(Btn_test_hanvon_set_command_1, &QPushButton::clicked, this, [this] { Btn_test_hanvon_set_command_1Click(); });
  command->addWidget(Btn_test_hanvon_set_command_1);

  QHBoxLayout* employee = Row(page, RowHeight);
  E_test_hanvon_setemployee_idUser = new QLineEdit("202", this);
  E_test_hanvon_setemployee_idUser->setObjectName("E_test_hanvon__setemployee_idUser");
  E_test_hanvon_setemployee_idUser->setFixedWidth(fontMetrics().horizontalAdvance("employee_id") + TextPadding);
  employee->addWidget(E_test_hanvon_setemployee_idUser);
  Btn_test_hanvon_getemployee = Button("Btn_test_hanvon_getemployee", "GetEmployee");
  connect(Btn_test_hanvon_getemployee, &QPushButton::clicked, this, [this] { Btn_test_hanvon_getemployeeClick(); });
  employee->addWidget(Btn_test_hanvon_getemployee);
  Btn_test_hanvon_deleteemployee = Button("Btn_test_hanvon_deleteemployee", "DeleteEmployee");
  connect(Btn_test_hanvon_deleteemployee, &QPushButton::clicked, this,
          [this] { Btn_test_hanvon_deleteemployeeClick(); });
  employee->addWidget(Btn_test_hanvon_deleteemployee);
  Btn_test_hanvon_setemployee = Button("Btn_test_hanvon_setemployee", "SetEmployee");
  connect(Btn_test_hanvon_setemployee, &QPushButton::clicked, this, [this] { Btn_test_hanvon_SetEmployeeClick(); });
  employee->addWidget(Btn_test_hanvon_setemployee);
  employee->addStretch();

  QHBoxLayout* other = Row(page, RowHeight);
  Btn_test_hanvon_set_time = Button("Btn_test_hanvon_set_time", "Set Time");
  connect(Btn_test_hanvon_set_time, &QPushButton::clicked, this, [this] { Btn_test_hanvon_set_timeClick(); });
  other->addWidget(Btn_test_hanvon_set_time);
  other->addStretch();

  QHBoxLayout* text = Row(page, CommandTextHeight);
  // Starts with a complete example command, which can be edited before it is sent.
  M_test_hanvon_command = new QPlainTextEdit(DefaultSetEmployeeCommand(), this);
  M_test_hanvon_command->setObjectName("M_test_hanvon_command");
  M_test_hanvon_command->setLineWrapMode(QPlainTextEdit::NoWrap);  // one attribute a line
  text->addWidget(M_test_hanvon_command, 1);
  Btn_test_hanvon_set_command_2 = Button("Btn_test_hanvon_set_command_2", "Set Command");
  connect(Btn_test_hanvon_set_command_2, &QPushButton::clicked, this, [this] { Btn_test_hanvon_set_command_2Click(); });
  text->addWidget(Btn_test_hanvon_set_command_2);
}

QString TTestConsole::DefaultSetEmployeeCommand() {
  QStringList lines{"SetEmployee(", "id=\"222222\" ", "name=\"Test 222222\" ", "authority=\"0X11\" ",
                    "check_type=\"face\" "};
  // The template of the algorithm that is not "Alg-26".
  const QString face = "face_data=\"" + QString::fromStdString(TFaceID::PlaceholderTemplate("F710-Alg-31")) + "\"";
  // The same placeholder line is repeated; it is built once, above the loop.
  for (int i = 0; i < FaceDataLines; ++i) lines << face;
  lines << ")";
  // Plain line feeds suit the memo; Btn_test_hanvon_set_command_2Click turns them into CR LF when
  // it sends the text.
  return lines.join('\n');
}

// The list counts from 0 and the accounts from 1. With nothing chosen the index is -1, which gives
// account 0.
int TTestConsole::ChosenAccount() const { return cbx_select_account_test->currentIndex() + 1; }

void TTestConsole::Btn_test_get_employeesClick() {
  std::string endpoint;
  try {
    // Read before the memo is cleared, so that a failure here leaves the earlier output on the
    // screen.
    endpoint = Setting(keys::EndpointEmployees);
  } catch (const std::exception& e) {
    context_.Dialogs.Message(this, "ERROR \"\":" + QString::fromStdString(e.what()),
                             TDialogRunner::TMessageKind::Warning);
    return;
  }
  M_test->clear();
  // One step per page: step 3 asks for the endpoint with "?limit=100&page=3", so the stored
  // endpoint must not carry a query of its own. The account is fixed at the click and stays the
  // same for the whole walk.
  RunSteps(
      [account = ChosenAccount(), endpoint](TPeerClients& peers, int page, TStep& step) {
        const std::string reply =
            peers.Factorial.Get(account, endpoint + "?limit=100&page=" + std::to_string(page), false);
        step.output = EmployeesPageText(reply);
        // Judged on the reply as received; the line breaks for the memo go into a copy.
        step.more = HasNextPage(reply);
      },
      [this, endpoint](const std::string& error) {
        context_.Dialogs.Message(this, QString::fromStdString("ERROR \"" + endpoint + "\":" + error),
                                 TDialogRunner::TMessageKind::Warning);
      });
}

void TTestConsole::Btn_test_post_clock_inoutClick(QPushButton* button) {
  const int tag = button->property("tag").toInt();
  const std::string_view key = PunchEndpointKey(tag);
  // An unknown tag ends here, before a setting is read or a request is made.
  if (key.empty()) return Append("ERROR: Unknown Button");
  std::string endpoint;
  try {
    endpoint = Setting(key);
  } catch (const std::exception& e) {
    context_.Dialogs.Message(this, QString::fromStdString("ERROR \"\":" + std::string(e.what())),
                             TDialogRunner::TMessageKind::Warning);
    return;
  }
  // A single step, as the work does not ask for more. The texts of both edits are captured at the
  // click, so typing during the call does not change what is sent.
  RunSteps(
      [account = ChosenAccount(), endpoint, tag, id = Std(E_test_employee_id->text()),
       observations = E_test_observations->text()](TPeerClients& peers, int, TStep& step) {
        // The body is built before Post is entered, so an id that PunchBody refuses means that
        // nothing is sent.
        step.output = peers.Factorial.Post(account, endpoint, PunchBody(tag, id, observations));
      },
      [this, endpoint](const std::string& error) {
        context_.Dialogs.Message(this, QString::fromStdString("ERROR \"" + endpoint + "\":" + error),
                                 TDialogRunner::TMessageKind::Warning);
      });
}

void TTestConsole::Btn_test_clearClick() { M_test->clear(); }

void TTestConsole::Btn_test_hanvon_set_command_1Click() {
  const std::string command = Std(E_test_hanvon_command->text());
  // A one-line command is short enough to be its own title.
  RunHanvonCommand(command, command);
}

void TTestConsole::Btn_test_hanvon_set_command_2Click() {
  // The memo's lines as the terminal gets them, CR LF between them.
  const QString command = M_test_hanvon_command->toPlainText().replace('\n', "\r\n");
  RunHanvonCommand(Std(command.left(TitleLength)), Std(command));
}

void TTestConsole::Btn_test_hanvon_set_timeClick() {
  // The text is built once, at the click, so each terminal of the walk is sent the same time.
  RunHanvonCommand("SetDeviceInfo",
                   TFaceID::CommandText("SetDeviceInfo", {{"time", FormatDateTime("yyyy-mm-dd hh:nn:ss", Now())}}));
}

void TTestConsole::Btn_test_hanvon_getemployeeClick() {
  RunHanvonCommand("GetEmployee",
                   TFaceID::CommandText("GetEmployee", {{"id", Std(E_test_hanvon_setemployee_idUser->text())}}));
}

void TTestConsole::Btn_test_hanvon_deleteemployeeClick() {
  // Like the other commands this goes to each terminal of the list, not to a chosen one.
  RunHanvonCommand("DeleteEmployee",
                   TFaceID::CommandText("DeleteEmployee", {{"id", Std(E_test_hanvon_setemployee_idUser->text())}}));
}

// Sends one command to the terminals in turn, one step each. With terminals 1 and 2 set and 3
// empty, steps 1 and 2 print a line and step 3 ends the walk, so a terminal behind a gap is not
// reached.
void TTestConsole::RunHanvonCommand(const std::string& title, const std::string& command) {
  RunSteps(
      [title, command](TPeerClients& peers, int n, TStep& step) {
        const TerminalAddress terminal = Terminal(n);
        // No output and no request for more: the chain ends here without an error.
        if (terminal.ip.empty()) return;
        TFaceID& faceId = peers.Terminal;
        // Lives until the end of the step, so the connection is closed whether or not the command
        // fails.
        const TerminalVisit visit(faceId, terminal.ip, terminal.port);
        std::string reply;
        try {
          reply = faceId.Execute(command);
        } catch (const std::exception& e) {
          reply = e.what();  // this terminal's failure; the next one is still tried
        }
        // The title is masked along with the reply, since a typed command can itself contain a
        // password attribute.
        step.output = WithoutPasswords(title + " -> " + terminal.Text() + " -> " + reply);
        step.more = true;
      },
      [this, title](const std::string& error) {
        Append(WithoutPasswords("ERROR Hanvon-FaceID -> " + title + " -> " + error));
      });
}

// Creates or updates the employee on each terminal, depending on whether the terminal already
// lists the id. There is no catch inside the step, unlike in RunHanvonCommand: an exception from a
// command leaves the work before it asks for more, and the walk does not go on.
void TTestConsole::Btn_test_hanvon_SetEmployeeClick() {
  RunSteps(
      [id = Std(E_test_hanvon_setemployee_idUser->text())](TPeerClients& peers, int n, TStep& step) {
        const TerminalAddress terminal = Terminal(n);
        if (terminal.ip.empty()) return;
        const std::string type = Setting(keys::TerminalType(n));
        TFaceID& faceId = peers.Terminal;
        const TerminalVisit visit(faceId, terminal.ip, terminal.port);
        const std::string ids = faceId.Execute("GetEmployeeID()");
        // Stored before the second command is sent: if that one throws, RunStep still prints the
        // list of ids.
        step.output = WithoutPasswords("GetEmployeeID() -> " + terminal.Text() + " -> " + ids);
        bool known = false;
        for (const TFaceID::ReplyItem& item : TFaceID::ReplyAttributes(ids))
          known |= item.key == "id" && item.value == id;
        // For id 202, a terminal that knows it gets the name "Factorial 202" and one that does not
        // gets "New 202", so the name on the terminal tells which way was taken.
        const std::string reply =
            known ? "Update Employee -> " + faceId.ComandaUpdEmployee(id, "Factorial " + id)
                  : "New Employee -> " +
                        faceId.ComandaNewEmployee(
                            type, id, "New " + id,
                            TAPIRegistry::GetInteger(App().AppSettingsFolder, keys::IdentityTypeForNewUser));
        step.output += "\n" + WithoutPasswords(reply);
        step.more = true;
      },
      [this](const std::string& error) { Append("ERROR Hanvon-FaceID SetEmployee -> " + error); });
}

void TTestConsole::RunSteps(TStepWork work, TStepError failed) {
  if (busy_) return;  // one call at a time; its buttons are disabled meanwhile
  // Set before the first step is handed over; Finish is what undoes it, so each path out of the
  // chain has to end there.
  SetBusy(true);
  // Shared pointers, because the callbacks of each step hold the same two functions until the
  // chain is over.
  RunStep(std::make_shared<TStepWork>(std::move(work)), std::make_shared<TStepError>(std::move(failed)), 1);
}

void TTestConsole::RunStep(const std::shared_ptr<TStepWork>& work, const std::shared_ptr<TStepError>& failed, int n) {
  // A fresh result for each step, owned by both callbacks: the work fills it, and the second
  // callback reads it once the work is over.
  auto step = std::make_shared<TStep>();
  context_.Peers.Run(
      this, [work, step, n](TPeerClients& peers) { (*work)(peers, n, *step); },
      [this, work, failed, step, n](const std::string& error) {
        // Printed before the error is looked at, so what a step got done before it failed is not
        // lost.
        if (!step->output.empty()) Append(step->output);
        // An error ends the chain even if the work had already asked for more.
        if (error.empty() && step->more) return RunStep(work, failed, n + 1);
        Finish(failed, error);
      });
}

void TTestConsole::Finish(const std::shared_ptr<TStepError>& failed, const std::string& error) {
  // Comes before the error handler, which may open a modal dialog: the wait cursor and the
  // disabled buttons must be gone by then.
  SetBusy(false);
  if (!error.empty()) (*failed)(error);
  // Emitted after success and failure alike, once the error has been handed to its handler.
  emit CallFinished();
}

void TTestConsole::SetBusy(bool busy) {
  busy_ = busy;
  // Qt keeps override cursors on a stack, so each one set needs exactly one restore. RunSteps and
  // Finish call this in pairs, and the test of busy_ keeps the pairs from nesting.
  if (busy) QApplication::setOverrideCursor(Qt::WaitCursor);
  else QApplication::restoreOverrideCursor();
  // The search also finds the buttons inside the rows. The back button is a QToolButton, not a
  // QPushButton, and so stays usable during a call.
  for (QPushButton* button : findChildren<QPushButton*>()) button->setEnabled(!busy);
}

// The memo shows a CR LF of the replies as one line break.
void TTestConsole::Append(const std::string& text) {
  M_test->appendPlainText(QString::fromStdString(text).replace("\r\n", "\n"));
}

}  // namespace qta

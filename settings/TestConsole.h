#pragma once
// TTestConsole: the test page of the main window. An administrator tries single calls by hand: the employee
// list of a Factorial account, one punch of each kind, and commands sent to every configured terminal; the
// replies are written into the output memo M_test. Nothing here changes the settings.
//
// Every call is a request to the peer worker, the one owner of the Factorial and terminal clients; while one runs the
// cursor is busy and the console's buttons are disabled, and CallFinished is emitted at its end: output in, buttons
// enabled again, a failure shown.

#include <functional>
#include <memory>
#include <string>

#include <QWidget>

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QToolButton;

namespace qta {

struct TPeerClients;
struct TSettingsContext;

class TTestConsole : public QWidget {
  Q_OBJECT

 public:
  TTestConsole(TSettingsContext& context, QWidget* parent = nullptr);

  // The default text of M_test_hanvon_command: a SetEmployee command of a face user with 18 placeholder
  // templates, one attribute a line.
  static QString DefaultSetEmployeeCommand();

  void Btn_test_get_employeesClick();
  // The five punch buttons; the button's tag says which punch.
  void Btn_test_post_clock_inoutClick(QPushButton* button);
  void Btn_test_clearClick();
  void Btn_test_hanvon_set_command_1Click();
  void Btn_test_hanvon_set_command_2Click();
  void Btn_test_hanvon_set_timeClick();
  void Btn_test_hanvon_getemployeeClick();
  void Btn_test_hanvon_deleteemployeeClick();
  void Btn_test_hanvon_SetEmployeeClick();
  // Sends the command to every configured terminal in turn; one line of output per terminal.
  void RunHanvonCommand(const std::string& title, const std::string& command);

  QLabel* L_test_header;
  QToolButton* imgAplicacio;
  QLabel* L_test_factorial;
  QPushButton* Btn_test_get_employees;
  QComboBox* cbx_select_account_test;
  QLineEdit* E_test_employee_id;
  QPushButton* Btn_test_post_toggle;
  QPushButton* Btn_test_post_clock_in;
  QPushButton* Btn_test_post_clock_out;
  QPushButton* Btn_test_port_break_start;
  QPushButton* Btn_test_port_break_end;
  QLineEdit* E_test_observations;
  QPushButton* Btn_test_clear;
  QLabel* L_test_hanvon;
  QLineEdit* E_test_hanvon_command;
  QPushButton* Btn_test_hanvon_set_command_1;
  // Its object name is E_test_hanvon__setemployee_idUser; a double underscore is reserved in C++ names.
  QLineEdit* E_test_hanvon_setemployee_idUser;
  QPushButton* Btn_test_hanvon_getemployee;
  QPushButton* Btn_test_hanvon_deleteemployee;
  QPushButton* Btn_test_hanvon_setemployee;
  QPushButton* Btn_test_hanvon_set_time;
  QPlainTextEdit* M_test_hanvon_command;
  QPushButton* Btn_test_hanvon_set_command_2;
  QPlainTextEdit* M_test;

 signals:
  void CallFinished();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  // What one step of a call hands back to the window's thread: output lines, and whether the call goes on.
  struct TStep {
    std::string output;
    bool more = false;
  };
  using TStepWork = std::function<void(TPeerClients& peers, int n, TStep& step)>;
  using TStepError = std::function<void(const std::string& error)>;

  void BuildFactorialRow();
  void BuildTerminalRows();
  QPushButton* Button(const QString& name, const QString& text);
  QPushButton* PunchButton(const QString& name, const QString& text, int tag);

  // Runs work(1), work(2), ... on the worker until a step has no more or raises; each step's output is
  // appended when it comes back, and failed gets the message of a step that raised. The console is busy
  // from the first step to the end.
  void RunSteps(TStepWork work, TStepError failed);
  void RunStep(const std::shared_ptr<TStepWork>& work, const std::shared_ptr<TStepError>& failed, int n);
  void SetBusy(bool busy);
  // The end of a call: the console usable again, then the failure (if any) shown, then CallFinished.
  void Finish(const std::shared_ptr<TStepError>& failed, const std::string& error);
  void Append(const std::string& text);
  // The account of the chosen list item (item i is account i + 1; none chosen: 0).
  int ChosenAccount() const;

  TSettingsContext& context_;
  bool busy_ = false;
};

}  // namespace qta

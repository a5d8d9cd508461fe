/*
 * Renders the test console after two calls to Factorial: the employee list and a clock-in. It
 * writes the two endpoint settings, then relies on the account address and key that its caller has
 * already stored. The calls run one after the other, as each is waited for before the next click.
 */
#include "settings/screenshots/TestConsoleShot.h"

#include <iostream>

#include <QApplication>
#include <QEventLoop>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTabWidget>

#include "common/APIRegistry.h"
#include "common/SettingsKeys.h"
#include "settings/Main.h"
#include "settings/TestConsole.h"

namespace {

// Connected before the click so that the end of the call is not missed; the wait has no timeout.
void ClickAndWait(qta::TTestConsole& console, QPushButton* button) {
  QEventLoop wait;
  QObject::connect(&console, &qta::TTestConsole::CallFinished, &wait, &QEventLoop::quit);
  button->click();
  wait.exec();
}

}  // namespace

void RenderTestConsole(qta::TFMain& window, const QString& dir) {
  const std::string folder = qta::App().AppSettingsFolder;
  qta::TAPIRegistry::SetString(folder, qta::keys::EndpointEmployees, "/api/2026-07-01/resources/employees/employees");
  qta::TAPIRegistry::SetString(folder, qta::keys::EndpointClockIn,
                               "/api/2026-07-01/resources/attendance/shifts/clock_in");
  qta::TTestConsole& console = *window.TestConsole;
  window.TC->setCurrentWidget(&console);
  ClickAndWait(console, console.Btn_test_get_employees);
  console.E_test_employee_id->setText("3");
  ClickAndWait(console, console.Btn_test_post_clock_in);
  // The scroll bar's maximum follows the text only once the layout has been updated, so events run
  // before it is read.
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
  console.M_test->verticalScrollBar()->setValue(console.M_test->verticalScrollBar()->maximum());  // the last reply
  const QString file = dir + "/window-test-console.png";
  if (!window.grab().save(file)) std::cerr << "cannot write " << file.toStdString() << "\n";
  std::cout << file.toStdString() << "\n";
  window.TC->setCurrentWidget(window.TI_config);
}

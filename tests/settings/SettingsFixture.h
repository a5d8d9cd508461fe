#pragma once
// What the settings program's tests share: one offscreen QApplication per test program, a dialog runner that
// answers modal steps from a script and records every message, and waiting for signals of the frame.

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include <QApplication>
#include <QDialog>
#include <QSignalSpy>
#include <QTest>

#include "settings/DialogRunner.h"

namespace qta::test {

inline QApplication& OffscreenApp() {
  static int argc = 1;
  static char name[] = "settings-test";
  static char* argv[] = {name, nullptr};
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // Never destroyed: tearing it down after Qt's own globals at process exit crashes.
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

class ScriptedDialogs : public TDialogRunner {
 public:
  using TAnswer = std::function<int(QDialog&)>;

  // Answers the next modal dialogs in order; a dialog without an answer fails the test and is cancelled.
  void Answer(TAnswer answer) { answers_.push_back(std::move(answer)); }
  int Run(QDialog& dialog) override {
    shown.push_back(dialog.windowTitle().toStdString());
    if (answers_.empty()) {
      ADD_FAILURE() << "unexpected dialog " << shown.back();
      return QDialog::Rejected;
    }
    auto answer = std::move(answers_.front());
    answers_.pop_front();
    return answer(dialog);
  }
  void Message(QWidget*, const QString& text, TMessageKind) override {
    messages.push_back(text.toStdString());
    std::cerr << "message: " << messages.back() << std::endl;
  }
  bool Confirm(QWidget*, const QString& question) override {
    questions.push_back(question.toStdString());
    return confirmAnswer;
  }
  QString ChooseFile(QWidget*, const QString&, const QString&, const QString&) override { return {}; }
  QString ChooseDirectory(QWidget*, const QString&, const QString&) override { return {}; }

  size_t Unanswered() const { return answers_.size(); }

  std::vector<std::string> shown;      // titles of the dialogs shown, in order
  std::vector<std::string> messages;   // texts of the message boxes, in order
  std::vector<std::string> questions;  // the questions asked, in order
  bool confirmAnswer = true;           // the answer to every question

 private:
  std::deque<TAnswer> answers_;
};

// Waits (running the event loop) until the spy has seen a signal.
inline bool Arrived(QSignalSpy& spy, int timeoutMs = 60000) { return spy.count() > 0 || spy.wait(timeoutMs); }

}  // namespace qta::test

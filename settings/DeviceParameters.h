#pragma once
// TFDeviceParameters: the two small dialogs of a device row, one page each: the moment from which a terminal's
// punches are read next, and what one work code means (the punch kind, a break start per break configuration).

#include <QDialog>
#include <QString>

#include "common/Json.h"

class QDateEdit;
class QLabel;
class QListWidget;
class QPushButton;
class QStackedWidget;
class QTimeEdit;

namespace qta {

class TDialogRunner;

class TFDeviceParameters : public QDialog {
  Q_OBJECT

 public:
  explicit TFDeviceParameters(QWidget* owner);

  // The chosen moment, however the dialog closes, as local time in the terminal's own form
  // ("yyyy-MM-dd hh:mm:ss"), which the service reads unchanged. dateTime is read as ISO 8601 (a "Z" or an
  // offset counts as that moment in local time); other text opens the dialog on today and now.
  static QString Execute_StartReadingDateFrom(TDialogRunner& runner, QWidget* owner, const QString& device,
                                              const QString& dateTime);
  // The chosen value ("io", "start-7", ...), or empty when the dialog closes without OK or on "<no use>".
  // clockTypes: Factorial's break configurations, objects with "id" and "name".
  static QString Execute_SelectClockType(TDialogRunner& runner, QWidget* owner, const QString& device,
                                         const QString& code, const QString& current, const json::Json& clockTypes);

  // Where the stored text and the break configuration's number of a list item are kept.
  static constexpr int StoredTextRole = Qt::UserRole;
  static constexpr int NumberRole = Qt::UserRole + 1;

  QStackedWidget* PC_Pages;
  QWidget* TS_StartReadingDateFrom;
  QLabel* L_StartReadingDateFrom;
  QDateEdit* DTP_Date;
  QTimeEdit* DTP_Time;
  QPushButton* Btn_OK;
  QWidget* TS_SelectClockType;
  QListWidget* LB_ClockType;

 private:
  void FillClockTypes(const json::Json& clockTypes);
  QString ChosenClockType() const;
};

}  // namespace qta

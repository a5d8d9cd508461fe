#pragma once
// TFDeviceParameters: the two small dialogs of a device row, one page each: the moment from which a terminal's
// punches are read next, and what one work code means (the punch kind, a break start per break configuration).

#include <optional>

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

  // The moment chosen with OK, as local time in the terminal's own form ("yyyy-MM-dd hh:mm:ss"), which the
  // service reads unchanged; nothing when the dialog closes otherwise (Escape, the close box), so that the
  // stored moment stays. dateTime is read as ISO 8601 (a "Z" or an offset counts as that moment in local time);
  // other text opens the dialog on today and now.
  static std::optional<QString> Execute_StartReadingDateFrom(TDialogRunner& runner, QWidget* owner,
                                                             const QString& device, const QString& dateTime);
  // The value chosen ("io", "start-7", ...; empty for "<no use>"), or nothing when the dialog closes without a
  // choice, so that the stored meaning stays. clockTypes: Factorial's break configurations, objects with "id"
  // and "name".
  static std::optional<QString> Execute_SelectClockType(TDialogRunner& runner, QWidget* owner, const QString& device,
                                                        const QString& code, const QString& current,
                                                        const json::Json& clockTypes);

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
  std::optional<QString> ChosenClockType() const;
};

}  // namespace qta

#pragma once
// TDeviceBlock (row): one terminal of the application page: its number, selection box and last-read moment,
// and one field per work code telling the service what the code means. Every change is stored at once; the
// class functions that read a code's meaning without a row come from the service side's TDeviceBlock.

#include <functional>

#include <QFrame>
#include <QString>

#include "common/Json.h"
#include "common/WorkCodeKeys.h"

class QCheckBox;
class QLabel;
class QLineEdit;

namespace qta {
class TAPIRegistry;
class TDialogRunner;
}  // namespace qta

namespace qta::ui {

class TDeviceBlock : public QFrame, public qta::TDeviceBlock {
  Q_OBJECT

 public:
  // _clock_type: Factorial's break configurations offered by the code dialog; the row keeps its own copy.
  TDeviceBlock(TDialogRunner& dialogs, QWidget* owner, const QString& dev_id, const QString& dev_name, bool dev_status,
               bool dev_selected, const json::Json& _clock_type, bool segona_linia_9a16, bool habilita_observations);

  QWidget* pare;
  const json::Json clock_type;

  QLineEdit* DeviceNumber;
  QCheckBox* DeviceSelected;
  QLabel* DeviceLabel;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void AddCodeLine(int line, int firstCode, int lastCode, bool observations);
  void AddCodeField(QWidget* strip, int code, int left, bool observations);
  void ShowObservation(QLabel* label, int observation);
  void Store(const std::function<void(TAPIRegistry&)>& write);

  void SelectedChange_ParentName(bool checked);
  void Seleccionar_StartReadingDateFrom();
  void Seleccionar_SelectClockType(QLineEdit* field);
  void TnaEditChangeTracking(QLineEdit* field);
  void SendEventInfoToObservations(QLabel* label);

  TDialogRunner& dialogs_;
  QString id_;
};

}  // namespace qta::ui

#pragma once
// TFMain: the settings program's window. It sets the application identity, initialises the configuration
// frame, declares the settings panels and stores its geometry when it closes.

#include <QWidget>

namespace qta {

class TFAppConfig;
struct TSettingsContext;

class TFMain : public QWidget {
  Q_OBJECT

 public:
  explicit TFMain(TSettingsContext& context, QWidget* parent = nullptr);

  TFAppConfig* FAppConfig;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void FormCreate();
  void ShowSettingsOnAccess(QObject* sender);

  TSettingsContext& context_;
};

}  // namespace qta

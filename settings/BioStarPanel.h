#pragma once
// TBioStarPanel: the connection panel of a BioStar 2 server (BioStar mode): the server's address and
// administrator login, tried on the worker thread and stored once the server accepts it. Its "tag" property is
// 1 while the stored connection is usable.

#include <string>

#include <QFrame>

class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace qta {

class TAPIRegistry;
struct TSettingsContext;

class TBioStarPanel : public QFrame {
  Q_OBJECT

 public:
  TBioStarPanel(TSettingsContext& context, QWidget* parent);

  // Shows the stored connection and tries it; the stored password is not left on screen.
  void InitBioStarConnection(TAPIRegistry& reg);

 signals:
  // A login attempt has ended.
  void LoginFinished(bool usable);

 private:
  void btn_try_api_loginClick();
  void LoginDone(bool usable);
  static void SaveBioStarConnection(bool https, const std::string& ip, const std::string& port, const std::string& user,
                                    const std::string& password, const std::string& taPort);

  TSettingsContext& context_;
  QLabel* L_qta_api_header;
  QRadioButton* RB_http;
  QRadioButton* RB_https;
  QLineEdit* E_qta_api_ip;
  QLineEdit* E_qta_api_port;
  QLineEdit* E_qta_api_ta_port;
  QLineEdit* E_qta_userid;
  QLineEdit* E_qta_password;
  QPushButton* btn_try_api_login;
};

}  // namespace qta

// The BioStar connection panel of TFAppConfig (BioStar mode): the server's address and administrator login,
// tried on the worker thread and stored once the server accepts it.
#include <QAction>
#include <QButtonGroup>
#include <QHostAddress>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkInterface>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>

#include "common/APIRegistry.h"
#include "common/Crypt.h"
#include "common/SettingsKeys.h"
#include "common/StoredSecret.h"
#include "settings/AppConfig.h"
#include "settings/QtText.h"
#include "settings/SettingsContext.h"

namespace qta {

namespace {

// The caption fills the rows 30 to 46, one pixel above the edit at 48. With visible false both
// stay hidden, but the edit still keeps its text, and the login reads it from there.
QLineEdit* ConnectionEdit(QWidget* parent, const char* name, const QString& label, int x, int width,
                          bool visible = true) {
  auto* caption = new QLabel(label, parent);
  caption->setGeometry(x, 30, width, 17);
  caption->setVisible(visible);
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(name);
  edit->setGeometry(x, 48, width, 22);
  edit->setVisible(visible);
  return edit;
}

QString FirstLocalIp() {
  for (const QHostAddress& address : QNetworkInterface::allAddresses())
    if (address.protocol() == QAbstractSocket::IPv4Protocol && !address.isLoopback()) return address.toString();
  return "127.0.0.1";
}

// A style sheet replaces the earlier one as a whole, so the weight has to be given again with
// every colour.
void SetHeader(QLabel* header, const QString& text, const char* colour) {
  header->setText(text);
  header->setStyleSheet(QString("color: %1; font-weight: bold;").arg(colour));
}

}  // namespace

// Builds the controls with their first values only. InitBioStarConnection then overwrites them
// with what is stored, so this has to run before it, and LBI_qta_api has to exist before this.
void TFAppConfig::BuildBioStarPanel() {
  L_qta_api_header = new QLabel("BIOSTAR2 API COMMUNICATION", LBI_qta_api);
  L_qta_api_header->setObjectName("L_qta_api_header");
  L_qta_api_header->setGeometry(16, 0, 500, 25);
  SetHeader(L_qta_api_header, "BIOSTAR2 API COMMUNICATION", "red");
  RB_http = new QRadioButton("HTTP", LBI_qta_api);
  RB_http->setObjectName("RB_http");
  RB_http->setGeometry(16, 48, 60, 22);
  RB_https = new QRadioButton("HTTPS", LBI_qta_api);
  RB_https->setObjectName("RB_https");
  RB_https->setGeometry(76, 48, 70, 22);
  // The group makes the two protocols exclude each other; the panel itself owns it.
  auto* protocol = new QButtonGroup(LBI_qta_api);
  protocol->addButton(RB_http);
  protocol->addButton(RB_https);
  E_qta_api_ip = ConnectionEdit(LBI_qta_api, "E_qta_api_ip", "IP", 150, 110);
  E_qta_api_ip->setText("127.0.0.1");
  E_qta_api_port = ConnectionEdit(LBI_qta_api, "E_qta_api_port", "Port", 266, 50);
  E_qta_api_port->setText("443");
  // Has the same place as the Port edit and is never shown: its value comes from the store or from
  // the protocol's default, and goes along with each login.
  E_qta_api_ta_port = ConnectionEdit(LBI_qta_api, "E_qta_api_ta_port", "T&A Port", 266, 50, false);
  E_qta_api_ta_port->setText("3002");
  E_qta_userid = ConnectionEdit(LBI_qta_api, "E_qta_userid", "User", 322, 100);
  E_qta_userid->setPlaceholderText("<Admin. 'Login Id'>");
  E_qta_password = ConnectionEdit(LBI_qta_api, "E_qta_password", "Password", 428, 100);
  E_qta_password->setPlaceholderText("<Admin. - 'Password'>");
  E_qta_password->setEchoMode(QLineEdit::Password);
  QAction* reveal =
      E_qta_password->addAction(style()->standardIcon(QStyle::SP_DialogHelpButton), QLineEdit::TrailingPosition);
  connect(reveal, &QAction::triggered, this, [this] {
    E_qta_password->setEchoMode(E_qta_password->echoMode() == QLineEdit::Password ? QLineEdit::Normal
                                                                                  : QLineEdit::Password);
  });
  connect(E_qta_password, &QLineEdit::returnPressed, this, [this] { btn_try_api_loginClick(); });
  btn_try_api_login = new QPushButton("Try Biostar2 local API Login ", LBI_qta_api);
  btn_try_api_login->setObjectName("btn_try_api_login");
  btn_try_api_login->setGeometry(16, 80, 512, 30);
  connect(btn_try_api_login, &QPushButton::clicked, this, [this] { btn_try_api_loginClick(); });
}

// Fills the panel from the stored keys and tries the login at once. All the edits must be set
// before that call, since the login takes its values from them.
void TFAppConfig::InitBioStarConnection(TAPIRegistry& reg) {
  // Only the exact text "http" selects HTTP; another value, or an empty one, selects HTTPS.
  const bool http = reg.ReadString(keys::QtaApiProtocol) == "http";
  (http ? RB_http : RB_https)->setChecked(true);
  QString ip = QStr(reg.ReadString(keys::QtaApiIp));
  const QString olderUrl = QStr(reg.ReadString(keys::QtaApiUrl));
  if (ip.isEmpty() && !olderUrl.isEmpty()) {
    QString rest = olderUrl;
    for (const char* part : {"https:", "http:", "api"}) {
      const qsizetype at = rest.indexOf(part, 0, Qt::CaseInsensitive);
      if (at >= 0) rest.remove(at, qstrlen(part));
    }
    rest.remove('/');
    const qsizetype colon = rest.indexOf(':');
    if (colon >= 0) {
      // Stored rather than put in the edit, because the port is read back from this key a few
      // lines further down.
      reg.WriteString(keys::QtaApiPort, Std(rest.mid(colon + 1)));
      rest = rest.left(colon);
    }
    ip = rest;
  }
  if (ip.isEmpty()) ip = FirstLocalIp();
  E_qta_api_ip->setText(ip);
  const QString port = QStr(reg.ReadString(keys::QtaApiPort));
  // With no port stored, the edit keeps the 443 it was built with.
  if (!port.isEmpty()) E_qta_api_port->setText(port);
  const QString taPort = QStr(reg.ReadString(keys::QtaApiTaPort));
  // Without a stored value the port follows the protocol: 3000 for HTTP, 3002 for HTTPS.
  E_qta_api_ta_port->setText(!taPort.isEmpty() ? taPort : http ? "3000" : "3002");
  E_qta_userid->setText(QStr(reg.ReadString(keys::QtaUserId)));
  const std::string password = reg.ReadString(keys::QtaPassword);
  E_qta_password->setText(password.empty() ? QString() : QStr(TCrypt::DecodeSecret(password)));
  btn_try_api_loginClick();
  // The login took its own copy of the password before it returned, so the edit can be emptied
  // while the worker still runs. A later try sends what is typed then.
  E_qta_password->clear();
}

// Copies the controls' values on the window's thread, logs in on the worker thread, then stores
// and shows the outcome in the completion.
void TFAppConfig::btn_try_api_loginClick() {
  struct TLogin {
    bool https;
    std::string ip, port, user, password, taPort;
  };
  // Both steps share this copy. What gets stored is therefore exactly what the server accepted,
  // even if the edits were changed in the meantime.
  auto login = std::make_shared<TLogin>(TLogin{RB_https->isChecked(), Std(E_qta_api_ip->text()),
                                               Std(E_qta_api_port->text()), Std(E_qta_userid->text()),
                                               Std(E_qta_password->text()), Std(E_qta_api_ta_port->text())});
  btn_try_api_login->setEnabled(false);
  context_.Peers.Run(
      this,
      [login](TPeerClients& peers) {
        TResponse response;
        peers.BioStar.Login(response, login->https, login->ip, login->port, login->user, login->password,
                            login->taPort);
      },
      [this, login](const std::string& error) {
        // Comes before the error is looked at, so that a refused login can be tried again.
        btn_try_api_login->setEnabled(true);
        if (error.empty()) {
          try {
            // A failure to store is reported but doesn't undo the login: LoginDone goes by the
            // server's answer alone.
            SaveBioStarConnection(login->https, login->ip, login->port, login->user, login->password, login->taPort);
          } catch (const std::exception& e) {
            context_.Dialogs.Message(window(), QStr(e.what()), TDialogRunner::TMessageKind::Warning);
          }
        }
        LoginDone(error.empty());
      });
}

void TFAppConfig::SaveBioStarConnection(bool https, const std::string& ip, const std::string& port,
                                        const std::string& user, const std::string& password,
                                        const std::string& taPort) {
  const std::string protocol = https ? "https" : "http";
  TAPIRegistry reg(App().AppSettingsFolder, true);
  reg.WriteString(keys::QtaApiProtocol, protocol);
  reg.WriteString(keys::QtaApiIp, ip);
  reg.WriteString(keys::QtaApiPort, port);
  reg.WriteString(keys::QtaApiUrl, protocol + "://" + ip + ":" + port + "/api/");
  reg.WriteString(keys::QtaApiTaPort, taPort);
  reg.WriteString(keys::QtaApiTaUrl, protocol + "://" + ip + ":" + taPort + "/tna/");
  reg.WriteString(keys::QtaUserId, user);
  WriteSecret(reg, keys::QtaPassword, password);
}

// Opens or closes the rest of the configuration. The panels in lbiSettings_ are created hidden, so
// a successful login is what first shows them here, and a failed one hides them again.
void TFAppConfig::LoginDone(bool usable) {
  LBI_qta_api->setProperty("tag", usable ? 1 : 0);
  if (usable) {
    SetHeader(L_qta_api_header, "BIOSTAR2 API COMMUNICATION", "green");
    for (QFrame* panel : lbiSettings_) panel->show();
    P_service->setVisible(App().AppHasService);
    P_AccesAplicacio->show();
    if (App().AppHasService) Btn_ServiceClick(nullptr);
  } else {
    SetHeader(L_qta_api_header, "BIOSTAR2 API COMMUNICATION - UNAVAILABLE", "red");
    for (QFrame* panel : lbiSettings_) panel->hide();
    P_service->hide();
    P_AccesAplicacio->hide();
  }
  Btn_AccesAplicacio->setEnabled(usable);
  // Emitted last, so that a directly connected receiver finds the panels and the button already in
  // their new state.
  emit LoginFinished(usable);
}

}  // namespace qta

#pragma once
// TDM_QTAAPI: the client of a BioStar 2 server: its REST interface under "/api/" (every call after the login
// carries the header "bs-session-id"), its time-and-attendance interface under "/tna/", and its live-event
// WebSocket at "/wsapi". REST goes through the product's HTTP client, which verifies server certificates; the
// WebSocket verifies them too. A CA file replaces the system's certificate store for both.
//
// Replies are read through their envelope, the member "Response" with "code" and "message", into a
// TResponse. A status of 400 or 401 is such an envelope; any other HTTP error status fails with
// "HTTPProtocolError:" and the status number.
//
// One instance serves one thread; calls must not overlap. The live-event callbacks run on the event
// channel's own reader thread, never on the caller's: a callback that touches a user interface must hand the
// event over itself.

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "biostar/EventChannel.h"
#include "biostar/QTA_API2_CustomTypes.h"
#include "biostar/QTA_API_CustomTypes.h"
#include "common/HttpClient.h"

namespace qta {

// The status of one call, filled by the client.
struct TResponse {
  bool ok = false;     // the envelope's code was "0"
  bool ta_ok = false;  // cleared at every envelope read
  std::string code;
  std::string message;
  std::string endpoint;  // addUser on request: "POST " + URL + "\r\n" + body
};

class TDM_QTAAPI {
 public:
  using TSocketEvent = std::function<void(Json event)>;
  using TSocketConnectionStatus = std::function<void(int status, const std::string& text)>;

  TDM_QTAAPI();
  ~TDM_QTAAPI();
  TDM_QTAAPI(const TDM_QTAAPI&) = delete;
  TDM_QTAAPI& operator=(const TDM_QTAAPI&) = delete;

  // Connection settings of this client (not of the server).
  std::string caFile;  // empty: the system's certificate store
  std::chrono::milliseconds timeout{30000};

  // Session state, readable by the owner.
  const std::string& bs_session_id() const { return bs_session_id_; }
  const std::string& url() const { return url_; }
  const std::string& login_id() const { return login_id_; }
  const std::string& bs_ta_session_id() const { return bs_ta_session_id_; }
  const std::string& url_ta() const { return url_ta_; }
  void set_bs_ta_session_id(std::string value) { bs_ta_session_id_ = std::move(value); }

  // Login: builds "scheme://ip:port/api/" and "scheme://ip:ta_port/tna/"; fails with "Invalid Login" when
  // the server refuses. The one-argument form logs in again with the stored values and only reads the
  // envelope. Each returns the reply.
  Json Login(TResponse& response, bool isHTTPS, const std::string& t_ip, const std::string& t_port,
             const std::string& t_login_id, const std::string& t_password, const std::string& t_ta_port);
  Json Login(TResponse& response, const std::string& t_url, const std::string& t_login_id,
             const std::string& t_password, const std::string& t_url_ta);
  Json Login(TResponse& response);
  Json Logout(TResponse& response);

  // Raw calls with the session header; the reply as compact JSON text.
  std::string Get(const std::string& _url);
  std::string Post(const std::string& _url, const std::string& _body);
  // A call of the time-and-attendance interface (POST, PUT, GET, DELETE or PATCH) with "bs-ta-session-id";
  // the reply indented by 2 spaces when _formated.
  std::string taCall(const std::string& _suburl, const std::string& _body, const std::string& _method, bool _formated);

  static std::string FieldName_AllowedCharacters(const std::string& srcStr);
  static std::string FieldPhone_AllowedCharacters(const std::string& srcStr);

  // Custom user fields: whether the server has a field of that name (ASCII letter case ignored), and its id;
  // the field names joined with ";".
  bool assignedCustomUserField(const std::string& _cuf_name, std::string& _cuf_id);
  std::string getCustomUserFields_name_csv();
  Json QTA_getUserGroups(TResponse& response, T2UserGroups& userGroups);

  // Users.
  Json getUsers(TResponse& response, const std::string& search_text);
  Json getUsersList(TResponse& response, TUsers& usrs, const std::string& search_text);
  Json getUsers(TResponse& response, int group_id, const std::string& order_by);
  Json getUsersList(TResponse& response, TUsers& usrs, int group_id, const std::string& order_by);
  Json getUsersParams(TResponse& response, const std::string& parameters);
  Json getUsersParamsList(TResponse& response, TUsers& usrs, const std::string& parameters);
  Json getUser(TResponse& response, TUser& usr, const std::string& t_user_id);
  std::string getUser(const std::string& t_user_id);
  Json addUser(TResponse& response, const TUser& usr, bool _endpoint);
  Json delUser(TResponse& response, const std::string& user_id);
  struct UserFields {
    bool name = false, email = false, phone = false, user_group = false, disabled = false, start_datetime = false,
         expiry_datetime = false, user_title = false, department = false;
  };
  Json putUser(TResponse& response, const TUser& usr, const UserFields& fields);
  Json putUser(TResponse& response, const std::string& t_user_id, const std::string& field, const std::string& value);
  Json putUser(TResponse& response, const std::string& t_user_id, const std::string& body);

  // User groups.
  Json getUserGroups(TResponse& response, TUserGroups& userGroups);
  Json addUserGroups(TResponse& response, const std::string& t_name, const std::string& t_parent_id);

  // Cards.
  Json getCards(TResponse& response, int& total, int offset, int limit);
  // The row of that card number (null when no row has it, with ok false); {} when a page is refused.
  Json getCard(TResponse& response, TCard& card, const std::string& card_id);
  Json postCard(TResponse& response, const std::string& card_type_id, const std::string& card_type,
                const std::string& card_id, const std::string& wiegand_format_id);
  // The reply as text; new_id from the first row when ok. A failure leaves ok false and its text in message.
  std::string postCard(TResponse& response, const std::string& card_type_id, const std::string& card_type,
                       const std::string& card_id, const std::string& wiegand_format_id, std::string& new_id);

  // Events. t_evttyp is the text of a JSON list of event type ids ("1102,1101"), inserted as it stands.
  Json getEvents(TResponse& response, std::vector<TMarcatge>& marcatges, const std::string& t_datetime_ultim_llegit,
                 const std::string& t_device, const std::string& t_evttyp, int t_limit);
  Json getEvents(TResponse& response, std::vector<TMarcatge>& marcatges, const std::string& t_dInici,
                 const std::string& t_dFi, const std::string& t_device, const std::string& t_evttyp, bool t_descending);

  // Doors.
  Json DoorList(TResponse& response);
  Json DoorList(TResponse& response, std::vector<TIdName>& doors);
  Json DoorOpen(TResponse& response, int door_id);

  // Devices.
  Json getDevices(TResponse& response, const std::string& dev_id);
  Json getDevicesList(TResponse& response, TDevices& devices);
  Json getDevice(TResponse& response, TDevice& device, const std::string& dev_id);
  Json putDevice(TResponse& response, const std::string& t_device_id, const std::string& body);

  // Event types and Wiegand formats.
  Json getEventTypes(TResponse& response);
  Json getEventTypesList(TResponse& response, TEventTypes& event_types, const std::vector<std::string>& filter);
  Json getWiegandFormats(TResponse& response, TWiegandFormats& wiegandFormats);

  // Live events: connects "ws[s]://ip:port/wsapi", sends "bs-session-id=" + the session, starts the server's
  // event push ("events/start") and hands every event to procedure_event, and every connection-status change
  // ("Disconnected (code) description") to procedure_sccs, on the channel's reader thread.
  void EventsActivate(bool isHTTPS, const std::string& t_ip, const std::string& t_port, TSocketEvent procedure_event);
  void EventsActivate(bool isHTTPS, const std::string& t_ip, const std::string& t_port, TSocketEvent procedure_event,
                      TSocketConnectionStatus procedure_sccs);
  // When connected: stops the server's push ("events/stop") and closes the channel.
  void EventsDeactivate();
  bool EventsConnected() const;

 private:
  struct Reply {
    Json json;
    std::string text;
  };
  enum class Session { None, Api, TimeAndAttendance };  // which session header the call carries
  Reply Call(const std::string& method, const std::string& fullUrl, const std::optional<std::string>& body,
             Session session = Session::Api, http::Response* raw = nullptr);
  Reply Api(const std::string& method, const std::string& path, const std::optional<std::string>& body = {});
  static void ReadEnvelope(TResponse& response, const Json& reply);
  void CrearWebSocketClient();

  std::string bs_session_id_;
  std::string url_;
  std::string login_id_;
  std::string password_;  // kept in memory only, for a new login
  TSocketEvent OnSocketEvent;
  TSocketConnectionStatus OnSocketClientConnectionStatus;
  std::string bs_ta_session_id_;
  std::string url_ta_;
  std::unique_ptr<EventChannel> ipeWSC;
  http::HttpClient RESTClient;
};

}  // namespace qta

#pragma once
// TFaceID: the terminal client both programs use. It opens and closes the one terminal connection of the
// process (through libFaceId.so), sends command texts and returns the replies, builds the SetEmployee commands
// that create and change users, and reads user data out of GetEmployee replies.
//
// The connection state is process-wide and shared by every instance: one process talks to one terminal at a
// time, and callers never use the client from two threads at once. Calling order: Start, any number of
// Execute and builder calls, Stop. Failures are std::runtime_error carrying the message texts below.

#include <string>
#include <string_view>

namespace qta {

class TFaceID {
 public:
  // Closes a connection left open, then connects. Raises "ERROR: Incorrect device IP address and/or
  // communication port" when the terminal cannot be reached, "ERROR: Communication password could not be set"
  // when the library refuses the (empty) communication password, and a conversion error for a port that is not
  // a number.
  void Start(const std::string& _ip, const std::string& _port);
  // Closes the connection if one is open.
  void Stop();
  // Sends the command and returns the terminal's reply unchanged. Raises "ERROR FaceID: Device is not
  // connected" without a connection and "ERROR FaceID: Unable to execute the command" when the exchange fails.
  std::string Execute(const std::string& _comanda);

  // The three SetEmployee builders send their command and return the reply (ComandaUpdEmployee: an echo of
  // the command sent with card_num written "card_number", CR LF, then the reply). A user id that is not a plain
  // decimal number is refused before any command is built (see InvalidUserIdMessage).
  std::string ComandaSetEmployee(const std::string& terminalTipus, const std::string& idUser,
                                 const std::string& nickname, const std::string& card_num,
                                 const std::string& password, const std::string& check_type,
                                 const std::string& face_data);
  std::string ComandaNewEmployee(const std::string& terminalTipus, const std::string& idUser,
                                 const std::string& nickname, int identity_type);
  std::string ComandaUpdEmployee(const std::string& idUser, const std::string& nickname);

  // Reads a user out of a GetEmployee reply, filling in what the terminal did not report: card "0Xffffffff",
  // password = the id and check type "num&password" for identity type 1 (else empty and "face"), and 18
  // placeholder templates of the terminal's algorithm. _face_data is the run of face_data attributes as it
  // came (ready to be put into a SetEmployee command).
  void DataFace_Llegeix(const std::string& terminalTipus, const std::string& RltStr, std::string& _card_num,
                        std::string& _password, std::string& _check_type, std::string& _face_data,
                        int _identity_type_for_new_user, const std::string& _idUser);

  // A user name as a terminal takes it: the first maximum characters, without "*", "(", ")" and double quotes
  // (so that a name cannot close its attribute), in 7-bit ASCII ("?" where no form fits).
  static std::string CleanNickname(std::string_view name, size_t maximum);

  // The placeholder face template of a terminal type's algorithm (Base64; "Alg-26": 12 lines of 72 characters
  // and one of 12, CR LF between them, 656 bytes decoded; otherwise 1968 characters, 1476 bytes decoded).
  static const std::string& PlaceholderTemplate(const std::string& terminalTipus);

  static std::string InvalidUserIdMessage(const std::string& idUser);

 private:
  // Card number, password and check type of a GetEmployee reply, and its face templates into the process-wide
  // list (at most 18); returns how many templates were taken. Raises "Operation aborted" when a template's
  // quotes are missing.
  int ParseEmployeeData(const std::string& reply, std::string& card_num, std::string& password,
                        std::string& check_type);
};

}  // namespace qta

#pragma once
// TFaceID: the terminal client both programs use. It opens and closes the one terminal connection of the
// process (through libFaceId.so), sends command texts and returns the replies, builds the SetEmployee commands
// that create and change users, and reads user data out of GetEmployee replies.
//
// The connection state is process-wide and shared by every instance: one process talks to one terminal at a
// time, and callers never use the client from two threads at once. Calling order: Start, any number of
// Execute and builder calls, Stop. Failures are std::runtime_error carrying the message texts below.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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
                                 const std::string& nickname, const std::string& card_num, const std::string& password,
                                 const std::string& check_type, const std::string& face_data);
  std::string ComandaNewEmployee(const std::string& terminalTipus, const std::string& idUser,
                                 const std::string& nickname, int identity_type);
  std::string ComandaUpdEmployee(const std::string& idUser, const std::string& nickname);
  // GetEmployee(id="...") and DeleteEmployee(id="..."): the reply, the id checked as by the builders above.
  std::string ComandaGetEmployee(const std::string& idUser);
  std::string ComandaDelEmployee(const std::string& idUser);

  // Reads a user out of a GetEmployee reply, filling in what the terminal did not report: card "0Xffffffff",
  // password = the id and check type "num&password" for identity type 1 (else empty and "face"), and 18
  // placeholder templates of the terminal's algorithm. _face_data is the run of face_data attributes as it
  // came (ready to be put into a SetEmployee command).
  void DataFace_Llegeix(const std::string& terminalTipus, const std::string& RltStr, std::string& _card_num,
                        std::string& _password, std::string& _check_type, std::string& _face_data,
                        int _identity_type_for_new_user, const std::string& _idUser);

  // DataFace_Llegeix in two halves, for a caller that compares a user before it needs the face data run: the
  // card, password and check type; and the run handed to piece a part at a time. Quoted: the bytes
  // DataFace_Llegeix puts into _face_data. AsReceived: the same run with each template as the reply holds it,
  // views into the reply with nothing made; it has the same bytes for every template QuotedValue leaves as it is
  // (every real one: Base64 in lines), and for any other it differs from every run DataFace_Llegeix makes, so an
  // equality with a run of those holds in both forms.
  enum class FaceForm { Quoted, AsReceived };
  static void EmployeeFields(std::string_view reply, std::string& _card_num, std::string& _password,
                             std::string& _check_type, int _identity_type_for_new_user, const std::string& _idUser);
  static void EachFaceDataPiece(const std::string& terminalTipus, std::string_view reply, FaceForm form,
                                const std::function<void(std::string_view)>& piece);

  // A user name as a terminal takes it: the first maximum characters, then QuotedValue's name form.
  static std::string CleanNickname(std::string_view name, size_t maximum);

  // Every value that goes between the double quotes of a command passes here. The result is the value as the
  // terminal will read it after every conversion, so nothing a conversion makes can end the value or the
  // command afterwards:
  //  - "name": 7-bit ASCII ("?" where no form fits), without "*";
  //  - any other attribute: what GBK carries, "?" for a character it lacks;
  // and in every form without quotation marks of any script, parentheses, NUL and the other control
  // characters (a space stands for each control character; in "face_data" the line breaks that split a
  // template stay and the other control characters go).
  // Bytes that are not UTF-8 become "?".
  static std::string QuotedValue(std::string_view attribute, std::string_view value);
  // Name(key="value" ...) with every value through QuotedValue.
  static std::string CommandText(std::string_view name,
                                 const std::vector<std::pair<std::string_view, std::string_view>>& attributes);

  // One key="value" of a reply, as views into the reply's text; closed is false for a value whose closing
  // quote is missing (the last one the walk gives).
  struct ReplyItem {
    std::string_view key, value;
    bool closed = true;
  };
  // The attributes of Name(key="value" ...) in order, read once from left to right, so that a value that looks
  // like an attribute is never taken for one. Text that is no attribute is skipped. The walk gives them one at a
  // time, so a long reply is walked without a second copy of its structure.
  class ReplyWalk {
   public:
    explicit ReplyWalk(std::string_view reply);
    std::optional<ReplyItem> Next();

   private:
    std::string_view reply_;
    size_t at_ = 0;
  };
  static std::vector<ReplyItem> ReplyAttributes(std::string_view reply);
  // The value of the reply's first attribute of that name; nothing when it is absent or not closed.
  static std::optional<std::string> ReplyAttribute(std::string_view reply, std::string_view attribute);

  // The placeholder face template of a terminal type's algorithm (Base64; "Alg-26": 12 lines of 72 characters
  // and one of 12, CR LF between them, 656 bytes decoded; otherwise 1968 characters, 1476 bytes decoded).
  static const std::string& PlaceholderTemplate(const std::string& terminalTipus);
  // Whether a run of face_data attributes holds a real face: a template that is no placeholder of either
  // algorithm.
  static bool HoldsRealFace(std::string_view faceDataRun);

  static std::string InvalidUserIdMessage(const std::string& idUser);

 private:
  // Card number, password and check type of a GetEmployee reply, and its face templates into the process-wide
  // list (at most 18); returns how many templates were taken. Raises "Operation aborted" when a template's
  // quotes are missing.
  int ParseEmployeeData(const std::string& reply, std::string& card_num, std::string& password,
                        std::string& check_type);
};

}  // namespace qta

#pragma once
// libFaceId.so: the terminal library both programs link. It opens a TCP connection to a terminal and carries
// text commands over the terminal wire protocol: every message is a frame of a 4-byte big-endian byte length
// and the text in the code page the caller names (936: GBK). One request frame gets one reply frame.
//
// Texts cross this interface as null-terminated UTF-16, as the calls were first written for.

#include <cstddef>
#include <cstdint>

extern "C" {

#define FACEID_API __attribute__((visibility("default")))

using FaceIdHandle = void*;

// Largest frame either side sends or accepts.
constexpr uint32_t FaceIdMaxFrameBytes = 64u * 1024u * 1024u;
// A reply must arrive within this many seconds.
constexpr int FaceIdReplyTimeoutSeconds = 30;

// Connects to ip (an address or host name) and port within timeoutSeconds; null on any failure.
FACEID_API FaceIdHandle FaceId_Start(const char16_t* ip, int port, int timeoutSeconds);

// Only the empty key is supported: it sends nothing and returns 0; any other key returns 1.
FACEID_API int FaceId_SetSecretKey(FaceIdHandle handle, const char16_t* key);

// Sends the command, waits for the reply and sets *reply to it (null-terminated UTF-16, owned by the
// library until the next call on this handle or FaceId_Close). Returns the reply's length in UTF-16 units
// (greater than 0), or 0 on any failure: closed connection, time-out, bad or oversized frame, conversion
// error. A failed exchange leaves the connection unusable; later calls on it return 0.
FACEID_API int FaceId_Execute(FaceIdHandle handle, const char16_t* command, char16_t** reply, int codePage);

// Where FaceId_ExecuteUtf8 puts a reply: room(context, bytes) returns a buffer of that many bytes that the caller
// owns (null: the call fails). A reply that needs converting asks a second time; the first buffer is then no
// longer used.
using FaceIdRoom = char* (*)(void* context, size_t bytes);

// The same exchange with UTF-8 texts, the reply received straight into the caller's buffer and converted once
// from the code page (plain ASCII not at all), so a long reply is held once. Returns the reply's length in
// bytes (greater than 0) in the last buffer room gave, or 0 on any failure as above.
FACEID_API int FaceId_ExecuteUtf8(FaceIdHandle handle, const char* command, FaceIdRoom room, void* context,
                                  int codePage);

// Closes the connection and frees the handle; null is ignored.
FACEID_API void FaceId_Close(FaceIdHandle handle);
}

#pragma once
// libFaceId.so: the terminal library both programs link. It opens a TCP connection to a terminal and carries
// text commands over the terminal wire protocol: every message is a frame of a 4-byte big-endian byte length
// and the text in the code page the caller names (936: GBK). One request frame gets one reply frame.
//
// Texts cross this interface as null-terminated UTF-16, as the calls were first written for.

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

// The same exchange with UTF-8 texts: the command is converted once to the code page, the reply once from it
// (plain ASCII not at all). *reply is null-terminated UTF-8 owned by the library until the next call on this
// handle, FaceId_ReleaseReply or FaceId_Close; returns its length in bytes (greater than 0), or 0 as above.
FACEID_API int FaceId_ExecuteUtf8(FaceIdHandle handle, const char* command, char** reply, int codePage);

// Frees the last reply (a caller that keeps its own copy of a long reply need not hold two).
FACEID_API void FaceId_ReleaseReply(FaceIdHandle handle);

// Closes the connection and frees the handle; null is ignored.
FACEID_API void FaceId_Close(FaceIdHandle handle);
}

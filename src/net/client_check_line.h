#pragma once

#include <string>
#include <string_view>

// The client check's text lines. Both are GBK bytes; the request goes out with CR LF after it,
// the reply is read up to its CR LF.
inline constexpr std::string_view kClientCheckTag = "NETCLIENTCHECK";
inline constexpr char kClientCheckActionView = '3';
inline constexpr char kClientCheckActionRecord = '4';
// A reply line longer than this is not a reply.
inline constexpr std::size_t kClientCheckMaxLine = 512;

// pad(s, n): s followed by blanks up to n bytes; a longer s stays whole.
std::string padClientCheckField(std::string_view s, std::size_t width);

// pad("NETCLIENTCHECK", 20) + action + pad(user name, 10) + pad(password, 10) + pad(channel
// number in decimal, 10), without the line end. User name and password are UTF-8 and go out as
// GBK.
std::string buildClientCheckLine(char action, std::string_view userName, std::string_view password,
                                 int channelNo);

enum class ClientCheckVerdict {
  NoAnswer,  // not a reply to this check (another tag, another action, too short): no action
  Refused,   // verdict "0"
  Allowed,   // any other verdict
};

// Reads a reply line (without CR LF): bytes 1 to 20 the tag, blanks allowed; from byte 21, with
// surrounding blanks removed, the action the reply is for and the verdict. A reply for another
// action than the one asked for grants nothing.
ClientCheckVerdict parseClientCheckReply(std::string_view line, char askedAction);

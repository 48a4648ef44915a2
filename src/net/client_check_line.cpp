/*
 * Builds the client check's request line and reads the verdict from the reply, treating a line
 * that does not fit the check asked for as no answer.
 */
#include "net/client_check_line.h"

#include "platform/gbk.h"

namespace {

std::string_view trimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace

std::string padClientCheckField(std::string_view s, std::size_t width) {
  std::string out(s);
  if (out.size() < width) out.append(width - out.size(), ' ');
  return out;
}

std::string buildClientCheckLine(char action, std::string_view userName, std::string_view password,
                                 int channelNo) {
  // The fields make 20 + 1 + 10 + 10 + 10 = 51 bytes. A longer user name or password is not cut
  // and moves what follows it to the right.
  std::string line = padClientCheckField(kClientCheckTag, 20);
  line += action;
  line += padClientCheckField(platform::utf8ToGbk(userName), 10);
  line += padClientCheckField(platform::utf8ToGbk(password), 10);
  line += padClientCheckField(std::to_string(channelNo), 10);
  return line;
}

ClientCheckVerdict parseClientCheckReply(std::string_view line, char askedAction) {
  if (line.size() > kClientCheckMaxLine) return ClientCheckVerdict::NoAnswer;
  const std::string_view tag = trimBlanks(line.substr(0, std::min<std::size_t>(20, line.size())));
  if (tag != kClientCheckTag || line.size() <= 20) return ClientCheckVerdict::NoAnswer;
  const std::string_view rest = trimBlanks(line.substr(20));
  // With '3' asked, "30" is refused, "31" is allowed, and "41" or a lone "3" is no answer.
  if (rest.size() < 2 || rest[0] != askedAction) return ClientCheckVerdict::NoAnswer;
  return rest[1] == '0' ? ClientCheckVerdict::Refused : ClientCheckVerdict::Allowed;
}

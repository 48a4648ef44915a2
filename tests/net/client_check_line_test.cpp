/*
 * Pins the text of a client check request and the verdict read from a reply. Both begin with a tag
 * padded to 20 bytes and the action character; a request goes on with user, password and number, a
 * reply with one verdict character.
 */
#include "net/client_check_line.h"

#include <gtest/gtest.h>

#include "platform/gbk.h"

namespace {

TEST(ClientCheckLine, RequestIsTagActionAndThreePaddedFields) {
  // 20 + 1 + 3 * 10 = 51 bytes; the line end is not part of the built string.
  EXPECT_EQ(buildClientCheckLine('3', "admin", "1234", 7),
            "NETCLIENTCHECK      3admin     1234      7         ");
  // A field longer than its width stays whole; GBK text is counted in bytes.
  EXPECT_EQ(buildClientCheckLine('4', "averylongname", "", 12),
            "NETCLIENTCHECK      4averylongname          12        ");
  // Two characters make four GBK bytes, so six blanks fill the field to 10.
  const std::string gbk = platform::utf8ToGbk("张三");
  EXPECT_EQ(buildClientCheckLine('3', "张三", "", 0),
            "NETCLIENTCHECK      3" + gbk + "      " + std::string(10, ' ') + "0         ");
}

TEST(ClientCheckLine, VerdictTable) {
  const std::string tag = "NETCLIENTCHECK      ";
  struct Case {
    std::string reply;
    char asked;
    ClientCheckVerdict expected;
  };
  // '0' refuses, '1' and 'Y' allow. A reply that does not fit the question gives NoAnswer rather
  // than Refused, and the tag is compared with its case.
  const Case cases[] = {
      {tag + "30", '3', ClientCheckVerdict::Refused},
      {tag + "31", '3', ClientCheckVerdict::Allowed},
      {tag + "3Y", '3', ClientCheckVerdict::Allowed},
      {tag + "41", '4', ClientCheckVerdict::Allowed},
      {tag + "40", '4', ClientCheckVerdict::Refused},
      {tag + "  31  ", '3', ClientCheckVerdict::Allowed},             // blanks around the answer
      {"  NETCLIENTCHECK    31", '3', ClientCheckVerdict::Allowed},   // blanks in the tag field
      {"NETCLIENTCHECKS     31", '3', ClientCheckVerdict::NoAnswer},  // another tag
      {"netclientcheck      31", '3', ClientCheckVerdict::NoAnswer},
      {tag + "41", '3', ClientCheckVerdict::NoAnswer},  // an answer for another action
      {tag + "3", '3', ClientCheckVerdict::NoAnswer},   // no verdict
      {tag, '3', ClientCheckVerdict::NoAnswer},
      {"NETCLIENTCHECK", '3', ClientCheckVerdict::NoAnswer},
      {"", '3', ClientCheckVerdict::NoAnswer},
      {tag + "31" + std::string(600, ' '), '3', ClientCheckVerdict::NoAnswer},  // overlong
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parseClientCheckReply(c.reply, c.asked), c.expected) << '"' << c.reply << '"';
  }
}

}  // namespace

/*
 * Pins the byte layout of the address request and the reading of its reply, then joins both
 * through the simulated name server. A request is four fields of 20, 10, 10 and 20 bytes without
 * separators; a reply is read as a 20-byte name followed by an address of up to 20 bytes.
 */
#include "net/address_request.h"

#include <gtest/gtest.h>

#include "platform/gbk.h"
#include "sim/name_server.h"

namespace {

TEST(AddressRequest, SixtyBytesOfPaddedAndCutFields) {
  const std::string r = buildAddressRequest("DVR-1", "user", "pw", "10.0.0.5");
  ASSERT_EQ(r.size(), 60u);
  EXPECT_EQ(r, std::string("DVR-1") + std::string(15, ' ') + "user      " + "pw        " +
                   "10.0.0.5" + std::string(12, ' '));
  const std::string longer =
      buildAddressRequest(std::string(30, 'n'), "", "", "a-host-name-longer-than-twenty.example");
  ASSERT_EQ(longer.size(), 60u);
  EXPECT_EQ(longer.substr(0, 20), std::string(20, 'n'));
  // The address field starts at 20 + 10 + 10 = 40.
  EXPECT_EQ(longer.substr(40), "a-host-name-longer-t");
  // A GBK name is cut between characters, never inside one.
  const std::string name = buildAddressRequest("一二三四五六七八九十一", "", "", "");
  // Each character takes two GBK bytes, so ten of the eleven fill the 20 bytes.
  EXPECT_EQ(name.substr(0, 20), platform::utf8ToGbk("一二三四五六七八九十"));
}

TEST(AddressReply, NameAndAddressTrimmed) {
  struct Case {
    std::string datagram;
    bool valid;
    std::string name;
    std::string address;
  };
  // In the third reply the address field ends at byte 40, so the text behind it is ignored. Either
  // field being blank, or a line feed inside the address, voids the reply.
  const Case cases[] = {
      {"DVR-1               10.1.2.3            ", true, "DVR-1", "10.1.2.3"},
      {"  DVR-1             10.1.2.3", true, "DVR-1", "10.1.2.3"},
      {"DVR-1               host.example.com    trailing", true, "DVR-1", "host.example.com"},
      {"DVR-1               ", false, "", ""},
      {"DVR-1", false, "", ""},
      {"                    10.1.2.3", false, "", ""},
      {"", false, "", ""},
      {std::string("DVR-1               10.1\n2.3"), false, "", ""},
  };
  for (const Case& c : cases) {
    const auto r = parseAddressReply(c.datagram);
    EXPECT_EQ(r.has_value(), c.valid) << '"' << c.datagram << '"';
    if (r && c.valid) {
      EXPECT_EQ(r->Name, c.name);
      EXPECT_EQ(r->Address, c.address);
    }
  }
}

TEST(AddressReply, TheSimulatedNameServerAnswersWhatTheClientReads) {
  sim::SimConfig config;
  config.nameTable.insert(QStringLiteral("北京一号"), QStringLiteral("10.9.8.7"));
  const std::string request = buildAddressRequest("北京一号", "", "", "1.1.1.1");
  const auto reply = sim::nameServerReplyFor(QByteArray::fromStdString(request), config);
  ASSERT_TRUE(reply.has_value());
  const auto parsed = parseAddressReply(reply->toStdString());
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(parsed->Name, "北京一号");
  EXPECT_EQ(parsed->Address, "10.9.8.7");
  // Wrong name-server credentials get no answer.
  config.nameServerUser = QStringLiteral("ns");
  EXPECT_FALSE(sim::nameServerReplyFor(QByteArray::fromStdString(request), config));
}

}  // namespace

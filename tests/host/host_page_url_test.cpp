#include "host/host_page_url.h"

#include <gtest/gtest.h>

namespace {

TEST(HostPageUrl, FindsHostAndPortAsTheBrowserAnswerGivesThem) {
  struct Case {
    const char* argument;
    std::optional<HostAndPort> expected;
  };
  const Case cases[] = {
      {"http://192.168.1.20/index.htm", HostAndPort{"192.168.1.20", 80}},
      {"http://192.168.1.20:8080/index.htm", HostAndPort{"192.168.1.20", 8080}},
      {"http://192.168.1.20:abc/index.htm", HostAndPort{"192.168.1.20", 80}},
      {"http://192.168.1.20/", HostAndPort{"192.168.1.20", 80}},
      {"http://dvr.example/a/b/c", HostAndPort{"dvr.example", 80}},
      {"192.168.1.5", HostAndPort{"192.168.1.5", 80}},  // bare hosts get "http://"
      {"192.168.1.5:8080", HostAndPort{"192.168.1.5", 8080}},
      {"", std::nullopt},
      // IPv6 literals keep their colons; the port follows the "]".
      {"http://[::1]:8080/", HostAndPort{"::1", 8080}},
      {"http://[fe80::1]/index.htm", HostAndPort{"fe80::1", 80}},
      {"[::1]", HostAndPort{"::1", 80}},
      {"http://[::1/", std::nullopt},
      {"http://[::1]x/", std::nullopt},
      {"http://[]:80/", std::nullopt},
      // A number that is no port never reaches a socket.
      {"http://10.0.0.1:0/", std::nullopt},
      {"http://10.0.0.1:65536/", std::nullopt},
      {"http://10.0.0.1:-80/", std::nullopt},
      {"http://10.0.0.1:65535/", HostAndPort{"10.0.0.1", 65535}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FindWebHost(GetHostPageURL(QString::fromUtf8(c.argument))), c.expected) << c.argument;
  }
}

TEST(HostPageUrl, RawAnswersFollowTheSameRules) {
  // What a browser answers: the URL in quotes, a comma and the title in quotes.
  EXPECT_EQ(FindWebHost("\"http://10.0.0.2:81/x.htm\",\"DVR\""), (HostAndPort{"10.0.0.2", 81}));
  EXPECT_EQ(FindWebHost("\"http://\",\"DVR\""), std::nullopt);     // empty host
  EXPECT_EQ(FindWebHost("\"http://:8080/\",\"\""), std::nullopt);  // a port but no host
  EXPECT_EQ(FindWebHost("/"), std::nullopt);
}

TEST(HostPageUrl, StartUrlsThatCannotWorkAreRefused) {
  for (const char* good : {"http://127.0.0.1:8080/", "192.168.1.5", "192.168.1.5:8080",
                           "http://dvr.local/page.htm", "http://[::1]:8080/", "[::1]"}) {
    EXPECT_TRUE(IsUsableStartUrl(good, nullptr)) << good;
  }
  for (const char* bad : {"ftp://1.2.3.4/", "http://", "http://1.2.3.4:99999/", "http://a b/",
                          "http://1.2.3.4:0/", "::1", "http://[::1/"}) {
    QString why;
    EXPECT_FALSE(IsUsableStartUrl(bad, &why)) << bad;
    EXPECT_FALSE(why.isEmpty()) << bad;
  }
}

}  // namespace

/*
 * Pins the exact JSON text the cloud client posts for heartbeats, upgrade info and mails. A test
 * calls the client, cloud-sim records the request, and LastBody returns the received text, so
 * member order and escaping count as much as values. The moment of the call differs between runs,
 * so WithoutNow checks it and puts a fixed mark in its place. Offsets follow the process's TZ,
 * which a test must set before the call.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <regex>

#include "cloud/CloudDateTime.h"
#include "tests/cloud/CloudClientFixture.h"

using namespace qta;
using namespace qta::test;
using json = nlohmann::ordered_json;

namespace {

// Base64 of { "version":"V.3.3.0","factorial_users":57}
const std::string kInfo57 = R"({ "version":"V.3.3.0","factorial_users":57})";
const std::string kInfo57Base64 = "eyAidmVyc2lvbiI6IlYuMy4zLjAiLCJmYWN0b3JpYWxfdXNlcnMiOjU3fQ==";

// tzset makes the C library read the new TZ; setenv alone need not reach local-time conversions.
// The zone holds for the whole process, and this helper does not restore the earlier one.
void UseTimeZone(const char* zone) {
  setenv("TZ", zone, 1);
  tzset();
}

// The two fixed dates lie on either side of a daylight-saving change and have known offsets. The
// current moment may fall on either side, so its offset is a regular expression, such as -0[45]:00
// for New York.
struct ZoneCase {
  const char* zone;
  std::string julyOffset;     // of 2024-07-01
  std::string januaryOffset;  // of 2024-01-15
  std::string nowOffsetPattern;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in ZoneCase's namespace;
// failures then name the zone.
void PrintTo(const ZoneCase& zone, std::ostream* out) { *out << zone.zone; }

class CloudBodiesInZone : public CloudClientTest, public ::testing::WithParamInterface<ZoneCase> {
 protected:
  void SetUp() override { UseTimeZone(GetParam().zone); }
};

// A wall-clock time without a zone: the same value must read 08:00:00.250 in each tested zone,
// with that zone's offset behind it.
const TDateTime kJuly = EncodeDateTime({2024, 7, 1, 8, 0, 0, 250});

// The body with its "actual_datetime" replaced by "<now>", after checking that it is the moment of the call.
std::string WithoutNow(const std::string& body, TDateTime before, TDateTime after, const std::string& offsetPattern) {
  static const std::regex actual(R"x("actual_datetime":"([^"]*)")x");
  std::smatch match;
  EXPECT_TRUE(std::regex_search(body, match, actual)) << body;
  // EXPECT_TRUE does not stop the test; the unchanged body makes the caller's comparison fail too.
  if (match.empty()) return body;
  const std::string text = match[1];
  EXPECT_TRUE(std::regex_match(text, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3})" + offsetPattern))) << text;
  auto parsed = ParseISO8601(text);
  EXPECT_TRUE(parsed.has_value()) << text;
  // TDateTime counts days, so a second is 1/86400. The text stops at milliseconds: a call at
  // 10:00:00.1237 may be written as .123, just before the lower bound, and the margin absorbs
  // that.
  const TDateTime second = 1.0 / 86400;
  if (parsed) {
    EXPECT_TRUE(*parsed >= before - second && *parsed <= after + second) << text;
  }
  return std::string(match.prefix()) + R"("actual_datetime":"<now>")" + std::string(match.suffix());
}

}  // namespace

TEST_P(CloudBodiesInZone, DateTimeTextsCarryTheLocalOffsetOrZ) {
  EXPECT_EQ(cloud::CloudDateTimeText(kJuly), "2024-07-01T08:00:00.250" + GetParam().julyOffset);
  EXPECT_EQ(cloud::CloudDateTimeText(EncodeDateTime({2024, 1, 15, 23, 59, 59, 999})),
            "2024-01-15T23:59:59.999" + GetParam().januaryOffset);
}

TEST_P(CloudBodiesInZone, FullHeartbeatWithAndWithoutAContactAddress) {
  const std::string next = "2024-07-01T08:00:00.250" + GetParam().julyOffset;
  // Left without its closing brace because the contact member comes last when there is one; the
  // comparisons below add that member or the brace alone.
  const std::string common = R"x({"id_license":"LIC-1","aplicacio":"TALVORA","versio":"V.3.3.0 (x64)",)x"
                             R"("actual_datetime":"<now>","next_datetime":")" +
                             next + R"(","info":")" + kInfo57Base64 + "\"";
  const std::string path = "/aplicacio_client/keep_alive_i_versio_2";

  TDateTime before = Now();
  const std::string reply =
      client.KeepAlive("LIC-1", "TALVORA", "V.3.3.0", "boss@example.com,ops@example.com", kJuly, kInfo57);
  EXPECT_EQ(WithoutNow(cloud.LastBody(path), before, Now(), GetParam().nowOffsetPattern),
            common + R"(,"email_contact":"boss@example.com,ops@example.com"})");
  EXPECT_EQ(json::parse(reply)["result"], true);

  // Taken again so that the time window belongs to the second call.
  before = Now();
  client.KeepAlive("LIC-1", "TALVORA", "V.3.3.0", "", kJuly, kInfo57);
  EXPECT_EQ(WithoutNow(cloud.LastBody(path), before, Now(), GetParam().nowOffsetPattern), common + "}");
}

INSTANTIATE_TEST_SUITE_P(Zones, CloudBodiesInZone,
                         ::testing::Values(ZoneCase{"UTC", "Z", "Z", "Z"},
                                           ZoneCase{"America/New_York", "-04:00", "-05:00", "-0[45]:00"},
                                           ZoneCase{"Asia/Kolkata", "+05:30", "+05:30", R"(\+05:30)"}),
                         [](const auto& info) {
                           std::string name = info.param.zone;
                           for (char& c : name)
                             if (c == '/') c = '_';
                           return name;
                         });

TEST_F(CloudClientTest, ShortHeartbeatFormsAndTheUpgradeInfo) {
  UseTimeZone("UTC");
  client.KeepAlive("LIC-1", "TALVORA", kJuly);
  EXPECT_EQ(cloud.LastBody("/aplicacio_client/keep_alive"),
            R"({"id_license":"LIC-1","aplicacio":"TALVORA","next_datetime":"2024-07-01T08:00:00.250Z"})");

  // Empty version and empty info: "versio" is the suffix alone, "info" the empty text, no contact member.
  client.KeepAlive("LIC-1", "TALVORA", "", kJuly);
  // ordered_json keeps members as they were sent, so the list of names below also checks their
  // order.
  const json body = json::parse(cloud.LastBody("/aplicacio_client/keep_alive_i_versio_2"));
  std::vector<std::string> names;
  for (const auto& [name, value] : body.items()) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"id_license", "aplicacio", "versio", "actual_datetime", "next_datetime",
                                             "info"}));
  EXPECT_EQ(body["versio"], " (x64)");
  EXPECT_EQ(body["info"], "");

  client.KeepAliveAplicacio("LIC-1", "TALVORA", kInfo57);
  EXPECT_EQ(cloud.LastBody("/aplicacio_client/upgrade_info"),
            R"({"id_license":"LIC-1","aplicacio":"TALVORA","info":")" + kInfo57Base64 + "\"}");
}

// The received bodies hold one level of JSON escaping, and the mailbox must show the original
// characters again; a second escaping would leave extra backslashes there.
TEST_F(CloudClientTest, MailTextsAreEscapedOnceAndReachTheRelayIntact) {
  const std::string subject = "Say \"hi\" \\ then\tgo";
  const std::string html = "<p>Line \"one\"<br>C:\\logs\\</p>";
  std::string error = "untouched";

  EXPECT_TRUE(client.SendEmail("a@example.com,b@example.com", subject, html, error));
  EXPECT_EQ(cloud.LastBody("/send_email"), R"({"to":"a@example.com,b@example.com","subject":"Say \"hi\" \\ then\tgo",)"
                                           R"("body":"<p>Line \"one\"<br>C:\\logs\\</p>"})");

  // The second mail form sends a licence and no address. This heartbeat has to come first, since
  // its contact address becomes the recipient seen in mailbox[1].
  client.KeepAlive("LIC-1", "TALVORA", "V.3.3.0", "owner@example.com", Now(), "");
  EXPECT_TRUE(client.SendEmail("LIC-1", "TALVORA", subject, html, error));
  EXPECT_EQ(cloud.LastBody("/send_email_to_aplicacio_client"),
            R"({"id_license":"LIC-1","aplicacio":"TALVORA","subject":"Say \"hi\" \\ then\tgo",)"
            R"("body":"<p>Line \"one\"<br>C:\\logs\\</p>"})");
  EXPECT_EQ(error, "untouched");

  const json mailbox = cloud.Inspect("mailbox");
  ASSERT_EQ(mailbox.size(), 2u);
  EXPECT_EQ(mailbox[0]["to"], "a@example.com,b@example.com");
  EXPECT_EQ(mailbox[1]["to"], "owner@example.com");
  for (const auto& mail : mailbox) {
    EXPECT_EQ(mail["subject"], subject);
    EXPECT_EQ(mail["body"], html);
  }
}

// Without a count the override answers both calls. The second prefix says send_email_to_aplicacio,
// which is shorter than the path that form posts to.
TEST_F(CloudClientTest, RefusedMailsCarryTheirFormsPrefix) {
  cloud.Override({{"reply", {{"result", false}, {"status", 550}, {"message", "mailbox unavailable"}}}});
  std::string error;
  EXPECT_EQ(ErrorOf([&] { client.SendEmail("a@example.com", "s", "b", error); }),
            "ERROR POST-> apiNorvaneKeepAlive.send_email:550: mailbox unavailable");
  EXPECT_EQ(ErrorOf([&] { client.SendEmail("LIC-1", "TALVORA", "s", "b", error); }),
            "ERROR POST-> apiNorvaneKeepAlive.send_email_to_aplicacio:550: mailbox unavailable");
}

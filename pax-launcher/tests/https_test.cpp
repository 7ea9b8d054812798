// The HTTPS client against the loopback server: error texts, stages and bodies.
#include "platform/https.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "embed/root_certs.h"
#include "loopback_server.h"

namespace {

using pax::net::GetError;
using pax::net::HttpsClient;

// GoogleTest builds a new fixture object for each test, so the rules, served files and request log
// of one test don't reach the next. The server is declared before the client, so it is up before
// the client exists and is stopped after the client is gone.
class Https : public ::testing::Test {
 protected:
  pax::testing::LoopbackServer server;
  HttpsClient client{pax::net::trust_anchors()};
};

TEST_F(Https, StatusErrorsNameTheAnsweringUrl) {
  server.set_rules(R"({"/a": {"redirect": "/b"}, "/b": {"status": 404}, "/c": {"status": 500}})");
  std::string body;
  // The client follows the redirect itself. The error then starts with the URL that gave the 404,
  // /b, and adds the URL first asked for, /a, in brackets.
  const auto redirected = client.get(server.origin() + "/a", body);
  ASSERT_FALSE(redirected);
  EXPECT_EQ(redirected.error().stage, GetError::Stage::Request);
  EXPECT_EQ(redirected.error().text,
            server.origin() + "/b: status code 404 (redirected from " + server.origin() + "/a)");
  const auto direct = client.get(server.origin() + "/c", body);
  ASSERT_FALSE(direct);
  EXPECT_EQ(direct.error().text, server.origin() + "/c: status code 500");
  EXPECT_EQ(body, "");  // error bodies are not delivered
}

TEST_F(Https, TransportFailureKinds) {
  // The first row aims at the port where the test server really listens, so a client that ignored
  // the scheme would reach it. The last row lacks the closing bracket of its IPv6 address.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"http://127.0.0.1:" + std::to_string(server.port()) + "/x", "Unknown Scheme"},
      {"ftp://127.0.0.1/x", "Unknown Scheme"},
      {"https://127.0.0.1:1/x", "Connection Failed"},
      {"https://[::1/x", "Bad URL"},
  };
  std::string body;
  for (const auto& [url, kind] : cases) {
    const auto e = client.get(url, body);
    ASSERT_FALSE(e) << url;
    EXPECT_EQ(e.error().stage, GetError::Stage::Request) << url;
    // Only the URL and the kind are compared, because the detail behind the second colon may
    // depend on the system.
    EXPECT_TRUE(e.error().text.starts_with(url + ": " + kind + ": ")) << e.error().text;
  }
  // The refused schemes never got as far as a request, even with the server's own port in the URL.
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(Https, RedirectsToPlainHttpAreRefused) {
  server.set_rules(R"({"/a": {"redirect": "http://127.0.0.1:)" + std::to_string(server.port()) +
                   R"(/b"}})");
  std::string body;
  const auto e = client.get(server.origin() + "/a", body);
  ASSERT_FALSE(e);
  // The text names /a, the URL that was being fetched, and not the plain HTTP address it pointed
  // to.
  EXPECT_TRUE(e.error().text.starts_with(server.origin() + "/a: Unknown Scheme")) << e.error().text;
}

TEST_F(Https, BodiesArriveDecodedInBoundedPieces) {
  std::string big;
  // The text runs 0,7919,15838, and so on. Since the numbers keep growing, a lost, doubled or
  // swapped piece can't go unnoticed in the comparison.
  for (int i = 0; big.size() < 700'000; ++i) big += std::to_string(i * 7919) + ",";
  server.put("/big", big);
  server.set_rules(R"({"/gz": {"redirect": "/big"}, "/big": {"gzip": true}})");
  std::string got;
  std::size_t largest = 0;
  // The receiver returns an empty string to go on. Any other string ends the transfer with that
  // text, as the "no room" case below shows.
  const auto e = client.get(server.origin() + "/gz", [&](std::span<const std::uint8_t> piece) {
    largest = std::max(largest, piece.size());
    got.append(reinterpret_cast<const char*>(piece.data()), piece.size());
    return std::string();
  });
  EXPECT_TRUE(e) << e.error().text;
  EXPECT_EQ(got, big);
  // The limit is 256 KiB, so a body of at least 700,000 bytes has to come in three pieces or more.
  EXPECT_LE(largest, 262'144u);
}

TEST_F(Https, BrokenBodiesAreBodyErrors) {
  server.put("/cut", std::string(100'000, 'x'));
  server.set_rules(R"({"/cut": {"close_after": 1000}})");
  std::string body;
  const auto cut = client.get(server.origin() + "/cut", body);
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error().stage, GetError::Stage::Body);
  EXPECT_FALSE(cut.error().timeout);
  // A body error carries no URL, unlike the request errors above, which begin with it.
  EXPECT_EQ(cut.error().text.find(server.origin()), std::string::npos) << cut.error().text;

  server.put("/ok", "fine");
  const auto refused = client.get(server.origin() + "/ok", [](std::span<const std::uint8_t>) {
    return std::string("no room");
  });
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().stage, GetError::Stage::Body);
  // This flag tells a refusal by the receiver from a fault of the connection, since both are body
  // errors.
  EXPECT_TRUE(refused.error().sink_failed);
  EXPECT_EQ(refused.error().text, "no room");
}

// The read timeout is about time without any byte, header bytes included.
TEST_F(Https, HeaderBytesCountAsDataForTheReadTimeout) {
  // With a limit of one second, the slow header passes because its bytes come 0.1 s apart,
  // although the whole takes longer than the limit. The stall of 4 s goes past it.
  HttpsClient impatient(pax::net::trust_anchors(), std::chrono::seconds(1));
  server.put("/slow", "fine");
  server.put("/stall", "fine");
  server.set_rules(R"({"/slow": {"header_drip": 0.1}, "/stall": {"header_stall": 4}})");
  std::string body;
  const auto slow = impatient.get(server.origin() + "/slow", body);  // one line takes 3 s
  EXPECT_TRUE(slow) << slow.error().text;
  EXPECT_EQ(body, "fine");
  const auto stalled = impatient.get(server.origin() + "/stall", body);
  ASSERT_FALSE(stalled);
  EXPECT_TRUE(stalled.error().timeout);
  EXPECT_EQ(stalled.error().stage, GetError::Stage::Request);
  EXPECT_EQ(stalled.error().text,
            server.origin() + "/stall: Network Error: timed out reading response");
}

TEST_F(Https, PublicRootsDoNotTrustTheTestServer) {
  server.put("/ok", "fine");
  const auto roots = vel::embedded::root_certs();
  HttpsClient product({roots.data(), roots.size()});
  std::string body;
  const auto e = product.get(server.origin() + "/ok", body);
  ASSERT_FALSE(e);
  EXPECT_TRUE(e.error().text.starts_with(server.origin() + "/ok: Connection Failed: "))
      << e.error().text;
  // The same URL works with the fixture's client, so the failure above comes from the set of roots
  // and not from a broken server.
  EXPECT_TRUE(client.get(server.origin() + "/ok", body));
  EXPECT_EQ(body, "fine");
}

}  // namespace

// The embedded trust anchors are the bundle the build was given.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "embed/root_certs.h"
#include "sha.h"

TEST(Embedded, RootCertificatesAreTheSystemBundle) {
  std::ifstream in(PAX_ROOTS_PEM_FILE, std::ios::binary);
  const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto blob = vel::embedded::root_certs();
  // A bundle file that cannot be opened reads as an empty string, which would equal an empty blob;
  // the size floor rules that match out.
  ASSERT_GT(file.size(), 1000u);
  EXPECT_EQ(blob.size(), file.size());
  EXPECT_EQ(vel::digest_hex(vel::sha256({blob.data(), blob.size()})),
            vel::digest_hex(vel::sha256(file)));
  // The PEM header is 27 bytes long, so the blob must begin directly with a certificate.
  const std::string head(reinterpret_cast<const char*>(blob.data()), 27);
  EXPECT_EQ(head, "-----BEGIN CERTIFICATE-----");
}

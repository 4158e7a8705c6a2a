#include "qv/platform/secret.hpp"

#include <gtest/gtest.h>

#include "qv/platform/files.hpp"
#include "qv/testing/temp_dir.hpp"
#include "file_mode.hpp"

namespace qv::platform {
namespace {

using qv::testing::TempDir;

#ifdef _WIN32
// The system seals for this user; there is no key file of ours.
TEST(Secret, RoundTripsThroughTheSystemAndRejectsTampering) {
  auto sealed = protect_secret("bot-token:123");
  ASSERT_TRUE(sealed) << sealed.error();
  EXPECT_EQ(sealed->find("bot-token"), std::string::npos);
  // The prefix is the system's header, read from a text sealed now.
  const std::string prefix = sealed_text_prefix();
  EXPECT_GE(prefix.size(), 24u);
  EXPECT_TRUE(sealed->starts_with(prefix)) << *sealed;
  EXPECT_EQ(sealed->find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
            std::string::npos);
  EXPECT_EQ(sealed->size() % 4, 0u);
  const auto opened = unprotect_secret(*sealed);
  EXPECT_EQ(opened.form, SecretForm::Opened);
  EXPECT_EQ(opened.text, "bot-token:123");
  const auto empty = protect_secret("");
  ASSERT_TRUE(empty);
  EXPECT_EQ(unprotect_secret(*empty).form, SecretForm::Opened);

  // Ours but damaged (past the header): it must not come back as a
  // credential.
  std::string tampered = *sealed;
  const std::size_t at = tampered.size() - 8;
  tampered[at] = tampered[at] == 'A' ? 'B' : 'A';
  const auto damaged = unprotect_secret(tampered);
  EXPECT_EQ(damaged.form, SecretForm::Unopenable);
  EXPECT_EQ(damaged.text, "");
  EXPECT_FALSE(damaged.error.empty());
}
#else
TEST(Secret, RoundTripsWithPrivateKeyFileAndRejectsTampering) {
  TempDir dir;
  ::setenv("XDG_DATA_HOME", dir.path().c_str(), 1);
  auto sealed = protect_secret("bot-token:123");
  ASSERT_TRUE(sealed) << sealed.error();
  EXPECT_EQ(sealed->find("bot-token"), std::string::npos);
  EXPECT_TRUE(sealed->starts_with(kSealedTextPrefix));
  EXPECT_NE(*protect_secret("bot-token:123"), *sealed);  // fresh nonce each time
  const auto opened = unprotect_secret(*sealed);
  EXPECT_EQ(opened.form, SecretForm::Opened);
  EXPECT_EQ(opened.text, "bot-token:123");

  EXPECT_EQ(mode_of(dir / "quelvane/secret.key"), 0600u);

  // Ours but damaged: it must not come back as a credential.
  std::string tampered = *sealed;
  tampered[tampered.size() / 2] = tampered[tampered.size() / 2] == 'A' ? 'B' : 'A';
  const auto damaged = unprotect_secret(tampered);
  EXPECT_EQ(damaged.form, SecretForm::Unopenable);
  EXPECT_EQ(damaged.text, "");
  EXPECT_FALSE(damaged.error.empty());

  // Another user's key (or a lost key file) cannot open it either.
  TempDir other;
  ::setenv("XDG_DATA_HOME", other.path().c_str(), 1);
  const auto foreign = unprotect_secret(*sealed);
  EXPECT_EQ(foreign.form, SecretForm::Unopenable);
  EXPECT_EQ(foreign.text, "");
  EXPECT_EQ(sealed_text_prefix(), kSealedTextPrefix);
}
#endif

// Texts that were never sealed read exactly as stored, Base64 or not, so a
// credential typed into the file by hand keeps working.
TEST(Secret, TextsWithoutTheHeaderAreNotSealed) {
  TempDir dir;
#ifndef _WIN32
  ::setenv("XDG_DATA_HOME", dir.path().c_str(), 1);
#endif
  const std::string prefix = sealed_text_prefix();
  for (const std::string& text : {std::string(), std::string("not base64 !"), std::string("MTIzNDU2Nzg="),
                                 std::string("123456789012"), prefix + " not base64",
                                 std::string("123456:ABCdefGHIjkl_mnoPQRstu-vwxYZ")}) {
    const auto read = unprotect_secret(text);
    EXPECT_EQ(read.form, SecretForm::NotSealed) << text;
    EXPECT_EQ(read.text, text);
  }
  // No key file is made just to read a plain text.
  EXPECT_FALSE(std::filesystem::exists(dir / "quelvane/secret.key"));
}

}  // namespace
}  // namespace qv::platform

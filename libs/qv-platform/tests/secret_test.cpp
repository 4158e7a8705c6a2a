#include "qv/platform/secret.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "qv/platform/files.hpp"
#include "qv/testing/temp_dir.hpp"

namespace qv::platform {
namespace {

using qv::testing::TempDir;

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

  struct stat info {};
  ASSERT_EQ(::stat((dir / "quelvane/secret.key").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);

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
}

// Texts that were never sealed read exactly as stored, Base64 or not, so a
// credential typed into the file by hand keeps working.
TEST(Secret, TextsWithoutTheHeaderAreNotSealed) {
  TempDir dir;
  ::setenv("XDG_DATA_HOME", dir.path().c_str(), 1);
  for (const std::string text : {"", "not base64 !", "MTIzNDU2Nzg=", "123456789012", "UVZTRUMB not base64",
                                 "123456:ABCdefGHIjkl_mnoPQRstu-vwxYZ"}) {
    const auto read = unprotect_secret(text);
    EXPECT_EQ(read.form, SecretForm::NotSealed) << text;
    EXPECT_EQ(read.text, text);
  }
  // No key file is made just to read a plain text.
  EXPECT_FALSE(std::filesystem::exists(dir / "quelvane/secret.key"));
}

}  // namespace
}  // namespace qv::platform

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
  EXPECT_NE(*protect_secret("bot-token:123"), *sealed);  // fresh nonce each time
  EXPECT_EQ(*unprotect_secret(*sealed), "bot-token:123");

  struct stat info {};
  ASSERT_EQ(::stat((dir / "quelvane/secret.key").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  std::string tampered = *sealed;
  tampered[tampered.size() / 2] = tampered[tampered.size() / 2] == 'A' ? 'B' : 'A';
  EXPECT_FALSE(unprotect_secret(tampered));
  EXPECT_FALSE(unprotect_secret("not base64 !"));
  EXPECT_FALSE(unprotect_secret(""));

  // Another user's key cannot open it.
  TempDir other;
  ::setenv("XDG_DATA_HOME", other.path().c_str(), 1);
  EXPECT_FALSE(unprotect_secret(*sealed));
}

}  // namespace
}  // namespace qv::platform

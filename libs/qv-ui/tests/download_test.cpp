// The catalog fetch and the installer download over HTTPS against the
// update site's stand-in, trusted through the test's own authority.
#include "qv/ui/updates/download.hpp"
#include "qv/ui/updates/update_workers.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "qv/base/fake_clock.hpp"
#include "qv/testing/owner_only.hpp"
#include "qv/testing/temp_dir.hpp"
#include "qv/testing/update_site.hpp"
#include "qv/testing/web_peer_standin.hpp"

namespace qv::ui {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using qv::testing::WebPeerAnswer;
using qv::testing::WebPeerStandin;

const std::string kCatalogTarget = "/downloads/catalog.json";

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& item : fs::directory_iterator(folder)) names.push_back(item.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class DownloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto started = WebPeerStandin::start();
    ASSERT_TRUE(started) << started.error();
    peers_ = std::move(*started);
    site_ = {.verifying_key = key_.public_base64,
             .base_url = qv::testing::kUpdateSiteUrl + "/",
             .test_route = http::HttpAgentTestRoute{.port = peers_->port(), .ca_file = peers_->certificate_file()}};
    installer_ = std::string(200'000, '\0');
    for (std::size_t i = 0; i < installer_.size(); ++i) installer_[i] = static_cast<char>(i * 7 + i / 251);
    const Json entry = qv::testing::catalog_entry("muster", "1.6.0", installer_);
    entry_ = {.id = "muster", .version = "1.6.0", .file = entry["file"], .size = installer_.size(),
              .sha256 = entry["sha256"]};
  }

  Result<fs::path> download(const fs::path& root, std::vector<std::uint64_t>* totals = nullptr,
                            const std::function<void()>& on_first_block = {}) {
    return download_update(
        site_, entry_,
        [&](std::uint64_t total) {
          if (totals) totals->push_back(total);
          if (on_first_block && total > 0 && (!totals || totals->size() == 1)) on_first_block();
        },
        root);
  }

  void serve_installer(WebPeerAnswer answer) { peers_->serve_update("/downloads/" + entry_.file, std::move(answer)); }

  qv::testing::CatalogKey key_ = qv::testing::make_catalog_key();
  std::unique_ptr<WebPeerStandin> peers_;
  UpdateSite site_;
  std::string installer_;
  Entry entry_;
  qv::testing::TempDir temp_;
};

TEST_F(DownloadTest, CatalogThroughRedirectsStatusesAndTheSizeCap) {
  const std::string catalog = qv::testing::signed_catalog(
      key_, Json{{"apps", Json::array({qv::testing::catalog_entry("muster", "1.6.0", installer_)})}}.dump());
  EXPECT_EQ(downloads_base_url(site_), "https://updates.quelvane.test/downloads");

  peers_->serve_update(kCatalogTarget, {.body = catalog, .redirects = 5});
  auto fetched = fetch_catalog(site_);
  ASSERT_TRUE(fetched) << fetched.error();
  ASSERT_EQ(fetched->apps.size(), 1u);
  EXPECT_EQ(fetched->apps[0].sha256, entry_.sha256);

  peers_->serve_update(kCatalogTarget, {.body = catalog, .redirects = 6});
  EXPECT_EQ(fetch_catalog(site_).error(), "network error (Too Many Redirects)");
  peers_->serve_update(kCatalogTarget, {.status = 503, .body = "busy"});
  EXPECT_EQ(fetch_catalog(site_).error(), "the site answered 503");

  // Exactly at the cap (trailing white space is still one JSON document),
  // then one byte over it.
  std::string full = catalog + std::string(kCatalogLimit - catalog.size(), ' ');
  peers_->serve_update(kCatalogTarget, {.body = full});
  fetched = fetch_catalog(site_);
  ASSERT_TRUE(fetched) << fetched.error();
  EXPECT_EQ(fetched->apps.size(), 1u);
  peers_->serve_update(kCatalogTarget, {.body = full + " "});
  fetched = fetch_catalog(site_);
  ASSERT_FALSE(fetched);
  EXPECT_NE(fetched.error(), kBadSignature);

  // Without the test's authority the site's certificate is not trusted.
  auto other = WebPeerStandin::start();
  ASSERT_TRUE(other) << other.error();
  UpdateSite untrusted = site_;
  untrusted.test_route->ca_file = (*other)->certificate_file();
  EXPECT_EQ(fetch_catalog(untrusted).error(), "network error (TLS Failed)");
}

// The one check: 5 s on its clock, then the first entry of this id, offered
// only when newer; without a key nothing is asked of the site.
TEST_F(DownloadTest, CheckWorkerOffersTheFirstEntryOfItsIdWhenNewer) {
  const auto entry = [&](const std::string& id, const std::string& version) {
    return qv::testing::catalog_entry(id, version, installer_);
  };
  struct Case {
    const char* name;
    Json apps;
    std::optional<std::string> offered;
  };
  const Case cases[] = {
      {"newer", Json::array({entry("warden", "9.0"), entry("muster", "1.6.0")}), "1.6.0"},
      {"first of the id decides", Json::array({entry("muster", "1.5.3"), entry("muster", "1.6.0")}), std::nullopt},
      {"no entry of the id", Json::array({entry("warden", "9.0")}), std::nullopt},
  };
  for (const Case& c : cases) {
    peers_->serve_update(kCatalogTarget, {.body = qv::testing::signed_catalog(key_, Json{{"apps", c.apps}}.dump())});
    UpdateLink link{.channel = Channel<UpdateEvent>::create(), .shell_open = std::make_shared<std::atomic<bool>>(true)};
    FakeClock clock;
    update_check_worker(link, "muster", "1.5.3", site_, clock);
    EXPECT_EQ(clock.elapsed(), std::chrono::seconds(5)) << c.name;
    const auto event = link.channel->try_receive();
    ASSERT_TRUE(event) << c.name;
    const auto& available = std::get<UpdateEvent::Available>(event->kind);
    EXPECT_EQ(available.entry ? std::optional(available.entry->version) : std::nullopt, c.offered) << c.name;
    EXPECT_FALSE(link.channel->try_receive()) << c.name;
  }
  const auto asked = peers_->requests().size();
  UpdateSite keyless = site_;
  keyless.verifying_key.clear();
  UpdateLink link{.channel = Channel<UpdateEvent>::create()};
  FakeClock clock;
  update_check_worker(link, "muster", "1.5.3", keyless, clock);
  EXPECT_FALSE(std::get<UpdateEvent::Available>(link.channel->try_receive()->kind).entry);
  // A shell gone during the wait: nothing fetched, nothing sent.
  link.shell_open = std::make_shared<std::atomic<bool>>(false);
  update_check_worker(link, "muster", "1.5.3", site_, clock);
  EXPECT_FALSE(link.channel->try_receive());
  EXPECT_EQ(peers_->requests().size(), asked);
}

TEST_F(DownloadTest, ExactBodyGivesTheInstallerAndOnlyThePartFileMeanwhile) {
  serve_installer({.body = installer_, .content_type = "application/octet-stream", .pause_midway = std::chrono::milliseconds(200)});
  const fs::path folder = temp_.path() / "QuelvaneTools";
  // An older download of the same name is replaced.
  ASSERT_TRUE(qv::testing::create_owner_only_folder(folder));
  std::ofstream(folder / entry_.file) << "old";
  std::vector<std::string> during;
  std::vector<std::uint64_t> totals;
  const auto path = download(temp_.path(), &totals, [&] { during = names_in(folder); });
  ASSERT_TRUE(path) << path.error();
  EXPECT_EQ(*path, folder / entry_.file);
  EXPECT_EQ(during, (std::vector<std::string>{entry_.file, entry_.file + ".part"}));
  EXPECT_EQ(names_in(folder), std::vector<std::string>{entry_.file});
  std::ifstream in(*path, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), installer_);
  ASSERT_GE(totals.size(), 2u);  // the pause splits the body
  EXPECT_EQ(totals.back(), installer_.size());
  for (std::size_t i = 1; i < totals.size(); ++i) {
    EXPECT_GT(totals[i], totals[i - 1]);
    EXPECT_LE(totals[i] - totals[i - 1], 65'536u);
  }
  EXPECT_TRUE(qv::testing::only_owner_can_reach(folder));
}

TEST_F(DownloadTest, ShortLongOrUpperCaseDigestLeavesNothing) {
  Entry upper = entry_;
  for (char& c : upper.sha256) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  struct Case {
    const char* name;
    std::string body;
    Entry entry;
  };
  const Case cases[] = {{"one byte short", installer_.substr(1), entry_},
                        {"one byte long", installer_ + "x", entry_},
                        {"upper-case digest", installer_, upper}};
  for (const Case& c : cases) {
    serve_installer({.body = c.body});
    const auto path = download_update(site_, c.entry, [](std::uint64_t) {}, temp_.path());
    ASSERT_FALSE(path) << c.name;
    EXPECT_EQ(path.error(), kDownloadMismatch) << c.name;
    EXPECT_TRUE(names_in(temp_.path() / "QuelvaneTools").empty()) << c.name;
  }
}

TEST_F(DownloadTest, CutBodyIsAnInterruptionAndTheNextAttemptSucceeds) {
  serve_installer({.body = installer_, .cut_after = 70'000});
  auto path = download(temp_.path());
  ASSERT_FALSE(path);
  // The connection ends without TLS's closing message: curl's OpenSSL
  // reads a body cut short, Windows' Schannel a failed receive.
#ifdef _WIN32
  EXPECT_EQ(path.error(), "Download interrupted: network error (Receive Failed)");
#else
  EXPECT_EQ(path.error(), "Download interrupted: network error (Body Cut Short)");
#endif
  EXPECT_TRUE(fs::exists(temp_.path() / "QuelvaneTools" / (entry_.file + ".part")));

  peers_->serve_update("/downloads/" + entry_.file, {.status = 404});
  EXPECT_EQ(download(temp_.path()).error(), "the site answered 404");

  serve_installer({.body = installer_});
  path = download(temp_.path());
  ASSERT_TRUE(path) << path.error();
  EXPECT_EQ(names_in(temp_.path() / "QuelvaneTools"), std::vector<std::string>{entry_.file});
}

TEST_F(DownloadTest, FolderThatIsALinkAnotherUsersOrOpenToOthersIsRefused) {
  serve_installer({.body = installer_});
  const fs::path elsewhere = temp_.path() / "elsewhere";
  fs::create_directories(elsewhere);
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> make;
    std::string why;
  };
  const Case cases[] = {
      {"a link", [&](const fs::path& f) { fs::create_directory_symlink(elsewhere, f); }, "is a link, not a folder"},
      {"open to others", [](const fs::path& f) { ASSERT_TRUE(qv::testing::create_folder_open_to_others(f)); },
       "other users can reach it"},
      {"another user's",
       [](const fs::path& f) {
         ASSERT_TRUE(qv::testing::create_owner_only_folder(f));
         ASSERT_TRUE(qv::testing::give_to_another_user(f));
       },
       "belongs to another user"},
  };
  // Only root (on Windows a user with the right to restore files, and not
  // under Wine) can give a folder away; links on Windows need a right of
  // their own, and Wine makes none.
  qv::testing::TempDir probe;
  std::error_code no_link;
  fs::create_directory_symlink(elsewhere, probe / "link", no_link);
  const std::map<std::string, std::string> unavailable = {
      {"a link", no_link ? "this user cannot make a link to a folder: " + no_link.message() : ""},
      {"another user's", qv::testing::give_to_another_user(probe.path()) ? "" : "this user cannot give a folder away"},
  };
  for (const Case& c : cases) {
    const auto why = unavailable.find(c.name);
    if (why != unavailable.end() && !why->second.empty()) {
      std::printf("skipped \"%s\": %s\n", c.name, why->second.c_str());
      continue;
    }
    for (const bool top : {true, false}) {
      qv::testing::TempDir root;
      const fs::path folder = top ? root.path() / "user" : root.path() / "user" / "QuelvaneTools";
      if (!top) {
        ASSERT_TRUE(qv::testing::create_owner_only_folder(root.path() / "user"));
      }
      c.make(folder);
      const auto path = download(root.path() / "user");
      ASSERT_FALSE(path) << c.name;
      EXPECT_EQ(path.error(), folder.string() + ": " + c.why) << c.name;
      EXPECT_TRUE(names_in(elsewhere).empty());
    }
  }
}

}  // namespace
}  // namespace qv::ui

#include "qv/config/accounts.hpp"

#include <gtest/gtest.h>

#include "qv/base/path_text.hpp"
#include "qv/config/json_files.hpp"
#include "qv/platform/files.hpp"
#include "qv/testing/environment.hpp"
#include "qv/testing/owner_only.hpp"
#include "qv/testing/temp_dir.hpp"

namespace qv::config {
namespace {

namespace fs = std::filesystem;
using qv::testing::TempDir;

// The variable the platform takes the user's profile folder from.
#ifdef _WIN32
constexpr const char* kHomeVariable = "USERPROFILE";
#else
constexpr const char* kHomeVariable = "HOME";
#endif

std::vector<std::int64_t> ports_of(const std::vector<Account>& accounts) {
  std::vector<std::int64_t> out;
  for (const auto& a : accounts) out.push_back(a.cdp_port);
  return out;
}

Account with_port(std::int64_t port, bool enabled = true) {
  Account a;
  a.cdp_port = port;
  a.enabled = enabled;
  return a;
}

class AccountsFile : public ::testing::Test {
 protected:
  void SetUp() override { store_.path = dir_ / "config" / "accounts.json"; }
  void put(const std::string& text) { ASSERT_TRUE(qv::platform::write_file_atomic(store_.path, text)); }
  TempDir dir_;
  AccountStore store_;
};

TEST_F(AccountsFile, BareArrayGivesOneNormalisedAccount) {
  put(R"([{"name": "A"}])");
  reload_accounts(store_);
  ASSERT_EQ(store_.accounts.size(), 1u);
  const Account& a = store_.accounts[0];
  EXPECT_EQ(a.name, "A");
  EXPECT_TRUE(a.enabled);
  EXPECT_FALSE(a.post_via_socket);
  EXPECT_EQ(a.cdp_port, 9222);
  EXPECT_TRUE(a.publisher);
}

TEST_F(AccountsFile, ShapesThatHoldNoList) {
  const std::pair<const char*, std::optional<std::size_t>> cases[] = {
      {R"({"accounts": {"name": "A"}})", 0},
      {R"({"other": []})", 0},
      {R"({"accounts": [{}, {}, {}, {}, {}, {}]})", 4},
      {R"({"accounts": [1, "x"]})", 2},  // elements that are no object give default accounts
      {R"({"accounts": [}")", std::nullopt},
      {"\xEF\xBB\xBF[]", std::nullopt},
  };
  for (const auto& [text, count] : cases) {
    put(text);
    auto read = read_accounts_file(store_.path);
    ASSERT_EQ(read.has_value(), count.has_value()) << text;
    if (read) {
      EXPECT_EQ(read->size(), *count) << text;
    }
  }
  EXPECT_FALSE(read_accounts_file(dir_ / "missing.json"));
}

TEST(AccountFromJson, MembersAndPorts) {
  const Json full = Json::parse(R"({"name": 5, "login": " l ", "password": "p", "enabled": 0, "publisher": "yes",
                                    "post_method": "socket", "cdp_port": " 9300 ", "profile_dir": "/p"})");
  const Account a = account_from_json(full, 0);
  EXPECT_EQ(a.name, "5");
  EXPECT_EQ(a.login, " l ");  // nothing is trimmed
  EXPECT_FALSE(a.enabled);
  EXPECT_TRUE(a.publisher);
  EXPECT_TRUE(a.post_via_socket);
  EXPECT_EQ(a.cdp_port, 9300);
  EXPECT_EQ(a.profile_dir, "/p");

  // Ports that no browser can use count as absent: 9222 + position.
  const std::pair<Json, std::int64_t> ports[] = {
      {"+", 9224},   {0, 9224},        {"+9301", 9301},  {9302.9, 9302}, {-5, 9224},
      {65536, 9224}, {1e300, 9224},    {"12a", 9224},    {true, 9224},   {65535, 65535},
      {"-1", 9224},  {nullptr, 9224},
  };
  for (const auto& [value, expected] : ports) {
    EXPECT_EQ(account_from_json(Json{{"cdp_port", value}}, 2).cdp_port, expected) << value.dump();
  }
  EXPECT_EQ(account_from_json(Json::array(), 1).cdp_port, 9223);
  EXPECT_EQ(dump_compact(account_to_json(a)),
            R"({"name":"5","login":" l ","password":"p","enabled":false,"publisher":true,)"
            R"("post_method":"socket","cdp_port":9300,"profile_dir":"/p"})");
}

TEST(NormalizeAccounts, PortsAreDistinctAndStayInRange) {
  const std::pair<std::vector<std::int64_t>, std::vector<std::int64_t>> cases[] = {
      {{9222, 9222}, {9222, 9223}},
      {{9223, 0, 0}, {9223, 9224, 9225}},
      {{65535, 65535}, {65535, 9222}},
      {{65535, 65535, 65535, 65535}, {65535, 9222, 9223, 9224}},
      {{-1, 70000}, {9222, 9223}},
  };
  for (const auto& [in, expected] : cases) {
    std::vector<Account> accounts;
    for (auto p : in) accounts.push_back(with_port(p));
    normalize_accounts(accounts);
    EXPECT_EQ(ports_of(accounts), expected);
  }
}

TEST(NormalizeAccounts, Publishers) {
  std::vector<Account> accounts = {with_port(1, false), with_port(2), with_port(3)};
  accounts[0].publisher = true;
  normalize_accounts(accounts);
  EXPECT_FALSE(accounts[0].publisher);  // disabled accounts never publish
  EXPECT_TRUE(accounts[1].publisher);   // the first enabled one takes over
  EXPECT_FALSE(accounts[2].publisher);

  std::vector<Account> two = {with_port(1), with_port(2)};
  two[0].publisher = two[1].publisher = true;
  normalize_accounts(two);
  EXPECT_TRUE(two[0].publisher && two[1].publisher);

  std::vector<Account> none = {with_port(1, false)};
  normalize_accounts(none);
  EXPECT_FALSE(none[0].publisher);
}

TEST_F(AccountsFile, SaveWritesPrivateFileAndKeepsADamagedOne) {
  put(R"({"accounts": [{"name": "A"}, {"name": "B"},]})");  // one trailing comma
  reload_accounts(store_);
  EXPECT_TRUE(store_.accounts.empty());

  std::vector<Account> six(6, with_port(9222));
  ASSERT_TRUE(set_accounts(store_, six));
  EXPECT_EQ(ports_of(store_.accounts), (std::vector<std::int64_t>{9222, 9223, 9224, 9225}));

  EXPECT_TRUE(qv::testing::only_owner_can_reach(store_.path));
  bool kept = false;
  for (const auto& e : fs::directory_iterator(store_.path.parent_path())) {
    const std::string name = e.path().filename().string();
    if (name.rfind("accounts.json.bad-", 0) == 0) {
      kept = qv::platform::read_file(e.path()).value_or("").find("\"B\"") != std::string::npos;
    }
    EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
  }
  EXPECT_TRUE(kept);

  AccountStore again{store_.path, {}};
  reload_accounts(again);
  EXPECT_EQ(again.accounts.size(), 4u);
  EXPECT_EQ(enabled_accounts(again).size(), 4u);
}

// A file that parses but holds no usable list reads as no accounts; the
// save that follows (the program creates a first account then) must not
// destroy what was there.
TEST_F(AccountsFile, SaveKeepsAsideAFileOfAnotherShape) {
  struct Case {
    const char* text;
    bool kept;
  };
  const Case cases[] = {
      {R"({"accounts": {"name": "A", "password": "p"}})", true},  // "accounts" is no list
      {R"({"accounts": "A"})", true},
      {R"({"list": [{"name": "A"}]})", true},  // no "accounts" at all
      {R"([{"name": "A"}])", true},            // a bare list is read, but rewritten as an object
      {R"(5)", true},
      {R"({"accounts": [{"name": "A"}]})", false},
      {R"({})", false},
      {"", false},
  };
  for (const auto& c : cases) {
    TempDir dir;
    AccountStore store{dir / "accounts.json", {}};
    ASSERT_TRUE(qv::platform::write_file_atomic(store.path, c.text));
    reload_accounts(store);
    ASSERT_TRUE(set_accounts(store, {with_port(9222)})) << c.text;
    std::vector<std::string> copies;
    for (const auto& e : fs::directory_iterator(dir.path())) {
      if (e.path().filename().string().rfind("accounts.json.bad-", 0) == 0) {
        copies.push_back(qv::platform::read_file(e.path()).value_or(""));
      }
    }
    ASSERT_EQ(copies.size(), c.kept ? 1u : 0u) << c.text;
    if (c.kept) {
      EXPECT_EQ(copies[0], c.text);
    }
  }
}

TEST(ProfileFolders, NamesLabelsAndDefaults) {
  const std::pair<const char*, const char*> names[] = {
      {"  Conta 1 ", "Conta_1"}, {"a/b.c", "a_b_c"}, {"   ", "conta"}, {"", "conta"},
      {"Jão-2", "Jão-2"},        {"x\xC2\xA0", "x"}, {"..", "__"},
  };
  for (const auto& [in, expected] : names) EXPECT_EQ(profile_folder_name(in), expected) << in;

  qv::testing::set_env(kHomeVariable, "/home/tester");
  Account a;
  a.login = "log in";
  EXPECT_EQ(account_profile_dir(a), fs::path("/home/tester/.quelvane_profiles/log_in"));
  a.name = "N";
  EXPECT_EQ(account_profile_dir(a), fs::path("/home/tester/.quelvane_profiles/N"));
  a.profile_dir = "/own";
  EXPECT_EQ(account_profile_dir(a), fs::path("/own"));

  Account empty;
  empty.cdp_port = 9224;
  EXPECT_EQ(account_label(empty), "porta 9224");
  empty.login = "L";
  EXPECT_EQ(account_label(empty), "L");
  EXPECT_TRUE(is_socket_method("socket"));
  EXPECT_FALSE(is_socket_method("Socket"));
}

AccountRow row(const char* name, const char* port, bool enabled = true, const char* login = "") {
  AccountRow r;
  r.name = name;
  r.login = login;
  r.password = " pw ";
  r.port = port;
  r.enabled = enabled;
  r.source = Json::object();
  return r;
}

TEST(RowsToAccounts, ChecksAndBuildsObjects) {
  qv::testing::set_env(kHomeVariable, "/home/tester");
  AccountRow kept = row("  B  ", " 00080 ", true, " b@x ");
  kept.source = Json::parse(R"({"extra": 1, "name": "old", "profile_dir": "/p"})");
  auto ok = rows_to_accounts({row("   ", "bad", false), kept, row("", "9223")});
  ASSERT_TRUE(ok) << ok.error();
  ASSERT_EQ(ok->size(), 2u);
  EXPECT_EQ(dump_compact((*ok)[0]),
            R"({"extra":1,"name":"B","profile_dir":"/p","login":"b@x","password":" pw ","enabled":true,"cdp_port":80})");
  EXPECT_EQ((*ok)[1]["name"], "Account 3");  // rows keep their numbers when one is skipped
  // The folder as the system writes it (on Windows with backslashes).
  EXPECT_EQ((*ok)[1]["profile_dir"], qv::path_to_utf8(fs::path("/home/tester") / ".quelvane_profiles" / "Account_3"));

  const std::pair<std::vector<AccountRow>, const char*> failures[] = {
      {{row("A", "+9222")}, "Row 1: the port must be a number."},
      {{row("A", "-9222")}, "Row 1: the port must be a number."},
      {{row("A", "92 22")}, "Row 1: the port must be a number."},
      {{row("A", "65536")}, "Row 1: the port must be a number."},
      {{row("A", "99999999999999999999")}, "Row 1: the port must be a number."},
      {{row("A", "")}, "Row 1: the port must be a number."},
      // The store would run port 0 on a port of its own choosing.
      {{row("A", "0")}, "Row 1: the port must be a number."},
      {{row("A", "00000")}, "Row 1: the port must be a number."},
      // Posting accounts are marked by name: one name, one account.
      {{row("Account 2", "9222"), row("", "9223")},
       "Row 2: the name 'Account 2' is already in use. Each account needs its own."},
      {{row(" A ", "9222"), row("A", "9223")}, "Row 2: the name 'A' is already in use. Each account needs its own."},
      {{row("A", "9222"), row("B", "9222")}, "Row 2: port 9222 is already in use. Each window needs its own."},
      {{row("A", "9222"), row("", "x", false), row("C", "09222")},
       "Row 3: port 9222 is already in use. Each window needs its own."},
  };
  for (const auto& [rows, message] : failures) {
    auto r = rows_to_accounts(rows);
    ASSERT_FALSE(r) << message;
    EXPECT_EQ(r.error(), message);
  }
}

TEST(MarkPublishers, NamedEnabledRowsOrTheFirstEnabled) {
  auto rows = [] {
    return std::vector<Json>{Json{{"name", "A"}, {"enabled", true}}, Json{{"name", "B"}, {"enabled", false}},
                             Json{{"name", "C"}, {"enabled", 1}}, Json{{"name", 3}}};
  };
  auto publishers = [](const std::vector<Json>& objects) {
    std::vector<bool> out;
    for (const auto& o : objects) out.push_back(o["publisher"].get<bool>());
    return out;
  };
  auto objects = rows();
  mark_publishers(objects, {"B"});
  EXPECT_EQ(publishers(objects), (std::vector<bool>{true, false, false, false}));
  objects = rows();
  mark_publishers(objects, {"C", "B"});
  EXPECT_EQ(publishers(objects), (std::vector<bool>{false, false, true, false}));

  apply_post_methods(objects, {{"A", true}, {"C", false}, {"", true}});
  std::vector<std::string> methods;
  for (const auto& o : objects) methods.push_back(o["post_method"]);
  // A name that is no text counts as the empty name.
  EXPECT_EQ(methods, (std::vector<std::string>{"socket", "screen", "screen", "socket"}));
}

}  // namespace
}  // namespace qv::config

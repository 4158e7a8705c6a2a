// The application state as it starts from the files of a suite tree: the
// search fields from config/config.json, the accounts rule, the two start
// lines of the log, and what the settings writers put back.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/app_state.hpp"
#include "app/start_settings.hpp"
#include "qv/platform/secret.hpp"
#include "../core/user_keys.hpp"
#include "suite_tree.hpp"

namespace qv::muster {
namespace {
using testing::SuiteTree;
using testing::messages;
using Json = nlohmann::ordered_json;
namespace fs = std::filesystem;

TEST(AppStart, WithoutAnyFileTheSearchControlsShowTheirDefaults) {
  SuiteTree tree;
  const auto app = tree.make_app();
  const SearchFields& side = app->side;
  EXPECT_EQ(side.base, "237");
  EXPECT_EQ(side.realms, "6");
  EXPECT_EQ(side.marches, "0");
  EXPECT_EQ(side.cycles, "0");
  EXPECT_EQ(side.wait, "0");
  EXPECT_EQ(side.pace, "Fast");
  EXPECT_EQ(side.parallel_requests, 4u);
  EXPECT_EQ(side.fixed_wait, "0");
  EXPECT_EQ(side.manual_realms_text, "237\n12\n");
  EXPECT_TRUE(app->shared.chat_posting->load());
  EXPECT_TRUE(app->found.houses.empty());
  EXPECT_EQ(messages(*app),
            (std::vector<std::string>{"0 known realms in config/realms.json", "Open Quelvane in Chrome, click Connect, then Search."}));
}

TEST(AppStart, SearchSettingsReadAsText) {
  struct Case {
    const char* search;  // "busca_automatica"
    std::string SearchFields::*field;
    const char* want;
  } cases[] = {
      {R"({"espera_fixos": 2.0})", &SearchFields::fixed_wait, "2"},
      {R"({"espera_fixos": 1.25})", &SearchFields::fixed_wait, "1.25"},
      {R"({"espera_fixos": "3"})", &SearchFields::fixed_wait, "0"},
      {R"({"base": 23760})", &SearchFields::base, "23760"},
      {R"({"base": null})", &SearchFields::base, "237"},
      {R"({"reinos": true})", &SearchFields::realms, "true"},
      {R"({"velocidade": "fast"})", &SearchFields::pace, "Fast"},
      {R"({"velocidade": "Careful"})", &SearchFields::pace, "Careful"},
      {R"({"fixos": [12, 15]})", &SearchFields::fixed, "12, 15"},
      {R"({"fixos": ["12"]})", &SearchFields::fixed, R"("12")"},
      {R"({"chats": "houses\nmore"})", &SearchFields::chat_name, "houses\nmore"},
  };
  for (const auto& c : cases) {
    const auto fields = search_fields_from(Json::parse(c.search), "no-such-calibration.json");
    EXPECT_EQ(fields.*c.field, c.want) << c.search;
  }
  for (const char* parallel : {R"({"paralelo": -1})", R"({"paralelo": 2.5})", R"({"paralelo": "6"})"}) {
    EXPECT_EQ(search_fields_from(Json::parse(parallel), "none").parallel_requests, 4u) << parallel;
  }
  EXPECT_EQ(search_fields_from(Json::parse(R"({"paralelo": 7})"), "none").parallel_requests, 7u);
  EXPECT_FALSE(search_fields_from(Json::parse(R"({"publicar_chat": false})"), "none").chat_posting);
  EXPECT_TRUE(search_fields_from(Json::parse(R"({"publicar_chat": 0})"), "none").chat_posting);
}

TEST(AppStart, TheChatNameFallsBackToTheCalibrationFile) {
  SuiteTree tree;
  tree.write("config/calibration.json", R"({"chat": "houses"})");
  tree.write("config/config.json", R"({"busca_automatica": {"base": 23760}})");
  const auto app = tree.make_app();
  EXPECT_EQ(app->side.chat_name, "houses");
  EXPECT_EQ(app->side.base, "23760");
}

TEST(AppStart, InAutomaticModeTheGeneratedChatIsTheChatName) {
  SuiteTree tree;
  tree.write("config/config.json", R"({"busca_automatica": {"chats": "typed", "chat_options":
      {"mode": "auto", "current": {"name": "muster4k2", "url": "sendbird_group_channel_1"}}}})");
  EXPECT_EQ(tree.make_app()->side.chat_name, "muster4k2");
  tree.write("config/config.json", R"({"busca_automatica": {"chats": "typed", "chat_options":
      {"mode": "fixed", "current": {"name": "muster4k2", "url": "sendbird_group_channel_1"}}}})");
  EXPECT_EQ(tree.make_app()->side.chat_name, "typed");
}

TEST(AppStart, AccountOneIsMadeOnlyWhenTheFileListsNoAccount) {
  struct Case {
    const char* name;
    std::optional<std::string> file;  // none: missing
    bool written;                     // the default account is stored in the file
  } cases[] = {
      {"missing", std::nullopt, true},
      {"empty", "", true},
      {"white space", " \n\t ", true},
      {"no account listed", R"({"accounts": []})", true},
      {"damaged", R"({"accounts": [{"name": "Mine")", false},
  };
  for (const auto& c : cases) {
    SuiteTree tree;
    if (c.file) SuiteTree::write_at(tree.accounts_file(), *c.file);
    const auto app = tree.make_app();
    ASSERT_EQ(app->game.windows.size(), 1u) << c.name;
    EXPECT_EQ(app->game.windows[0]->label(), "Account 1") << c.name;
    EXPECT_EQ(app->game.windows[0]->game_window()->devtools_port(), 9222) << c.name;
    EXPECT_EQ(app->game.posting_ports, (std::map<std::uint16_t, bool>{{9222, false}})) << c.name;
    const std::string text = SuiteTree::read_at(tree.accounts_file());
    if (c.written) {
      const auto stored = Json::parse(text);
      ASSERT_EQ(stored["accounts"].size(), 1u) << c.name;
      EXPECT_EQ(stored["accounts"][0]["name"], "Account 1") << c.name;
      EXPECT_EQ(stored["accounts"][0]["cdp_port"], 9222) << c.name;
      EXPECT_EQ(stored["accounts"][0]["post_method"], "screen") << c.name;
    } else {
      EXPECT_EQ(text, *c.file) << c.name << ": a damaged file must never be written over";
    }
  }
}

TEST(AppStart, AllAccountsDisabledGiveNoWindowAndNoNewAccount) {
  SuiteTree tree;
  const std::string file = R"({"accounts": [{"name": "Off", "enabled": false, "cdp_port": 9300}]})";
  SuiteTree::write_at(tree.accounts_file(), file);
  const auto app = tree.make_app();
  EXPECT_TRUE(app->game.windows.empty());
  EXPECT_EQ(SuiteTree::read_at(tree.accounts_file()), file);
}

TEST(AppStart, SavedKeysKeepTheirPlaceAndTheSharedSectionsStayOut) {
  SuiteTree tree;
  tree.write("config/config.json", R"({"busca_automatica": {"base": 5, "chats": "old"}, "other": 1})");
  {
    auto app = tree.make_app();
    app->side.chat_name = "\n  \r\n  houses one \r\nsecond\n";
    app->save_chat_name();
    app->save_search_key("publicar_chat", false);
    EXPECT_EQ(app->side.chat_name, "\n  \r\n  houses one \r\nsecond\n") << "the box keeps its text";
  }
  const auto first = Json::parse(tree.read("config/config.json"));
  // The start itself writes the chat options once, in their place after "chats".
  EXPECT_EQ(first.dump(),
            R"({"busca_automatica":{"base":5,"chats":"houses one","chat_options":{"mode":"fixed","prefix":"muster",)"
            R"("length":6,"chars":"both","cleanup":false,"delete_previous":true,"only_app_messages":false,)"
            R"("app_accounts":[],"welcome":"","players":[],"clans":[],"current":null},"publicar_chat":false},"other":1})");
  // A second start reads what the first wrote and writes the same keys.
  {
    auto app = tree.make_app();
    EXPECT_FALSE(app->shared.chat_posting->load());
    EXPECT_EQ(app->side.chat_name, "houses one");
    app->on_exit();
  }
  EXPECT_EQ(Json::parse(tree.read("config/config.json")).dump(), first.dump());
}

// Credentials typed into config/config.json by hand are sealed by the
// next write of the file, whatever that write is for (here the auto
// search saving its fields); when sealing fails nothing is written.
TEST(AppStart, EveryWriteOfTheSettingsFileSealsTheCredentials) {
  SuiteTree tree;
  testing::use_key_folder(tree.root() / "data");
  tree.write("config/config.json", R"({"busca_automatica": {"destinos_externos":
      {"telegram_on": true, "telegram_token": " 908172:bot-token-RS4 ", "discord_webhook": "",
       "whatsapp_apikey": 5566778}}})");
  {
    auto app = tree.make_app();
    app->save_search_key("paralelo", 4);
  }
  const std::string text = tree.read("config/config.json");
  EXPECT_EQ(text.find("bot-token-RS4"), std::string::npos) << text;
  const auto stored = Json::parse(text)["busca_automatica"]["destinos_externos"];
  const std::string token = stored["telegram_token"];
  EXPECT_TRUE(token.starts_with(testing::sealed_prefix())) << token;
  EXPECT_EQ(platform::unprotect_secret(token).text, "908172:bot-token-RS4");
  EXPECT_EQ(stored["discord_webhook"], "");
  EXPECT_EQ(stored["whatsapp_apikey"], 5566778) << "what is no text is no credential to seal";
  // Sealed once: a second write leaves the sealed text as it is.
  {
    auto app = tree.make_app();
    app->save_search_key("paralelo", 5);
  }
  EXPECT_EQ(Json::parse(tree.read("config/config.json"))["busca_automatica"]["destinos_externos"]["telegram_token"],
            token);

  if (!testing::kKeyIsAFile) return;  // sealing fails only through a key file, which Windows does not keep
  // No key can be made: the clear text is not written again.
  tree.write("config/config.json", R"({"busca_automatica": {"destinos_externos": {"telegram_token": "1:clear"}}})");
  SuiteTree::write_at(tree.root() / "blocker", "");
  testing::use_key_folder(tree.root() / "blocker" / "data");
  Json settings = Json::parse(tree.read("config/config.json"));
  settings["busca_automatica"]["paralelo"] = 4;
  EXPECT_FALSE(write_settings_file(settings, "config/config.json"));
  EXPECT_EQ(tree.read("config/config.json"), R"({"busca_automatica": {"destinos_externos": {"telegram_token": "1:clear"}}})");
  qv::testing::unset_env("XDG_DATA_HOME");
}

// A write that would give a value of the file another type keeps the file
// aside first ("chats": 5 read as no text is written back as one); a
// wrong type that the write leaves as it is loses nothing and needs no copy.
TEST(AppStart, AWriteThatChangesAValuesTypeKeepsTheFileAside) {
  const auto copies = [](const SuiteTree& tree) {
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(tree.module() / "config")) {
      if (entry.path().filename().string().starts_with("config.json.bad-")) out.push_back(SuiteTree::read_at(entry.path()));
    }
    return out;
  };
  struct Case {
    const char* name;
    const char* present;
    const char* written;
    bool kept;
  } cases[] = {
      {"a number becomes a text", R"({"busca_automatica": {"chats": 5}})", R"({"busca_automatica": {"chats": ""}})", true},
      {"an object becomes a text", R"({"busca_automatica": {"chat_options": {"mode": 1}}})",
       R"({"busca_automatica": {"chat_options": {"mode": "fixed"}}})", true},
      {"a text stays a text", R"({"busca_automatica": {"chats": "a"}})", R"({"busca_automatica": {"chats": "b"}})", false},
      {"a wrong type left alone", R"({"busca_automatica": {"publicar_chat": "yes", "chats": "a"}})",
       R"({"busca_automatica": {"publicar_chat": "yes", "chats": "b"}})", false},
      {"numbers of either kind", R"({"busca_automatica": {"espera_fixos": 2}})",
       R"({"busca_automatica": {"espera_fixos": 2.5}})", false},
  };
  for (const auto& c : cases) {
    SuiteTree tree;
    tree.write("config/config.json", c.present);
    Json settings = Json::parse(c.written);
    ASSERT_TRUE(write_settings_file(settings, "config/config.json")) << c.name;
    EXPECT_EQ(Json::parse(tree.read("config/config.json")), Json::parse(c.written)) << c.name;
    EXPECT_EQ(copies(tree), c.kept ? std::vector<std::string>{c.present} : std::vector<std::string>{}) << c.name;
  }
}

TEST(AppStart, SettingsTypeProblems) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {R"({})", std::nullopt},
      {R"({"busca_automatica": {"base": 23760, "chats": null, "paralelo": 4, "fixos": [1]}})", std::nullopt},
      {R"([])", "not a JSON object"},
      {R"({"busca_automatica": 5})", "\"busca_automatica\" is not an object"},
      {R"({"busca_automatica": {"publicar_chat": "yes"}})", "\"publicar_chat\" in \"busca_automatica\" is not true or false"},
      {R"({"busca_automatica": {"paralelo": -1}})", "\"paralelo\" in \"busca_automatica\" is not a whole number of 0 or more"},
      {R"({"busca_automatica": {"chat_options": {"players": {}}}})", "\"chat_options\": \"players\" could not be used as written"},
      {R"({"busca_automatica": {"destinos_externos": {"telegram_token": 5}}})",
       "\"telegram_token\" in \"destinos_externos\" is not a text"},
  };
  for (const auto& [content, problem] : cases) EXPECT_EQ(settings_type_problem(Json::parse(content)), problem) << content;
}

TEST(AppStart, FirstNonBlankLine) {
  const std::pair<const char*, const char*> cases[] = {
      {"", ""}, {" \n\t\r\n", ""}, {"a", "a"}, {"\n\n  b c  \r\nd", "b c"}, {"x\r", "x"}, {"\r\n\r\n z", "z"},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(first_nonblank_line(text), want) << '"' << text << '"';
}

}  // namespace
}  // namespace qv::muster

#include "qv/ui/fonts.hpp"

#include <imgui.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>

#include <stb/stb_truetype.h>

#include "qv/platform/folders.hpp"

namespace qv::ui {
namespace fs = std::filesystem;

namespace {

// Size of the built-in font; the fallbacks are drawn at the same size.
constexpr float kFontPixels = 13.0f;

// The toolkit rasterises only the ranges it is given. These cover Latin,
// Greek and Cyrillic names, punctuation (—), arrows, mathematics (∞), shapes
// (●), symbols (⚠) and dingbats (✔ ✖); a font adds only the glyphs it has.
const ImWchar kBaseRanges[] = {
    0x0020, 0x024F,  // Latin, Latin-1, Latin Extended-A and -B
    0x0370, 0x03FF,  // Greek
    0x0400, 0x052F,  // Cyrillic
    0x1E00, 0x1EFF,  // Latin Extended Additional (Vietnamese)
    0x2000, 0x206F,  // General Punctuation
    0x20A0, 0x20CF,  // Currency
    0x2100, 0x214F,  // Letterlike
    0x2190, 0x23FF,  // Arrows, Mathematical Operators, Miscellaneous Technical
    0x2460, 0x27BF,  // Enclosed, box drawing, shapes, symbols, dingbats
    0x2B00, 0x2BFF,  // Miscellaneous Symbols and Arrows
    0,
};

// Fonts for Korean and Chinese names also get those scripts' common sets.
const ImWchar* ranges_for(const std::string& windows_name, ImFontAtlas& atlas) {
  static ImVector<ImWchar> korean;
  static ImVector<ImWchar> chinese;
  auto build = [&](ImVector<ImWchar>& out, const ImWchar* extra) {
    if (!out.empty()) return out.Data;
    ImFontGlyphRangesBuilder builder;
    builder.AddRanges(kBaseRanges);
    builder.AddRanges(extra);
    builder.BuildRanges(&out);
    return out.Data;
  };
  if (windows_name == "malgun.ttf") return build(korean, atlas.GetGlyphRangesKorean());
  if (windows_name == "msyh.ttc") return build(chinese, atlas.GetGlyphRangesChineseSimplifiedCommon());
  return kBaseRanges;
}

// Linux fonts that cover what each Windows font covers, most alike first.
const std::map<std::string, std::vector<std::string>>& stand_ins() {
  static const std::map<std::string, std::vector<std::string>> names = {
      {"segoeui.ttf", {"NotoSans-Regular.ttf", "DejaVuSans.ttf", "LiberationSans-Regular.ttf"}},
      {"tahoma.ttf", {"DejaVuSans.ttf", "NotoSans-Regular.ttf", "LiberationSans-Regular.ttf"}},
      {"malgun.ttf", {"NotoSansCJK-Regular.ttc", "NotoSansKR-Regular.otf", "NanumGothic.ttf", "UnDotum.ttf"}},
      {"msyh.ttc", {"NotoSansCJK-Regular.ttc", "NotoSansSC-Regular.otf", "wqy-microhei.ttc", "wqy-zenhei.ttc"}},
      {"seguisym.ttf", {"NotoSansSymbols2-Regular.ttf", "NotoSansSymbols-Regular.ttf", "DejaVuSans.ttf"}},
  };
  return names;
}

std::optional<std::vector<char>> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in.good() && !in.eof()) return std::nullopt;
  if (bytes.empty()) return std::nullopt;
  return bytes;
}

// The atlas stops at an assertion on a file it cannot parse, so every file
// is checked here first and a damaged one is skipped like a missing one.
bool is_font(const std::vector<char>& bytes) {
  if (bytes.size() < 12) return false;  // shorter than the table directory's header
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  const int offset = stbtt_GetFontOffsetForIndex(data, 0);
  if (offset < 0 || std::size_t(offset) >= bytes.size()) return false;
  stbtt_fontinfo info;
  return stbtt_InitFont(&info, data, offset) != 0;
}

}  // namespace

std::vector<std::string> install_fonts(ImFontAtlas& atlas, const FontLocator& locate) {
  ImFontConfig base;
  base.SizePixels = kFontPixels;
  atlas.AddFontDefault(&base);

  std::vector<std::string> added;
  std::vector<fs::path> files;
  for (const auto& name : kSystemFontNames) {
    const auto path = locate(name);
    if (!path) continue;
    std::error_code ec;
    const fs::path canonical = fs::weakly_canonical(*path, ec);
    if (std::find(files.begin(), files.end(), canonical) != files.end()) continue;
    auto bytes = read_file(*path);
    if (!bytes || !is_font(*bytes)) continue;
    // The atlas owns the copy and frees it with IM_FREE.
    void* data = IM_ALLOC(bytes->size());
    std::copy(bytes->begin(), bytes->end(), static_cast<char*>(data));
    ImFontConfig config;
    config.MergeMode = true;
    config.FontNo = 0;
    config.PixelSnapH = true;
    std::snprintf(config.Name, sizeof config.Name, "%s", name.c_str());
    if (atlas.AddFontFromMemoryTTF(data, int(bytes->size()), kFontPixels, &config, ranges_for(name, atlas)) == nullptr) {
      continue;
    }
    files.push_back(canonical);
    added.push_back(name);
  }
  return added;
}

std::vector<std::string> install_system_fonts(ImFontAtlas& atlas) {
  auto added = install_fonts(atlas, [](const std::string& windows_name) -> std::optional<fs::path> {
    const auto it = stand_ins().find(windows_name);
    static const std::vector<std::string> none;
    return platform::find_font(windows_name, it != stand_ins().end() ? it->second : none);
  });
  install_sized_fonts(atlas, [](const std::string& face) -> std::optional<fs::path> {
    static const std::map<std::string, std::vector<std::string>> faces = {
        {"sans", {"NotoSans-Regular.ttf", "DejaVuSans.ttf", "LiberationSans-Regular.ttf"}},
        {"sans-bold", {"NotoSans-Bold.ttf", "DejaVuSans-Bold.ttf", "LiberationSans-Bold.ttf"}},
        {"mono", {"DejaVuSansMono.ttf", "NotoSansMono-Regular.ttf", "LiberationMono-Regular.ttf"}},
        {"symbols", {"DejaVuSans.ttf", "NotoSansSymbols2-Regular.ttf"}},
    };
    const auto it = faces.find(face);
    if (it == faces.end()) return std::nullopt;
    return platform::find_font(it->second.front(), it->second);
  });
  return added;
}

namespace {

struct BakedFont {
  TextStyle style;
  ImFont* font = nullptr;
};

// The styles baked per atlas. An atlas that is destroyed leaves stale
// entries; font_for() checks that a font still belongs to the atlas, and a
// new atlas at the same address replaces them when its fonts are baked.
std::map<const ImFontAtlas*, std::vector<BakedFont>>& baked_fonts() {
  static std::map<const ImFontAtlas*, std::vector<BakedFont>> fonts;
  return fonts;
}

bool same_style(const TextStyle& a, const TextStyle& b) {
  return a.size == b.size && a.strong == b.strong && a.mono == b.mono;
}

ImFont* add_font_file(ImFontAtlas& atlas, const std::vector<char>& bytes, float size, bool merge) {
  void* data = IM_ALLOC(bytes.size());
  std::copy(bytes.begin(), bytes.end(), static_cast<char*>(data));
  ImFontConfig config;
  config.MergeMode = merge;
  config.PixelSnapH = true;
  config.OversampleH = 2;
  return atlas.AddFontFromMemoryTTF(data, int(bytes.size()), size, &config, kBaseRanges);
}

}  // namespace

void install_sized_fonts(ImFontAtlas& atlas, const FontLocator& locate) {
  auto load = [&](const std::string& face) -> std::optional<std::vector<char>> {
    const auto path = locate(face);
    if (!path) return std::nullopt;
    auto bytes = read_file(*path);
    if (!bytes || !is_font(*bytes)) return std::nullopt;
    return bytes;
  };
  const auto sans = load("sans");
  const auto bold = load("sans-bold");
  const auto mono = load("mono");
  const auto symbols = load("symbols");
  auto& baked = baked_fonts()[&atlas];
  baked.clear();
  for (const auto& style : kPanelTextStyles) {
    const auto& face = style.mono ? mono : style.strong ? bold : sans;
    if (!face) continue;
    ImFont* font = add_font_file(atlas, *face, style.size, false);
    if (font == nullptr) continue;
    if (symbols) add_font_file(atlas, *symbols, style.size, true);
    baked.push_back({style, font});
  }
}

ImFont* font_for(const TextStyle& style) {
  if (ImGui::GetCurrentContext() == nullptr) return nullptr;
  ImFontAtlas* atlas = ImGui::GetIO().Fonts;
  const auto it = baked_fonts().find(atlas);
  if (it != baked_fonts().end()) {
    for (const auto& entry : it->second) {
      if (!same_style(entry.style, style)) continue;
      for (ImFont* font : atlas->Fonts) {
        if (font == entry.font) return font;
      }
    }
  }
  return atlas->Fonts.empty() ? nullptr : atlas->Fonts[0];
}

}  // namespace qv::ui

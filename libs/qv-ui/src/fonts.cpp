#include "qv/ui/fonts.hpp"

#include <imgui.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>

#include <SDL.h>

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

// The letters of the scripts that come from fonts of their own. None of
// them is in kBaseRanges, so a font earlier in the chain that happens to
// hold some of them still leaves the rest to the script's own font.
const ImWchar kArabicRanges[] = {
    0x0600, 0x06FF,  // Arabic
    0x0750, 0x077F,  // Arabic Supplement
    0x08A0, 0x08FF,  // Arabic Extended-A
    0xFE70, 0xFEFF,  // Arabic Presentation Forms-B
    0,
};
const ImWchar kHebrewRanges[] = {0x0590, 0x05FF, 0xFB1D, 0xFB4F, 0};
const ImWchar kDevanagariRanges[] = {0x0900, 0x097F, 0xA8E0, 0xA8FF, 0};
const ImWchar kThaiRanges[] = {0x0E00, 0x0E7F, 0};

// Korean, Chinese and Japanese names: the Hangul syllables and the common
// ideographs, many thousands of glyphs. Built once per process.
const ImWchar* cjk_ranges(ImFontAtlas& atlas) {
  static const ImVector<ImWchar> ranges = [&atlas] {
    ImFontGlyphRangesBuilder builder;
    builder.AddRanges(atlas.GetGlyphRangesKorean());
    builder.AddRanges(atlas.GetGlyphRangesChineseSimplifiedCommon());
    builder.AddRanges(atlas.GetGlyphRangesJapanese());
    ImVector<ImWchar> out;
    builder.BuildRanges(&out);
    return out;
  }();
  return ranges.Data;
}

// One script's font: the files tried, most alike first.
struct ScriptFont {
  const char* script;
  std::vector<std::string> files;
  bool large;  // thousands of glyphs: baked only into the fonts that show names
};

// The system's own faces of each script: on Windows those of its fonts
// folder (Segoe UI holds Arabic and Hebrew), then the Noto fonts of a
// Linux system (fonts-noto-core; fonts-noto-cjk when installed), which a
// Windows fonts folder may hold too.
const std::vector<ScriptFont>& script_fonts() {
#if defined(_WIN32)
  static const std::vector<ScriptFont> fonts = {
      {"arabic", {"segoeui.ttf", "NotoSansArabic-Regular.ttf", "NotoNaskhArabic-Regular.ttf", "DejaVuSans.ttf"}, false},
      {"hebrew", {"segoeui.ttf", "NotoSansHebrew-Regular.ttf", "NotoSerifHebrew-Regular.ttf", "DejaVuSans.ttf"}, false},
      {"devanagari", {"Nirmala.ttf", "NotoSansDevanagari-Regular.ttf", "NotoSerifDevanagari-Regular.ttf"}, false},
      {"thai", {"LeelawUI.ttf", "tahoma.ttf", "NotoSansThai-Regular.ttf", "NotoSerifThai-Regular.ttf"}, false},
      {"cjk", {"msyh.ttc", "malgun.ttf", "NotoSansCJK-Regular.ttc", "NotoSansCJKsc-Regular.otf"}, true},
  };
#else
  static const std::vector<ScriptFont> fonts = {
      {"arabic", {"NotoSansArabic-Regular.ttf", "NotoNaskhArabic-Regular.ttf", "DejaVuSans.ttf"}, false},
      {"hebrew", {"NotoSansHebrew-Regular.ttf", "NotoSerifHebrew-Regular.ttf", "DejaVuSans.ttf"}, false},
      {"devanagari", {"NotoSansDevanagari-Regular.ttf", "NotoSerifDevanagari-Regular.ttf"}, false},
      {"thai", {"NotoSansThai-Regular.ttf", "NotoSerifThai-Regular.ttf", "NotoLoopedThai-Regular.ttf"}, false},
      {"cjk", {"NotoSansCJK-Regular.ttc", "NotoSansCJKsc-Regular.otf", "wqy-microhei.ttc", "wqy-zenhei.ttc"}, true},
  };
#endif
  return fonts;
}

const ImWchar* script_ranges(const std::string& script, ImFontAtlas& atlas) {
  if (script == "arabic") return kArabicRanges;
  if (script == "hebrew") return kHebrewRanges;
  if (script == "devanagari") return kDevanagariRanges;
  if (script == "thai") return kThaiRanges;
  if (script == "cjk") return cjk_ranges(atlas);
  return nullptr;
}

// Fonts for Korean and Chinese names also get the CJK sets.
const ImWchar* ranges_for(const std::string& windows_name, ImFontAtlas& atlas) {
  static ImVector<ImWchar> cjk;
  if (windows_name != "malgun.ttf" && windows_name != "msyh.ttc") return kBaseRanges;
  if (cjk.empty()) {
    ImFontGlyphRangesBuilder builder;
    builder.AddRanges(kBaseRanges);
    builder.AddRanges(cjk_ranges(atlas));
    builder.BuildRanges(&cjk);
  }
  return cjk.Data;
}

// Linux fonts that cover what each Windows font covers, most alike first
// (on Windows only where the fonts folder lacks the font itself).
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

// The font files of one installation: many names share a file (DejaVu Sans
// stands in for several), and the atlas may be built twice, yet each file
// is read and checked once. A file that cannot be read or is no font is
// remembered as such.
class FontFiles {
 public:
  explicit FontFiles(FontLocator locate) : locate_(std::move(locate)) {}

  // The file `locate` finds for `name`; nothing when there is none.
  std::optional<fs::path> path(const std::string& name) const { return locate_(name); }

  // The bytes of that file when it is a readable font; nullptr otherwise.
  // The bytes stay as long as this record.
  const std::vector<char>* font(const std::string& name) {
    const auto found = path(name);
    return found ? font_at(*found) : nullptr;
  }

  // The same for a file found before.
  const std::vector<char>* font_at(const fs::path& file) {
    auto it = read_.find(file);
    if (it == read_.end()) {
      auto bytes = read_file(file);
      if (bytes && !is_font(*bytes)) bytes.reset();
      it = read_.emplace(file, std::move(bytes)).first;
    }
    return it->second ? &*it->second : nullptr;
  }

 private:
  FontLocator locate_;
  std::map<fs::path, std::optional<std::vector<char>>> read_;
};

// A copy of `bytes` added at `size`; the atlas owns the copy and frees it
// with IM_FREE.
ImFont* add_font_bytes(ImFontAtlas& atlas, const std::vector<char>& bytes, float size, bool merge, int oversample,
                       const ImWchar* ranges, const char* name = nullptr) {
  void* data = IM_ALLOC(bytes.size());
  std::copy(bytes.begin(), bytes.end(), static_cast<char*>(data));
  ImFontConfig config;
  config.MergeMode = merge;
  config.PixelSnapH = true;
  config.OversampleH = oversample;
  if (name != nullptr) std::snprintf(config.Name, sizeof config.Name, "%s", name);
  return atlas.AddFontFromMemoryTTF(data, int(bytes.size()), size, &config, ranges);
}

struct ScriptFace {
  std::string script;
  const std::vector<char>* bytes = nullptr;
  bool large = false;
};

std::vector<ScriptFace> load_script_faces(FontFiles& files) {
  std::vector<ScriptFace> faces;
  for (const auto& font : script_fonts()) {
    if (const auto* bytes = files.font(font.script)) faces.push_back({font.script, bytes, font.large});
  }
  return faces;
}

// Merges the script faces into the font added last, at its size. Large
// sets are rasterised without horizontal oversampling, as their glyphs are
// many and complex enough not to need it.
void merge_script_faces(ImFontAtlas& atlas, const std::vector<ScriptFace>& faces, float size, bool with_large) {
  for (const auto& face : faces) {
    if (face.large && !with_large) continue;
    add_font_bytes(atlas, *face.bytes, size, true, face.large ? 1 : 2, script_ranges(face.script, atlas));
  }
}

// How many glyphs the atlas may hold in one texture: the GPU's limit when a
// GL context is current, else a side every GL 3 driver takes; never more
// than 4096, a 64 MB texture already.
int texture_side_limit() {
  constexpr int kCommonSide = 4096;
  if (SDL_GL_GetCurrentContext() == nullptr) return kCommonSide;
  using GetIntegerv = void (*)(unsigned int, int*);
  const auto get = reinterpret_cast<GetIntegerv>(SDL_GL_GetProcAddress("glGetIntegerv"));
  if (get == nullptr) return kCommonSide;
  constexpr unsigned int kMaxTextureSize = 0x0D33;  // GL_MAX_TEXTURE_SIZE
  int side = 0;
  get(kMaxTextureSize, &side);
  return side > 0 ? std::min(side, kCommonSide) : kCommonSide;
}

// The system's file for `name`: a Windows font name (kSystemFontNames), a
// face of install_sized_fonts() or a script of kScriptFontNames.
std::optional<fs::path> system_font(const std::string& name) {
  // Windows: Segoe UI, its bold, Consolas and Segoe UI Symbol from the
  // fonts folder first; the Linux faces after them.
  static const std::map<std::string, std::vector<std::string>> faces = {
#if defined(_WIN32)
      {"sans", {"segoeui.ttf", "NotoSans-Regular.ttf", "DejaVuSans.ttf"}},
      {"sans-bold", {"segoeuib.ttf", "NotoSans-Bold.ttf", "DejaVuSans-Bold.ttf"}},
      {"mono", {"consola.ttf", "DejaVuSansMono.ttf", "NotoSansMono-Regular.ttf"}},
      {"symbols", {"seguisym.ttf", "DejaVuSans.ttf", "NotoSansSymbols2-Regular.ttf"}},
#else
      {"sans", {"NotoSans-Regular.ttf", "DejaVuSans.ttf", "LiberationSans-Regular.ttf"}},
      {"sans-bold", {"NotoSans-Bold.ttf", "DejaVuSans-Bold.ttf", "LiberationSans-Bold.ttf"}},
      {"mono", {"DejaVuSansMono.ttf", "NotoSansMono-Regular.ttf", "LiberationMono-Regular.ttf"}},
      {"symbols", {"DejaVuSans.ttf", "NotoSansSymbols2-Regular.ttf"}},
#endif
  };
  if (const auto it = faces.find(name); it != faces.end()) return platform::find_font(it->second.front(), it->second);
  for (const auto& font : script_fonts()) {
    if (font.script == name) return platform::find_font(font.files.front(), font.files);
  }
  const auto it = stand_ins().find(name);
  static const std::vector<std::string> none;
  return platform::find_font(name, it != stand_ins().end() ? it->second : none);
}

// A font finder that looks each name up once.
FontLocator cached(FontLocator locate) {
  auto found = std::make_shared<std::map<std::string, std::optional<fs::path>>>();
  return [locate = std::move(locate), found](const std::string& name) {
    const auto it = found->find(name);
    if (it != found->end()) return it->second;
    return (*found)[name] = locate(name);
  };
}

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

// The styles names are drawn in: account labels and the chat name at 11
// points, the log's lines.
bool shows_names(const TextStyle& style) { return style.size == 11 ? !style.mono : style.size == 10 && style.mono; }

void bake_sized_fonts(ImFontAtlas& atlas, FontFiles& files, bool large_scripts) {
  const auto* sans = files.font("sans");
  const auto* bold = files.font("sans-bold");
  const auto* mono = files.font("mono");
  const auto* symbols = files.font("symbols");
  const auto scripts = load_script_faces(files);
  auto& baked = baked_fonts()[&atlas];
  baked.clear();
  for (const auto& style : kPanelTextStyles) {
    const auto* face = style.mono ? mono : style.strong ? bold : sans;
    if (face == nullptr) continue;
    ImFont* font = add_font_bytes(atlas, *face, style.size, false, 2, kBaseRanges);
    if (font == nullptr) continue;
    if (symbols != nullptr) add_font_bytes(atlas, *symbols, style.size, true, 2, kBaseRanges);
    merge_script_faces(atlas, scripts, style.size, large_scripts && shows_names(style));
    baked.push_back({style, font});
  }
}

// install_fonts() over `files`.
std::vector<std::string> add_fallback_fonts(ImFontAtlas& atlas, FontFiles& files) {
  ImFontConfig base;
  base.SizePixels = kFontPixels;
  atlas.AddFontDefault(&base);

  std::vector<std::string> added;
  std::vector<fs::path> added_files;
  for (const auto& name : kSystemFontNames) {
    const auto path = files.path(name);
    if (!path) continue;
    std::error_code ec;
    const fs::path canonical = fs::weakly_canonical(*path, ec);
    if (std::find(added_files.begin(), added_files.end(), canonical) != added_files.end()) continue;
    const auto* bytes = files.font_at(*path);
    if (bytes == nullptr) continue;
    const ImWchar* ranges = ranges_for(name, atlas);
    // The CJK sets hold thousands of glyphs; oversampling would triple them.
    const int oversample = ranges != kBaseRanges ? 1 : ImFontConfig().OversampleH;
    if (add_font_bytes(atlas, *bytes, kFontPixels, true, oversample, ranges, name.c_str()) == nullptr) continue;
    added_files.push_back(canonical);
    added.push_back(name);
  }
  // The CJK fonts above already carry the large sets.
  merge_script_faces(atlas, load_script_faces(files), kFontPixels, false);
  return added;
}

}  // namespace

std::vector<std::string> install_fonts(ImFontAtlas& atlas, const FontLocator& locate) {
  FontFiles files(locate);
  return add_fallback_fonts(atlas, files);
}

std::vector<std::string> install_system_fonts(ImFontAtlas& atlas) {
  // One record for both builds: the second reads no file again.
  FontFiles files(cached(system_font));
  const int limit = texture_side_limit();
  std::vector<std::string> added;
  // The large sets first go into every font that shows names; when the
  // atlas then outgrows one texture, the sized fonts do without them.
  for (const bool large : {true, false}) {
    atlas.Clear();
    added = add_fallback_fonts(atlas, files);
    bake_sized_fonts(atlas, files, large);
    if (!atlas.Build()) continue;
    if (atlas.TexWidth <= limit && atlas.TexHeight <= limit) break;
  }
  return added;
}

void install_sized_fonts(ImFontAtlas& atlas, const FontLocator& locate, bool large_scripts) {
  FontFiles files(locate);
  bake_sized_fonts(atlas, files, large_scripts);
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

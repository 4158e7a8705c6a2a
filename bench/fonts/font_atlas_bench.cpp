// Builds the font atlas of the suite's windows from the system's fonts, as
// the window does before its first frame, and prints the texture's size.
// It measures and never fails on speed (goal: well under half a second,
// one texture of at most 4096 a side).
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <cstdio>

#include "qv/ui/fonts.hpp"

namespace {

void BM_SystemFontAtlas(benchmark::State& state) {
  int width = 0;
  int height = 0;
  int glyphs = 0;
  for (auto _ : state) {
    ImFontAtlas atlas;
    qv::ui::install_system_fonts(atlas);
    if (!atlas.IsBuilt()) atlas.Build();
    width = atlas.TexWidth;
    height = atlas.TexHeight;
    glyphs = 0;
    for (const ImFont* font : atlas.Fonts) glyphs += font->Glyphs.Size;
    benchmark::DoNotOptimize(atlas.TexPixelsAlpha8);
  }
  state.counters["tex_width"] = width;
  state.counters["tex_height"] = height;
  state.counters["glyphs"] = glyphs;
  std::printf("font atlas: %d x %d, %d glyphs\n", width, height, glyphs);
}
BENCHMARK(BM_SystemFontAtlas)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();

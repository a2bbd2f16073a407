// The contact sheet of a grid of n points over 100 sampled frames with 16 sphere bones, drawn by the
// pictures' rasteriser as a frame-stream output (app/pictures/pictures.h), from Begin to the encoded PNG,
// against the peer "cairo": the sheet as it was drawn before, every triangle sorted and filled
// through cairo (cairo_sheet.cpp).
#include "bench/register.h"
#include "bench/sheet_case.h"
#include "bench/timing.h"
#include "pictures/pictures.h"

namespace bench {

namespace {

void Ossivane(benchmark::State& state, int n, int) {
  const SheetCase& c = SheetCase::For(n);
  size_t bytes = 0;
  TimeEach(
      state, n, [] {},
      [&] {
        std::unique_ptr<app::FrameSink> sheet = app::MakeContactSheet(CountingWriter(bytes), "grid_frames.png");
        std::string error;
        bool ok = sheet->Begin(c.info, error);
        for (int k = 0; ok && k < kSheetFrames; ++k)
          ok = sheet->Add(app::Frame{k, c.frames[static_cast<size_t>(k)], &c.info.restNormals}, error);
        ok = ok && sheet->End(error);
        if (!ok) state.SkipWithError(error.c_str());
      });
  sink = static_cast<double>(bytes);
}

void Cairo(benchmark::State& state, int n, int) {
  const SheetCase& c = SheetCase::For(n);
  size_t bytes = 0;
  TimeEach(
      state, n, [] {}, [&] { bytes = CairoContactSheet(c); });
  sink = static_cast<double>(bytes);
}

}  // namespace

void RegisterContactSheet(int n) {
  RegisterCase("sheet", "ossivane", n, kSheetBones, Ossivane);
  RegisterCase("sheet", "cairo", n, kSheetBones, Cairo);
}

}  // namespace bench

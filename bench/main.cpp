// The benchmark: for every case of n points and B bones, the evaluation and the table build against
// their peers in one run (bench/README.md).
//
//   ossivane_bench [--kernels=plain|sse2|avx2|avx512] [Google Benchmark's options]
//
// --kernels runs the module with that kernel variant instead of the processor's best.
#include <malloc.h>

#include <cstring>
#include <iostream>
#include <string>

#include "bench/markdown_report.h"
#include "bench/register.h"
#include "core_testing/kernel_choice.h"
#include "kernels.h"
#include "pictures/pictures.h"

int main(int argc, char** argv) {
  // The table's rows (8 MB each at a million points) are large enough for glibc to map them fresh from
  // the system, but glibc raises that limit each time it gives such a block back, up to 32 MB: once
  // another benchmark has given back a larger block, the rows come from storage the process has
  // already touched and the build pays no page faults. That made the build's time bimodal (about
  // 36 ms apart at 1,000,000 x 16) by whatever ran before it. The limit is held where it starts, so
  // that every build gets fresh pages, as the host's first build in a session does.
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    const char* prefix = "--kernels=";
    if (std::strncmp(argv[i], prefix, std::strlen(prefix)) != 0) {
      argv[kept++] = argv[i];
      continue;
    }
    const std::string wanted = argv[i] + std::strlen(prefix);
    int v = 0;
    while (v < ossivane::kKernelVariants && wanted != ossivane::KernelVariants()[v]->name) ++v;
    if (v == ossivane::kKernelVariants) {
      std::cerr << "ossivane_bench: there is no kernel variant named " << wanted << "\n";
      return 2;
    }
    const ossivane::Kernels* chosen = ossivane::KernelVariant(v);
    if (chosen == nullptr) {
      std::cerr << "ossivane_bench: this machine cannot run the " << wanted << " kernels: "
                << ossivane::KernelVariantMissing(v) << "\n";
      return 2;
    }
    ossivane::UseKernels(chosen);
  }
  argc = kept;

  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
  for (int n : {1000, 10000, 100000, 1000000}) {
    for (int bones : {1, 4, 16, 64}) {
      bench::RegisterEvaluation(n, bones);
      bench::RegisterTableBuild(n, bones);
    }
  }
  // Blender takes seconds to build a large scene: its peer runs at a million points and 16 bones only.
  bench::RegisterBlender(1000000, 16);
  for (int n : {1000, 10000, 1000000}) bench::RegisterContactSheet(n);
  bench::RegisterFrameEvaluation();
  bench::MarkdownReporter reporter(ossivane::ActiveKernels().name);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  // The contact sheets' font caches, given back so that a leak check sees only the benchmark's own.
  app::ReleasePictureCaches();
  return 0;
}

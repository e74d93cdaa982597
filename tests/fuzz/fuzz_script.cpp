// libFuzzer target: the script interpreter on any text. Built when the
// project is configured with clang (cmake --build build --target fuzz makes
// such a build in build/fuzz); run it as
//   cp -r tests/fuzz/corpus build/fuzz/corpus && build/fuzz/bin/fuzz_script build/fuzz/corpus
// The first two bytes choose the instant of the run.

#include "fuzz/fuzzharness.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static int argc = 1;
    static char name[] = "fuzz_script";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    static fuzz::Harness *harness = [] {
        auto *h = new fuzz::Harness;
        if (!h->open()) {
            std::fprintf(stderr, "fuzz_script: no station\n");
            std::abort();
        }
        return h;
    }();
    const int minutes = size >= 2 ? (data[0] << 8 | data[1]) * 8 : 0;
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString fault = harness->run(text, minutes);
    if (!fault.isEmpty()) {
        std::fprintf(stderr, "fuzz_script: %s\n", qPrintable(fault));
        std::abort();
    }
    return 0;
}

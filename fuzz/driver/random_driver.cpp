// A small stand-in for a coverage-guided fuzzer: feeds seeded random inputs to the target's
// LLVMFuzzerTestOneInput, so every fuzz target can run briefly as an ordinary test.
//   fuzz_x --runs=N --seed=S
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) __attribute__((weak));

namespace {

// Pieces that tend to find trouble in text handling: multi-byte UTF-8 of every length,
// broken sequences, surrogates encoded as UTF-8, line breaks of all kinds, PDF delimiters.
const char* const kFragments[] = {
    "\xE2\x80\x9C", "\xE2\x80\x9D", "\xE2\x80\x98", "\xE2\x80\x99", "\xE2\x80\x94", "\xE2\x80\xA6", "\xE2\x82\xAC", "\xC5\xA0",
    "\xC3\xA9", "e\xCC\x81", "\xE4\xB8\xAD", "\xF0\x9F\x98\x80", "\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB", "\xEF\xB8\x8F",
    "\xE2\x86\x92", "\xC2\xA0", "\xC2\xAD", "\xE2\x80\xA8", "\xC2\x85", "\xED\xA0\x80", "\xC0\xAF", "\xFF", "\xE2\x82",
    "\r\n", "\r", "\n", "\n\n\n", "\t", "(", ")", "\\", "%", "endstream", "endobj", "0 R", " ", "   ", "\f", "\v",
};

std::string randomInput(std::mt19937_64& rng)
{
    std::uniform_int_distribution<int> kind(0, 99);
    const int k = kind(rng);
    const size_t pieces = k < 60 ? rng() % 16 : k < 95 ? rng() % 256 : rng() % 4096;
    std::string out;
    for (size_t i = 0; i < pieces; ++i) {
        switch (rng() % 6) {
        case 0: {  // raw bytes
            const size_t n = rng() % 8;
            for (size_t j = 0; j < n; ++j)
                out += char(rng() & 0xFF);
            break;
        }
        case 1:
        case 2:
            out += kFragments[rng() % (sizeof kFragments / sizeof *kFragments)];
            break;
        case 3:
            out += '\0';  // field separator for targets that split their input
            break;
        default: {  // a word
            const size_t n = 1 + rng() % (rng() % 10 == 0 ? 120 : 9);
            for (size_t j = 0; j < n; ++j)
                out += char('a' + rng() % 26);
            out += ' ';
        }
        }
    }
    return out;
}
} // namespace

int main(int argc, char** argv)
{
    long runs = 1000;
    unsigned long long seed = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--runs=", 7) == 0)
            runs = std::strtol(argv[i] + 7, nullptr, 10);
        else if (std::strncmp(argv[i], "--seed=", 7) == 0)
            seed = std::strtoull(argv[i] + 7, nullptr, 10);
        else {
            std::fprintf(stderr, "usage: %s [--runs=N] [--seed=S]\n", argv[0]);
            return 2;
        }
    }
    if (LLVMFuzzerInitialize)
        LLVMFuzzerInitialize(&argc, &argv);
    std::mt19937_64 rng(seed);
    for (long run = 0; run < runs; ++run) {
        const std::string input = randomInput(rng);
        std::vector<uint8_t> copy(input.begin(), input.end());  // exact size, so overreads show
        LLVMFuzzerTestOneInput(copy.data(), copy.size());
    }
    std::printf("%ld runs with seed %llu: no failure\n", runs, seed);
    return 0;
}

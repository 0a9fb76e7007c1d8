// Runs a fuzz target without libFuzzer: every file of the given corpus folders, then a fixed
// set of pseudo-random inputs, so that ordinary builds exercise each parser too.
#include "Sandbox.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

// Each fuzz target supplies this function; its return value is ignored here, so a target reports
// trouble by crashing or aborting.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

int main(int argc, char** argv)
{
    kestro::test::RequireSandbox();
    size_t runs = 0;
    std::vector<std::vector<uint8_t>> seeds;
    // A folder that cannot be opened sets ec and gives an empty loop, so without a corpus only the
    // generated inputs run.
    for (int i = 1; i < argc; ++i) {
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(argv[i], ec)) {
            std::ifstream in(entry.path(), std::ios::binary);
            std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
            seeds.push_back(std::move(bytes));
            ++runs;
        }
    }
    // The fixed seed makes the sequence the same on every run, given the same seeds in the same
    // order.
    std::mt19937 random(12345);
    for (int i = 0; i < 20000; ++i) {
        std::vector<uint8_t> input;
        // Even rounds alter a copy of a corpus file, odd rounds use pure noise; without seeds
        // every round is noise.
        if (!seeds.empty() && (i % 2) == 0) {
            input = seeds[random() % seeds.size()];
            const size_t flips = 1 + random() % 4;
            for (size_t f = 0; f < flips && !input.empty(); ++f)
                input[random() % input.size()] = static_cast<uint8_t>(random());
            // The new length is strictly smaller: 10 bytes become 0 to 9.
            if (random() % 4 == 0 && !input.empty())
                input.resize(random() % input.size());
        } else {
            input.resize(random() % 256);
            for (auto& b : input)
                b = static_cast<uint8_t>(random());
        }
        LLVMFuzzerTestOneInput(input.data(), input.size());
        ++runs;
    }
    std::printf("%zu inputs run\n", runs);
    return 0;
}

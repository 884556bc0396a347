// The greedy CTC decoding of the recognition model's output, without the model: the first
// byte is the class count (1..256, the blank included), the rest the T x C float scores in the
// machine's byte order, NaN and infinities included. The dictionary is shorter than some class
// counts on purpose: a model with more classes than its dictionary must not read past it.

#include "augment_recognition/ocr_backend.h"
#include "fuzz_support.h"

#include <cstring>

using lanzhou::recognition::OnnxPaddleOcrBackend;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::vector<std::string> characters = [] {
        std::vector<std::string> list{""};
        for (const char* text : {"a", "b", "c", "0", "1", " ", "海", "克", "斯", "之", "力", "😀", "é", "！"})
            list.emplace_back(text);
        return list;
    }();
    if (size < 1) return 0;
    const std::size_t classes = std::size_t(data[0]) + 1;
    const std::size_t steps = (size - 1) / (classes * sizeof(float));
    // The model's output is float-aligned; the fuzzer's buffer need not be.
    std::vector<float> scores(steps * classes);
    if (!scores.empty()) std::memcpy(scores.data(), data + 1, scores.size() * sizeof(float));
    const auto line = OnnxPaddleOcrBackend::decode(scores.data(), steps, classes, characters);
    (void)line;
    return 0;
}

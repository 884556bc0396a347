// The OCR line recognizer against tiny models that behave like PP-OCR's (see
// make_tiny_ocr_models.py): every 8-pixel column strip votes for a class by its colour.
#include "augment_recognition/ocr_backend.h"
#include "support/temp_dir.h"
#include "support/thrown.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <cmath>

using lanzhou::recognition::OcrLine;
using lanzhou::recognition::OnnxPaddleOcrBackend;
using lanzhou::testing::TempDir;
using lanzhou::testing::thrown_message;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

// A std::string rather than a bare literal, so that the tests can append file names with +.
const std::string FIXTURES = LANZHOU_TEST_FIXTURES;

// A 48-pixel-high line whose 8-pixel strips have the given colours:
// 'a' blue, 'b' green, 'c' red, '_' black (blank), ' ' white (space).
cv::Mat strip_line(const std::string& strips) {
    // At a height of 48 the recognizer's scale is 1, and a width that is a multiple of 8 needs no
    // rounding up. From 16 to 640 pixels, each strip therefore stays under one model column.
    cv::Mat image(48, static_cast<int>(strips.size()) * 8, CV_8UC3, cv::Scalar::all(0));
    for (std::size_t i = 0; i < strips.size(); ++i) {
        cv::Scalar colour;
        // OpenCV orders the channels blue, green, red. Any character without a case of its own is
        // painted black like '_' and so reads as blank.
        switch (strips[i]) {
        case 'a': colour = {255, 0, 0}; break;
        case 'b': colour = {0, 255, 0}; break;
        case 'c': colour = {0, 0, 255}; break;
        case ' ': colour = {255, 255, 255}; break;
        default: colour = {0, 0, 0}; break;
        }
        // The call with a rectangle gives a view into the image, so setTo paints the image itself.
        image(cv::Rect(static_cast<int>(i) * 8, 0, 8, 48)).setTo(colour);
    }
    return image;
}

// The caller supplies complete lines, with their two-space indent and line breaks. An empty
// argument leaves the key present with no entries.
std::string yml_with(const std::string& dict_lines) {
    return "PostProcess:\n  name: CTCLabelDecode\n  character_dict:\n" + dict_lines;
}

}  // namespace

// Each expected list begins with an empty string for the CTC blank, class 0, so the first entry of
// the file becomes class 1. One white-space character after the hyphen is dropped and the rest
// kept: "  -  y" gives " y".
TEST(CharacterDictionary, ReadsEntriesAndUnquotes) {
    TempDir dir;
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> expected;
    } cases[] = {
        {"quoted entries after a blank line, ended by another key",
         "Global:\n  x: 1\n  character_dict:\n\n  - a\n  - 'b'\n  - \"c\"\n  other: 2\n  - d\n",
         {"", "a", "b", "c"}},
        {"four-space lines are skipped before the first entry and end the list after it",
         yml_with("    - skipped\n  - a\n    - ends\n  - b\n"),
         {"", "a"}},
        {"CR LF and CR line breaks", "PostProcess:\r\n  character_dict:\r\n  - a\r  - b\r\n", {"", "a", "b"}},
        {"no space after the hyphen, or text that starts with white space",
         yml_with("  -x\n  -  y\n  - \n"),
         {"", "x", " y", ""}},
        {"a lone quote loses itself; mismatched quotes stay",
         yml_with("  - '\n  - 'a\"\n  - \"'\"\n"),
         {"", "", "'a\"", "'"}},
        {"multi-byte characters", yml_with("  - 岚\n  - 舟\n  - '：'\n"), {"", "岚", "舟", "："}},
    };
    for (const auto& c : cases) {
        auto path = dir.write("case.yml", c.text);
        EXPECT_EQ(OnnxPaddleOcrBackend::read_character_dictionary(path), c.expected) << c.name;
    }
}

TEST(CharacterDictionary, MissingOrEmptyListFails) {
    TempDir dir;
    // A missing key and a key without entries have different messages. The inline "[]" counts as
    // missing, because the key is recognised only with nothing after its colon. In the last case
    // "Global:" ends the list before the indented entry is reached.
    struct Case {
        std::string text;
        const char* message;
    } cases[] = {
        {"PostProcess:\n  name: CTCLabelDecode\n", "PaddleOCR character_dict 不存在"},
        {"  character_dict: []\n  - a\n", "PaddleOCR character_dict 不存在"},
        {"PostProcess:\n  character_dict:\n", "PaddleOCR character_dict 为空"},
        {"PostProcess:\n  character_dict:\nGlobal:\n    - a\n", "PaddleOCR character_dict 为空"},
    };
    for (const auto& c : cases) {
        auto path = dir.write("case.yml", c.text);
        EXPECT_EQ(thrown_message<std::invalid_argument>([&] { OnnxPaddleOcrBackend::read_character_dictionary(path); }),
                  c.message)
            << c.text;
    }
    // The entry is a byte that is not valid UTF-8. Only the exception type is fixed here, not its
    // message.
    EXPECT_THROW(OnnxPaddleOcrBackend::read_character_dictionary(dir.write("bad.yml", "character_dict:\n  - \xff\n")),
                 std::invalid_argument);
}

TEST(OcrInput, TargetWidthIsAMultipleOfEightWithinLimits) {
    // The width is scaled to a height of 48 and rounded up to a multiple of 8: 268 x 48 / 43 =
    // 299.2 gives 304. Results stay between 16 and 640, and a height of 0 counts as 1, so 1x0
    // gives 48.
    struct Case {
        int width, height, expected;
    } cases[] = {
        {10, 48, 16}, {30, 48, 32}, {2000, 48, 640}, {268, 43, 304}, {320, 48, 320}, {1, 0, 48}, {0, 10, 16},
    };
    for (const auto& c : cases)
        EXPECT_EQ(OnnxPaddleOcrBackend::target_width(c.width, c.height), c.expected) << c.width << "x" << c.height;
}

TEST(OcrInput, NormalizesChannelMajorBlueFirst) {
    cv::Mat image(43, 268, CV_8UC3, cv::Scalar(255, 0, 128));  // blue 255, green 0, red 128
    int width = 0;
    auto tensor = OnnxPaddleOcrBackend::normalize(image, &width);
    ASSERT_EQ(width, 304);
    ASSERT_EQ(tensor.size(), 3u * 48 * 304);
    // The tensor holds three whole planes in the order blue, green, red, so a channel starts at a
    // multiple of this size.
    const std::size_t plane = 48 * 304;
    // Values map from 0..255 to -1..1 by v / 127.5 - 1: 255 gives 1, 0 gives -1 and 128 gives
    // about 0.004. The third check reads the very last element, the bottom right pixel of the red
    // plane.
    EXPECT_FLOAT_EQ(tensor[0], 1.0f);
    EXPECT_FLOAT_EQ(tensor[plane + 100], -1.0f);
    EXPECT_NEAR(tensor[2 * plane + 47 * 304 + 303], 128 / 127.5 - 1.0, 1e-6);

    // The alpha of 255 would show up as 1.0 if it were taken for a colour.
    cv::Mat bgra(48, 320, CV_8UC4, cv::Scalar(0, 0, 0, 255));  // the alpha channel is ignored
    auto black = OnnxPaddleOcrBackend::normalize(bgra, &width);
    EXPECT_EQ(width, 320);
    EXPECT_TRUE(std::all_of(black.begin(), black.end(), [](float v) { return v == -1.0f; }));
}

TEST(OcrDecode, GreedyCollapseWithBlankAndRepeats) {
    const std::vector<std::string> characters{"", "a", "b", "c", "d", "e", "f", "g"};
    // One-hot-ish probability rows for classes 0, 5, 5, 0, 5, 7, 7.
    const std::vector<std::size_t> classes{0, 5, 5, 0, 5, 7, 7};
    // The peaks differ within a run so that the mean shows which step counts. It is the first, not
    // the highest: 0.8 for the first run of class 5 and 0.5 for class 7, although 0.9 follows.
    const std::vector<float> peaks{0.9f, 0.8f, 0.6f, 0.9f, 0.7f, 0.5f, 0.9f};
    const std::size_t C = characters.size();
    std::vector<float> scores(classes.size() * C);
    for (std::size_t t = 0; t < classes.size(); ++t) {
        // The other seven classes share the remainder, so each row adds up to 1 and is taken as
        // probabilities. A peak of 0.5 leaves about 0.071 for each of them.
        for (std::size_t c = 0; c < C; ++c) scores[t * C + c] = (1.0f - peaks[t]) / (C - 1);
        scores[t * C + classes[t]] = peaks[t];
    }
    // The two adjacent 5s collapse into one "e", the blank lets the next 5 count as a second "e",
    // and the two 7s give one "g".
    auto line = OnnxPaddleOcrBackend::decode(scores.data(), classes.size(), C, characters);
    EXPECT_EQ(line.text, "eeg");
    // Probabilities are used as they are (no second softmax): mean of 0.8, 0.7, 0.5.
    EXPECT_NEAR(line.confidence, (0.8 + 0.7 + 0.5) / 3, 1e-6);
}

TEST(OcrDecode, RawScoresGetASoftmax) {
    const std::vector<std::string> characters{"", "x", "y"};
    // The rows add up to 2 and 3, not 1, so they cannot be probabilities.
    const std::vector<float> raw{0.0f, 2.0f, 0.0f,   // x
                                 0.0f, 0.0f, 3.0f};  // y
    auto line = OnnxPaddleOcrBackend::decode(raw.data(), 2, 3, characters);
    EXPECT_EQ(line.text, "xy");
    // The 2 in each divisor is e^0 for the two zero scores. The values are about 0.787 and 0.909,
    // so the mean is about 0.848.
    const double px = std::exp(2.0) / (2 + std::exp(2.0)), py = std::exp(3.0) / (2 + std::exp(3.0));
    EXPECT_NEAR(line.confidence, (px + py) / 2, 1e-6);
}

TEST(OcrDecode, ClassBeyondTheListIsDroppedButEndsARun) {
    const std::vector<std::string> characters{"", "a"};
    // classes 1, 2, 1: class 2 has no character, but "a" after it is a new run.
    const std::vector<float> scores{0, 1, 0, 0, 0, 1, 0, 1, 0};
    EXPECT_EQ(OnnxPaddleOcrBackend::decode(scores.data(), 3, 3, characters), (OcrLine{"aa", 1.0}));
    // With no time steps, or with blanks only as below, there is no character to average. The
    // confidence is then 0, not the result of 0 / 0.
    EXPECT_EQ(OnnxPaddleOcrBackend::decode(scores.data(), 0, 3, characters), (OcrLine{"", 0.0}));
    const std::vector<float> blanks{1, 0, 0, 1, 0, 0};
    EXPECT_EQ(OnnxPaddleOcrBackend::decode(blanks.data(), 2, 3, characters), (OcrLine{"", 0.0}));
}

TEST(OcrBackend, EmbeddedCharacterListGetsATrailingSpace) {
    // The yml path does not exist, so the characters can only come from the model itself.
    OnnxPaddleOcrBackend backend(FIXTURES + "/tiny_chars.onnx", "/nonexistent/inference.yml");
    ASSERT_TRUE(backend.available()) << backend.unavailable_reason().value_or("");
    EXPECT_THAT(backend.characters(), ElementsAre("", "a", "b", "c", " "));
    EXPECT_EQ(backend.input_name(), "x");
    // "aa" and "cc" collapse, the blanks vanish and the white strip becomes a space. That space
    // stays at the end of the text, as the result is not trimmed.
    auto line = backend.recognize_line(strip_line("aa_bcc _"));
    EXPECT_EQ(line.text, "abc ");
    EXPECT_GT(line.confidence, 0.9);
}

TEST(OcrBackend, DictionaryFromInferenceYmlWhenTheModelHasNone) {
    TempDir dir;
    auto yml = dir.write("inference.yml", yml_with("  - a\n  - b\n  - c\n"));
    OnnxPaddleOcrBackend backend(FIXTURES + "/tiny_plain.onnx", yml);
    ASSERT_TRUE(backend.available());
    EXPECT_THAT(backend.characters(), ElementsAre("", "a", "b", "c"));
    // The space class lies beyond the list read from the file, so it never appears.
    EXPECT_EQ(backend.recognize_line(strip_line("a b")).text, "ab");
}

TEST(OcrBackend, UnavailableReasons) {
    TempDir dir;
    // The file exists, so it passes the check for a missing model and fails only when it is
    // parsed.
    auto garbage = dir.write("broken.onnx", std::string(4096, '\x07'));
    auto empty_dict = dir.write("empty.yml", yml_with(""));
    struct Case {
        std::string model, config, reason;
    } cases[] = {
        {(dir.path() / "missing.onnx").string(), "", "未配置 PaddleOCR ONNX 模型"},
        {dir.path().string(), "", "未配置 PaddleOCR ONNX 模型"},  // a folder is not a model file
        {garbage.string(), "", "OCR 模型载入失败：OrtInvalidProtobuf"},
        {FIXTURES + "/tiny_plain.onnx", (dir.path() / "none.yml").string(), "OCR 模型载入失败：InvalidValue"},
        {FIXTURES + "/tiny_plain.onnx", empty_dict.string(), "OCR 模型载入失败：InvalidValue"},
    };
    for (const auto& c : cases) {
        // Construction must not throw: the failure is kept as the reason, with the kind of error
        // at its end. A missing dictionary file and an empty one report the same kind.
        OnnxPaddleOcrBackend backend(c.model, c.config);
        EXPECT_FALSE(backend.available()) << c.model;
        EXPECT_EQ(backend.unavailable_reason().value_or("(none)"), c.reason) << c.model;
        EXPECT_TRUE(backend.characters().empty());
        EXPECT_EQ(backend.recognize_line(strip_line("abc")), OcrLine{});
        // An unavailable backend still returns one empty line per image, so callers can match
        // results to inputs by index.
        EXPECT_EQ(backend.recognize_batch({strip_line("a"), strip_line("b")}), std::vector<OcrLine>(2));
    }
}

TEST(OcrBackend, BatchMatchesSingleLinesAndFallsBack) {
    // Lines of different widths: the narrower ones are padded with mid-grey, which reads as blank.
    const std::vector<cv::Mat> lines{strip_line("a_b"), strip_line("cc_a_bb"), strip_line(" c")};
    // Each model must give the same answers for the batch as for single lines, whether or not it
    // can process the three images together.
    for (const char* model : {"tiny_chars", "tiny_fixed_batch", "tiny_first_row"}) {
        OnnxPaddleOcrBackend backend(FIXTURES + "/" + model + ".onnx", "");
        ASSERT_TRUE(backend.available()) << model;
        auto batch = backend.recognize_batch(lines);
        ASSERT_EQ(batch.size(), 3u) << model;
        EXPECT_EQ(batch[0].text, "ab") << model;
        EXPECT_EQ(batch[1].text, "cab") << model;
        EXPECT_EQ(batch[2].text, " c") << model;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            auto single = backend.recognize_line(lines[i]);
            EXPECT_EQ(batch[i].text, single.text) << model;
            // Padding to the widest line, 56 pixels, adds only blanks, and blanks do not enter the
            // mean, so the confidence stays the same within rounding.
            EXPECT_NEAR(batch[i].confidence, single.confidence, 1e-5) << model;
        }
        EXPECT_TRUE(backend.recognize_batch({}).empty());
    }
}

TEST(OcrBackend, SingleLineErrorsReachTheCaller) {
    OnnxPaddleOcrBackend fixed(FIXTURES + "/tiny_fixed_batch.onnx", "");
    ASSERT_TRUE(fixed.available());
    // An empty image given to a working backend is an error for the caller, not an empty result.
    EXPECT_THROW(fixed.recognize_line(cv::Mat()), std::invalid_argument);
}

TEST(OcrBackend, NoThreeDimensionalOutputReadsNothing) {
    OnnxPaddleOcrBackend backend(FIXTURES + "/tiny_no_3d.onnx", "");
    // The model loads, so the backend counts as available. That nothing can be decoded shows only
    // in the results, which are empty lines, one per image, and not an exception.
    ASSERT_TRUE(backend.available());
    EXPECT_EQ(backend.recognize_line(strip_line("abc")), OcrLine{});
    EXPECT_EQ(backend.recognize_batch({strip_line("a"), strip_line("b")}), std::vector<OcrLine>(2));
}

// The shipped PP-OCRv4 model on rendered augment titles, and the dictionary set-up wrote for it.
#include "augment_recognition/ocr_backend.h"
#include "common/app_paths.h"
#include "support/title_render.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iostream>
#include <iterator>

using lanzhou::recognition::OcrLine;
using lanzhou::recognition::OnnxPaddleOcrBackend;

namespace {

// Runs the OCR backend on the real model and dictionary files in REC_DIR. One test rebuilds the
// expected character list from ppocr_keys_v1.txt and compares it with what the backend reads from
// inference.yml. The others read rendered titles, as one batch and one by one, and an all-black
// line. Each test builds its own backend and asserts available() first, so a missing model fails
// the test instead of skipping it.
const std::filesystem::path REC_DIR = std::filesystem::path(LANZHOU_SOURCE_DIR) / "client/resources/paddleocr/rec";

// Augment-like names of 4 to 8 characters.
const std::vector<QString> NAMES{
    "疾风骤雨",   "暗影突袭", "炽热之心",   "寒冰屏障", "雷霆万钧",       "星界守护",         "灵魂收割",
    "狂战士之怒", "不灭之握", "致命节奏",   "无尽之刃", "血之契约",       "秘法飞弹",         "时光倒流",
    "天降正义",   "烈焰风暴", "圣光庇护",   "毒蛇之牙", "破甲重击",       "巨人杀手",         "连锁闪电",
    "虚空行者",   "钢铁意志", "永恒冰霜",   "神圣打击", "复仇之火",       "坚韧不拔",         "迅捷步伐",
    "双重打击",   "护盾强化", "吸血鬼之吻", "法力涌动", "攻其不备的艺术", "以彼之道还施彼身",
};

}  // namespace

TEST(RealModelDictionary, InferenceYmlGivesBackEveryDictionaryLine) {
    std::ifstream in(REC_DIR / "ppocr_keys_v1.txt", std::ios::binary);
    ASSERT_TRUE(in) << "set-up did not place ppocr_keys_v1.txt in " << REC_DIR;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The list opens with an empty entry, so the first line of the key file sits at index 1.
    // Leaving it out would shift every later character by one.
    std::vector<std::string> expected{""};
    auto lines = lanzhou::recognition::split_text_lines(text);
    expected.insert(expected.end(), lines.begin(), lines.end());
    ASSERT_GT(expected.size(), 6000u);

    EXPECT_EQ(OnnxPaddleOcrBackend::read_character_dictionary(REC_DIR / "inference.yml"), expected);

    OnnxPaddleOcrBackend backend(REC_DIR / "inference.onnx", REC_DIR / "inference.yml");
    ASSERT_TRUE(backend.available()) << backend.unavailable_reason().value_or("");
    EXPECT_EQ(backend.characters(), expected);  // the model carries no list of its own
}

TEST(RealModel, ReadsRenderedTitlesInOneBatch) {
    OnnxPaddleOcrBackend backend(REC_DIR / "inference.onnx", REC_DIR / "inference.yml");
    ASSERT_TRUE(backend.available()) << backend.unavailable_reason().value_or("");

    std::vector<cv::Mat> crops;
    for (std::size_t i = 0; i < NAMES.size(); ++i)
        crops.push_back(lanzhou::testing::render_title(NAMES[i], 268, 43, static_cast<std::uint32_t>(1000 + i)));

    auto batch = backend.recognize_batch(crops);
    // Fatal on a mismatch, because the loop below indexes batch by the position of the crop.
    ASSERT_EQ(batch.size(), crops.size());
    std::size_t exact = 0;
    for (std::size_t i = 0; i < crops.size(); ++i) {
        const std::string expected = NAMES[i].toStdString();
        if (batch[i].text == expected) {
            ++exact;
            EXPECT_GE(batch[i].confidence, 0.9) << expected;
        } else {
            std::cout << "read \"" << batch[i].text << "\" for \"" << expected << "\"\n";  // counted below
        }
        // The text must not depend on batching, even for a title that is misread. Only the text is
        // compared, since the confidence may differ slightly between the two calls.
        auto single = backend.recognize_line(crops[i]);
        EXPECT_EQ(single.text, batch[i].text) << expected;
    }
    // Integer form of at least 95 percent. With the 34 names above the limit is 34 * 95 = 3230, so
    // 33 exact reads (3300) pass and 32 (3200) fail: one misread is tolerated.
    EXPECT_GE(exact * 100, crops.size() * 95) << exact << " of " << crops.size() << " read exactly";
}

TEST(RealModel, BlackLineReadsWithoutError) {
    OnnxPaddleOcrBackend backend(REC_DIR / "inference.onnx", REC_DIR / "inference.yml");
    ASSERT_TRUE(backend.available());
    cv::Mat black(48, 320, CV_8UC3, cv::Scalar::all(0));
    auto line = backend.recognize_line(black);
    // Whatever text comes back is accepted. The test asks only that the call returns and that the
    // confidence stays within 0 to 1, both ends included.
    EXPECT_GE(line.confidence, 0.0);
    EXPECT_LE(line.confidence, 1.0);
}

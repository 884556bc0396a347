// Layout profile loading and card geometry.
#include "augment_recognition/layout.h"
#include "augment_recognition/layout_detail.h"
#include "support/temp_dir.h"
#include "support/thrown.h"

#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <thread>
#include <vector>

namespace {

using namespace lanzhou::recognition;
using namespace lanzhou::recognition::detail;
using lanzhou::testing::TempDir;
using lanzhou::testing::thrown_message;
namespace fs = std::filesystem;

// The built-in profile as indented JSON. One test damages the name inside it and another saves it
// repeatedly, so its text must parse back to the built-in rectangles.
const std::string BUILTIN_TEXT = DEFAULT_LAYOUT_PROFILE.dump(2);

// Writes a profile, always with the same modification time: as two saves within one second
// look where that time has one-second resolution. The reader must see each new content.
fs::path write_profile(const TempDir& dir, const std::string& content) {
    // Each call uses the same relative path, so a second call in one TempDir rewrites the first
    // file. The rewrite tests depend on this.
    auto path = dir.write("resources/ocr_layout.json", content);
    // The number counts from the file clock's own epoch, so it stands for no particular date. Only
    // its being equal on every save matters.
    fs::last_write_time(path, fs::file_time_type(std::chrono::seconds(1'700'000'000)));
    return path;
}

// Works on a copy, so the shared default stays intact. The entry may be malformed on purpose; the
// slot must be 0 to 2, since a larger index would add to the JSON array instead of replacing a
// rectangle.
std::string profile_with(const std::string& kind, int slot, const LayoutProfile& entry) {
    LayoutProfile profile = DEFAULT_LAYOUT_PROFILE;
    profile["regions"][kind][static_cast<std::size_t>(slot)] = entry;
    return profile.dump();
}

TEST(CardLayout, WorkedValuesOfTheBuiltInProfile) {
    struct Case {
        int width, height;
        Rect viewport;
        std::array<Rect, 3> cards, titles, rerolls;
    };
    // In the 2560-wide frame the viewport starts at x = 320, so every left edge is 320 more than
    // at 1920 (438 + 320 = 758) while tops and sizes stay. Card gaps are 367 and then 368 pixels,
    // because each left edge is rounded by itself.
    const Case cases[] = {
        {1920,
         1080,
         {0, 0, 1920, 1080},
         {{{438, 193, 319, 542}, {805, 193, 319, 542}, {1173, 193, 319, 542}}},
         {{{464, 419, 268, 43}, {831, 419, 268, 43}, {1198, 419, 268, 43}}},
         {{{568, 743, 68, 42}, {935, 743, 68, 42}, {1303, 743, 68, 42}}}},
        {2560,
         1080,
         {320, 0, 1920, 1080},
         {{{758, 193, 319, 542}, {1125, 193, 319, 542}, {1493, 193, 319, 542}}},
         {{{784, 419, 268, 43}, {1151, 419, 268, 43}, {1518, 419, 268, 43}}},
         {{{888, 743, 68, 42}, {1255, 743, 68, 42}, {1623, 743, 68, 42}}}},
    };
    for (const auto& c : cases) {
        const CardLayout layout = create_card_layout(c.width, c.height, &DEFAULT_LAYOUT_PROFILE);
        EXPECT_EQ(layout, (CardLayout{c.viewport, c.cards, c.titles, c.rerolls})) << c.width << "x" << c.height;
    }
}

TEST(CardLayout, ViewportIsTheCentredSixteenByNineArea) {
    struct Case {
        int width, height;
        Rect viewport;
    };
    // A frame that is too wide loses equal parts at the sides: 1080 x 16 / 9 = 1920, and (2560 -
    // 1920) / 2 = 320. A frame that is too tall loses top and bottom: 1680 x 9 / 16 = 945, and 105
    // / 2 = 52.5 gives 52. At 1366x768 the exact width would be 1365.33, yet the whole frame is
    // kept.
    const Case cases[] = {
        {1920, 1080, {0, 0, 1920, 1080}},   {2560, 1080, {320, 0, 1920, 1080}}, {1366, 768, {0, 0, 1366, 768}},
        {3440, 1440, {440, 0, 2560, 1440}}, {1920, 1200, {0, 60, 1920, 1080}},  {1680, 1050, {0, 52, 1680, 945}},
        {1280, 1024, {0, 152, 1280, 720}},
    };
    for (const auto& c : cases) EXPECT_EQ(centered_content_viewport(c.width, c.height), c.viewport) << c.width;
}

TEST(CardLayout, NonPositiveSizesFail) {
    // The init-captures copy w and h because a C++17 lambda cannot capture structured bindings by
    // name.
    for (auto [w, h] : {std::pair{0, 1080}, std::pair{1920, 0}, std::pair{-5, 10}}) {
        EXPECT_EQ(thrown_message<std::invalid_argument>([w = w, h = h] { create_card_layout(w, h); }),
                  "截图尺寸必须为正数")
            << w << "x" << h;
    }
}

TEST(CardLayout, NormalizedRectRoundsHalfToEvenAndKeepsOnePixel) {
    const Rect viewport{0, 0, 1920, 1080};
    // 0.0001 of 1920 is 0.192 and of 1080 is 0.108. Both round to 0 and are raised to 1, so a
    // rectangle is never empty.
    EXPECT_EQ(normalized_rect(viewport, {0.5, 0.5, 0.0001, 0.0001}), (Rect{960, 540, 1, 1}));
    // 0.5 x 5 = 2.5 -> 2 and 0.7 x 5 = 3.5 -> 4 (exact halves go to the even neighbour).
    EXPECT_EQ(normalized_rect(Rect{10, 20, 5, 5}, {0.5, 0.7, 0.5, 0.7}), (Rect{12, 24, 2, 4}));
    // The origin is part of the rounded sum: 11 + 2.5 = 13.5 -> 14 and 21 + 3.5 = 24.5 -> 24.
    EXPECT_EQ(normalized_rect(Rect{11, 21, 5, 5}, {0.5, 0.7, 0.5, 0.7}), (Rect{14, 24, 2, 4}));
    // Positions are not clamped to the frame.
    EXPECT_EQ(normalized_rect(viewport, {-0.1, 1.5, 0.1, 0.1}), (Rect{-192, 1620, 192, 108}));

    // The first entry has three numbers and fails on its shape. The others have four, and a zero
    // width and a negative height share one message.
    const std::pair<LayoutProfile, const char*> bad[] = {
        {{0.1, 0.1, 0.1}, "OCR 区域必须是 [x, y, width, height]"},
        {{0.1, 0.1, 0.0, 0.1}, "OCR 区域宽高必须为正数"},
        {{0.1, 0.1, 0.1, -0.2}, "OCR 区域宽高必须为正数"},
    };
    for (const auto& [entry, message] : bad) {
        EXPECT_EQ(thrown_message<std::invalid_argument>([&, &entry = entry] { normalized_rect(viewport, entry); }),
                  message)
            << entry.dump();
    }
    // For an entry that is not a number only the failure is fixed, not the exception type or its
    // text.
    EXPECT_ANY_THROW(normalized_rect(viewport, {0.1, "x", 0.1, 0.1}));
}

TEST(CardLayout, CropIsAClampedViewThatIsNeverEmpty) {
    cv::Mat image(1080, 1920, CV_8UC3, cv::Scalar::all(0));
    // A colour found nowhere else in the image marks the last pixel, so the crop below shows which
    // pixel it was clamped to.
    image.at<cv::Vec3b>(1079, 1919) = cv::Vec3b(1, 2, 3);

    cv::Mat corner = crop_rect(image, Rect{5000, 5000, 10, 10});
    ASSERT_EQ(corner.size(), cv::Size(1, 1));
    EXPECT_EQ(corner.at<cv::Vec3b>(0, 0), cv::Vec3b(1, 2, 3));
    EXPECT_EQ(corner.data, image.ptr(1079, 1919));  // a view, not a copy

    EXPECT_EQ(crop_rect(image, Rect{-50, -50, 10, 10}).size(), cv::Size(1, 1));
    // What lies past the frame is cut off: 1920 - 1900 = 20 columns and 1080 - 1070 = 10 rows.
    EXPECT_EQ(crop_rect(image, Rect{1900, 1070, 100, 100}).size(), cv::Size(20, 10));
    // The part left of the frame is cut while the right edge stays at -10 + 30 = 20. The rectangle
    // is not shifted inwards at its full width.
    EXPECT_EQ(crop_rect(image, Rect{-10, 100, 30, 40}).size(), cv::Size(20, 40));
    EXPECT_EQ(crop_rect(image, Rect{464, 419, 268, 43}).size(), cv::Size(268, 43));
}

TEST(LayoutProfile, MissingOrUnusableFilesGiveTheBuiltInProfile) {
    TempDir dir;
    // Profiles compare by identity here and below: the fallback must be the one shared built-in
    // document, not an equal copy.
    EXPECT_EQ(load_layout_profile(dir.path() / "none.json"), default_layout_profile());
    EXPECT_EQ(create_card_layout(1920, 1080, load_layout_profile(dir.path() / "none.json").get()),
              create_card_layout(1920, 1080, &DEFAULT_LAYOUT_PROFILE));

    // Valid JSON with the wrong shape: the third card is gone, and a profile needs three of each
    // kind.
    LayoutProfile two_cards = DEFAULT_LAYOUT_PROFILE;
    two_cards["regions"]["cards"].erase(2);
    std::string bad_utf8 = BUILTIN_TEXT;  // well shaped, but its name is not UTF-8
    bad_utf8.replace(bad_utf8.find("26.14-default"), 13, "\xff\xfe");
    // Arrays nested 100,000 deep. Loading must end in the fallback, not in recursion that uses up
    // the stack.
    const std::string deep = R"({"regions": )" + std::string(100'000, '[') + std::string(100'000, ']') + "}";
    const std::string broken[] = {"",
                                  "{not json",
                                  "[1, 2, 3]",
                                  R"({"regions": []})",
                                  two_cards.dump(),
                                  "{\"name\": \"\xff\xfe\", \"regions\": {}}",
                                  bad_utf8,
                                  deep};
    for (const auto& text : broken) {
        auto path = write_profile(dir, text);
        EXPECT_EQ(load_layout_profile(path), default_layout_profile()) << text.substr(0, 80);
    }
}

TEST(LayoutProfile, AnyInvalidEntryGivesAllNineBuiltInRectangles) {
    TempDir dir;
    const CardLayout builtin = create_card_layout(1920, 1080, &DEFAULT_LAYOUT_PROFILE);
    // Loading checks only the shape, so each of these files is accepted. The numbers are checked
    // when the layout is built, and one bad entry there discards the whole profile, so custom and
    // built-in rectangles are never mixed.
    const std::string profiles[] = {
        profile_with("titles", 1, {0.43, 0.388, 0, 0.04}),
        profile_with("cards", 0, {0.1, "left", 0.1, 0.1}),
        profile_with("rerolls", 2, {0.1, 0.1, 0.1}),
        // Values no screen has: converting them to pixels would overflow.
        profile_with("cards", 1, {1e10, 0.1, 0.1, 0.1}),
        profile_with("titles", 0, {0.1, 0.1, 1e300, 0.1}),
        profile_with("rerolls", 0, {0.1, -4.5, 0.1, 0.1}),
    };
    for (const auto& text : profiles) {
        auto path = write_profile(dir, text);
        auto profile = load_layout_profile(path);
        EXPECT_NE(profile, default_layout_profile()) << "the shape is right, so the file is taken";
        EXPECT_EQ(create_card_layout(1920, 1080, profile.get()), builtin) << text;
    }
}

TEST(CardLayout, ExtremeButPlausibleValuesStayInsideTheIntRange) {
    LayoutProfile profile = DEFAULT_LAYOUT_PROFILE;
    profile["regions"]["cards"][0] = {-4.0, 4.0, 4.0, 4.0};
    // 1,000,000,000 x 9 / 16 is exactly 562,500,000, so the viewport is the whole frame. Four
    // times that width is 4,000,000,000, above the int maximum of 2,147,483,647. The checks below
    // ask only for a usable rectangle, not for particular values.
    const CardLayout layout = create_card_layout(1'000'000'000, 562'500'000, &profile);
    const Rect card = layout.card_rects[0];
    EXPECT_GT(card.width, 0);
    EXPECT_GE(static_cast<long long>(card.left) + card.width, card.left);  // no wrap-around
    EXPECT_LE(card.top + static_cast<long long>(card.height), std::numeric_limits<int>::max());
}

TEST(LayoutProfile, ARewrittenFileIsReadAgainEvenWithTheSameTimeAndSize) {
    TempDir dir;
    // 0.1 and 0.2 print with the same number of characters, so the later rewrite keeps the file
    // size as well as the time. Only the content can tell the versions apart.
    auto path = write_profile(dir, profile_with("titles", 0, {0.1, 0.1, 0.1, 0.1}));
    auto first = load_layout_profile(path);
    EXPECT_EQ(load_layout_profile(path), first) << "unchanged: the memoised document";
    EXPECT_EQ(create_card_layout(1920, 1080, first.get()).title_rects[0], (Rect{192, 108, 192, 108}));

    // A second save within the same second, of the same size.
    write_profile(dir, profile_with("titles", 0, {0.2, 0.2, 0.1, 0.1}));
    auto second = load_layout_profile(path);
    EXPECT_EQ(create_card_layout(1920, 1080, second.get()).title_rects[0], (Rect{384, 216, 192, 108}));

    // Back to the first content: the first document, parsed once.
    write_profile(dir, profile_with("titles", 0, {0.1, 0.1, 0.1, 0.1}));
    EXPECT_EQ(load_layout_profile(path), first);
}

TEST(LayoutProfile, TheMemoHoldsEightContentsAndAFileTooLargeIsNoProfile) {
    std::vector<std::string> texts;
    // Heights from 0.01 to 0.09 make nine different texts, one more than the memo holds.
    for (int i = 0; i < 9; ++i) texts.push_back(profile_with("titles", 0, {0.1, 0.1, 0.1, 0.01 * (i + 1)}));
    std::vector<SharedLayoutProfile> versions;
    for (const auto& text : texts) versions.push_back(load_layout_profile_text(text));
    // Contents 1..8 are still held; content 0 was the least recently used and went.
    for (int i = 1; i < 9; ++i) EXPECT_EQ(load_layout_profile_text(texts[i]), versions[i]);
    // This check comes last because loading content 0 again pushes out another entry. The old
    // document is still held in versions, so the new one cannot reuse its address and the
    // comparison is sound.
    EXPECT_NE(load_layout_profile_text(texts[0]), versions[0]);

    // A valid profile padded past the size bound is not read at all.
    TempDir dir;
    std::string padded = texts[0];
    // The spaces go in before the closing brace, where JSON allows them, so the size alone rules
    // the file out.
    padded.insert(padded.size() - 1, MAX_LAYOUT_PROFILE_BYTES, ' ');
    EXPECT_EQ(load_layout_profile(write_profile(dir, padded)), default_layout_profile());
}

TEST(LayoutProfile, ConcurrentReadersAndRewritesAgree) {
    TempDir dir;
    auto path = write_profile(dir, BUILTIN_TEXT);
    // A reader may catch the file half written. Such text falls back to the built-in profile, and
    // the complete text describes the same rectangles, so this one layout is right at every
    // moment.
    const CardLayout builtin = create_card_layout(1920, 1080, &DEFAULT_LAYOUT_PROFILE);
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 3; ++t)
        readers.emplace_back([&] {
            while (!stop) {
                auto profile = load_layout_profile(path);
                // Readers only count mismatches, in an atomic they share. The assertion runs on
                // the main thread after they have ended.
                if (create_card_layout(1920, 1080, profile.get()) != builtin) ++bad;
            }
        });
    for (int version = 1; version < 40; ++version) write_profile(dir, BUILTIN_TEXT);
    // Must come before the joins, since the readers loop until they see it.
    stop = true;
    for (auto& reader : readers) reader.join();
    EXPECT_EQ(bad, 0);
}

}  // namespace

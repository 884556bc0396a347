/*
 * Draws test frames in two passes over one 8-bit OpenCV image: OpenCV fills textures and flat
 * shapes, then Qt paints text, icons and rounded shapes on top. Sizes and positions derive from
 * the frame size, or from the built-in card layout on the selection screen. Every random choice
 * comes from a generator seeded by the caller's seed, so one build repeats a frame exactly. The
 * generators are handed from helper to helper, so adding, dropping or reordering a single draw
 * changes everything drawn after it. The sample table supplies both the offers and the catalogue
 * records.
 */
#include "support/augment_screen.h"

#include "augment_recognition/layout.h"
#include "support/title_render.h"

#include <QFont>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>

namespace lanzhou::testing {

namespace {

using recognition::Rect;

// Ids rise by 3 from row to row and the rarities cycle silver, gold, prismatic.
// sample_augment_catalogue() copies the rows in this order without sorting, so a new row must keep
// the ids ascending. pick_offer() shuffles by row count, so adding or removing a row also changes
// which offer a seed gives.
const std::vector<SampleAugment> SAMPLE_AUGMENTS = {
    {1001, "坚韧", "kSilver"},
    {1004, "迅捷", "kGold"},
    {1007, "狂怒", "kPrismatic"},
    {1010, "灵巧", "kSilver"},
    {1013, "专注", "kGold"},
    {1016, "光明", "kPrismatic"},
    {1019, "雷电", "kSilver"},
    {1022, "星辰", "kGold"},
    {1025, "月华", "kPrismatic"},
    {1028, "疾行", "kSilver"},
    {1031, "潜行", "kGold"},
    {1034, "洞察", "kPrismatic"},
    {1037, "大力士", "kSilver"},
    {1040, "炼金术", "kGold"},
    {1043, "传送门", "kPrismatic"},
    {1046, "不屈者", "kSilver"},
    {1049, "寒冰箭", "kGold"},
    {1052, "火焰心", "kPrismatic"},
    {1055, "狙击手", "kSilver"},
    {1058, "双刃剑", "kGold"},
    {1061, "雷霆击", "kPrismatic"},
    {1064, "守护者", "kSilver"},
    {1067, "复仇者", "kGold"},
    {1070, "猎人印", "kPrismatic"},
    {1073, "战争鼓", "kSilver"},
    {1076, "摄魂者", "kGold"},
    {1079, "魔法盾", "kPrismatic"},
    {1082, "回旋镖", "kSilver"},
    {1085, "流星雨", "kGold"},
    {1088, "治疗术", "kPrismatic"},
    {1091, "幽灵步", "kSilver"},
    {1094, "重锤手", "kGold"},
    {1097, "无尽怒火", "kPrismatic"},
    {1100, "闪电打击", "kSilver"},
    {1103, "珠光护手", "kGold"},
    {1106, "深渊凝视", "kPrismatic"},
    {1109, "灵魂收割", "kSilver"},
    {1112, "破甲之刃", "kGold"},
    {1115, "冰霜新星", "kPrismatic"},
    {1118, "烈焰风暴", "kSilver"},
    {1121, "钢铁意志", "kGold"},
    {1124, "神圣护盾", "kPrismatic"},
    {1127, "致命节奏", "kSilver"},
    {1130, "狂战之心", "kGold"},
    {1133, "星界契约", "kPrismatic"},
    {1136, "黑暗仪式", "kSilver"},
    {1139, "血之渴望", "kGold"},
    {1142, "恶魔之力", "kPrismatic"},
    {1145, "奥术飞弹", "kSilver"},
    {1148, "时间扭曲", "kGold"},
    {1151, "天降正义", "kPrismatic"},
    {1154, "雷霆万钧", "kSilver"},
    {1157, "虚空行者", "kGold"},
    {1160, "影子分身", "kPrismatic"},
    {1163, "连锁闪电", "kSilver"},
    {1166, "急速冷却", "kGold"},
    {1169, "强化护甲", "kPrismatic"},
    {1172, "翡翠梦境", "kSilver"},
    {1175, "熔岩巨兽", "kGold"},
    {1178, "海洋之歌", "kPrismatic"},
    {1181, "秘密武器", "kSilver"},
    {1184, "飞驰骏马", "kGold"},
    {1187, "升级收集者", "kPrismatic"},
    {1190, "终极不稳定", "kSilver"},
    {1193, "魔法飞弹雨", "kGold"},
    {1196, "无限火力网", "kPrismatic"},
    {1199, "全能的战士", "kSilver"},
    {1202, "贪婪的宝藏", "kGold"},
    {1205, "巨人杀手锏", "kPrismatic"},
    {1208, "冰川增幅器", "kSilver"},
    {1211, "元素大师级", "kGold"},
    {1214, "王者的荣耀", "kPrismatic"},
    {1217, "月光下的剑", "kSilver"},
    {1220, "疯狂科学家", "kGold"},
    {1223, "第二次机会", "kPrismatic"},
    {1226, "幸运的硬币", "kSilver"},
    {1229, "沉睡的火山", "kGold"},
    {1232, "召唤回响之力", "kPrismatic"},
    {1235, "永不言弃精神", "kSilver"},
    {1238, "毁灭性的打击", "kGold"},
    {1241, "命运之轮转动", "kPrismatic"},
    {1244, "疾风骤雨连击", "kSilver"},
    {1247, "大地守护之力", "kGold"},
    {1250, "灵魂虹吸法阵", "kPrismatic"},
    {1253, "群星坠落之夜", "kSilver"},
    {1256, "机械飞升协议", "kGold"},
    {1259, "炽热的红宝石", "kPrismatic"},
    {1262, "古老的龙之血", "kSilver"},
    {1265, "迷雾中的猎手", "kGold"},
    {1268, "来自深渊的召唤", "kPrismatic"},
    {1271, "狂风暴雨的洗礼", "kSilver"},
    {1274, "无尽的知识源泉", "kGold"},
    {1277, "永恒冰霜之心脏", "kPrismatic"},
    {1280, "燃烧吧小宇宙啊", "kSilver"},
    {1283, "勇者无惧向前冲", "kGold"},
    {1286, "黄金时代的回忆", "kPrismatic"},
    {1289, "午夜时分的钟声", "kSilver"},
    {1292, "最后的倔强与荣耀", "kGold"},
    {1295, "神秘的紫色小精灵", "kPrismatic"},
    {1298, "超级无敌旋风冲击", "kSilver"},
    {1301, "穿越时空的守望者", "kGold"},
    {1304, "沙漠中绽放的玫瑰", "kPrismatic"},
    {1307, "不朽的传说与英雄", "kSilver"},
};

// The index is taken modulo the array size, so lines can be added freely, though that changes the
// text picked for existing seeds.
const char* const DESCRIPTIONS[] = {
    "攻击命中时造成额外魔法伤害", "获得一层护盾并提高移动速度", "技能冷却时间缩短二十",     "击杀敌人后回复生命值",
    "每秒对附近敌人造成灼烧",     "普攻有几率触发连锁闪电",     "生命值低于一半时获得护甲", "每次施法后下次攻击强化",
};

// The loading screen steps through these in threes. With ten names and five cards the steps never
// meet: seed 1 picks 1, 4, 7, 0 and 3. A count divisible by 3, such as 12, would repeat a name on
// the fifth card.
const char* const CHAMPION_NAMES[] = {"暗夜猎手", "疾风剑客", "冰霜射手", "深海泰坦", "沙漠皇帝",
                                      "星之守护", "机械公敌", "荒野之灵", "烈焰法师", "钢铁卫士"};

// Takes the usual red, green, blue order and swaps it for OpenCV's. QColor needs no swap, so the
// two kinds of colour must not be mixed up.
cv::Scalar bgr(int r, int g, int b) { return cv::Scalar(b, g, r); }

// QRect keeps the same left, top and size, but its right() and bottom() are the last pixel inside,
// that is left + width - 1.
QRect to_qrect(const Rect& r) { return QRect(r.left, r.top, r.width, r.height); }

// image += offsets (signed 16-bit, same size), saturated to 0..255.
void add_offsets(cv::Mat& image, const cv::Mat& offsets) {
    // The sum needs a signed type wider than 8 bits, since offsets may be negative: 5 - 14 is held
    // as -9 here and becomes 0 only in the conversion back, just as 250 + 14 ends as 255.
    cv::Mat mixed;
    image.convertTo(mixed, CV_16SC3);
    mixed += offsets;
    mixed.convertTo(image, CV_8UC3);
}

// Smooth colour blobs: a coarse grid of palette colours upscaled, with fine grain on top.
cv::Mat blob_field(int width, int height, int cells_x, int cells_y, const std::vector<cv::Scalar>& palette,
                   cv::RNG& rng, double grain) {
    // One pixel stands for one cell; the upscale turns it into a blob. A 16 by 9 grid on a
    // 1920x1080 frame gives blobs about 120 pixels across.
    cv::Mat coarse(cells_y, cells_x, CV_8UC3);
    for (int y = 0; y < cells_y; ++y)
        for (int x = 0; x < cells_x; ++x) {
            // The upper bound of an integer uniform() is excluded, so the index stays inside the
            // palette, which must hold at least one colour. The shifts below run from -15 to 14
            // for the same reason.
            const cv::Scalar c = palette[static_cast<std::size_t>(rng.uniform(0, static_cast<int>(palette.size())))];
            coarse.at<cv::Vec3b>(y, x) = cv::Vec3b(cv::saturate_cast<uchar>(c[0] + rng.uniform(-15, 15)),
                                                   cv::saturate_cast<uchar>(c[1] + rng.uniform(-15, 15)),
                                                   cv::saturate_cast<uchar>(c[2] + rng.uniform(-15, 15)));
        }
    cv::Mat field;
    // Cubic interpolation blends neighbouring cells, so no hard cell edges remain that could pass
    // for drawn shapes.
    cv::resize(coarse, field, cv::Size(width, height), 0, 0, cv::INTER_CUBIC);
    cv::Mat noise(height, width, CV_16SC3);
    // Grain is centred on zero, so it roughens the field without shifting its brightness, and
    // `grain` is its standard deviation. Its values need the signed matrix.
    rng.fill(noise, cv::RNG::NORMAL, 0, grain);
    add_offsets(field, noise);
    return field;
}

// A vertical two-colour gradient with grain and faint diagonal streaks.
cv::Mat textured_gradient(int width, int height, cv::Scalar top, cv::Scalar bottom, cv::RNG& rng) {
    cv::Mat out(height, width, CV_8UC3);
    for (int y = 0; y < height; ++y) {
        // The last row reaches exactly `bottom`. A one-row image would divide by zero, so it takes
        // the top colour.
        const double t = height > 1 ? static_cast<double>(y) / (height - 1) : 0.0;
        out.row(y).setTo(top * (1.0 - t) + bottom * t);
    }
    // Grain and streaks are gathered in one offset image and added once, so clipping to 0..255
    // happens a single time.
    cv::Mat noise(height, width, CV_16SC3);
    rng.fill(noise, cv::RNG::NORMAL, 0, 7);
    for (int i = 0; i < 12; ++i) {  // lighter and darker streaks
        // Streaks run down at 45 degrees, shifting right by the full height. Starting as far left
        // as -height lets some enter through the left edge, so the lower left corner gets its
        // share.
        const int x = rng.uniform(-height, width);
        // A streak overwrites the grain beneath it, so its pixels shift by exactly 14 up or down.
        // The line type is not antialiased because OpenCV smooths lines on 8-bit images only, and
        // this one is 16-bit.
        cv::line(noise, cv::Point(x, 0), cv::Point(x + height, height), cv::Scalar::all(rng.uniform(0, 2) ? 14 : -14),
                 1 + width / 120, cv::LINE_8);
    }
    add_offsets(out, noise);
    return out;
}

// Paints on an 8-bit blue, green, red frame with Qt, through a 32-bit copy.
template <typename Paint>
void paint_with_qt(cv::Mat& frame, Paint paint) {
    // Qt needs its application object before any font or text is used, so this comes ahead of the
    // painter and of the fonts the callback creates.
    ensure_gui_application();
    cv::Mat canvas;
    cv::cvtColor(frame, canvas, cv::COLOR_BGR2BGRA);  // memory order b, g, r, 255 = RGB32
    {
        // The image wraps the canvas memory without a copy, so strokes land directly in `canvas`,
        // which must outlive it. The row stride is passed because OpenCV decides it, not Qt. The
        // inner block ends the painter, then the image, before the pixels are read back.
        QImage image(canvas.data, canvas.cols, canvas.rows, static_cast<qsizetype>(canvas.step), QImage::Format_RGB32);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setRenderHint(QPainter::TextAntialiasing, true);
        paint(painter);
    }
    // The frame already has this size and type, so the result is written into its existing memory.
    cv::cvtColor(canvas, frame, cv::COLOR_BGRA2BGR);
}

// Sizes are in pixels, so text scales with the frame and not with the screen's dots per inch. The
// floor of 6 covers small frames, where a computed size may fall to 0, which Qt rejects: a
// 200-pixel-high loading screen asks for 200 / 40 = 5 and gets 6.
QFont cjk_font(int pixel_size, bool bold) {
    QFont font(cjk_font_family());
    font.setPixelSize(std::max(6, pixel_size));
    font.setWeight(bold ? QFont::Bold : QFont::Normal);
    return font;
}

// The gradient colours are for the OpenCV pass and the border for the Qt pass, hence the two
// colour types.
struct RarityLook {
    cv::Scalar top, bottom;  // card gradient
    QColor border;
};

// Any text other than the two tested here gets the silver look, so a misspelt rarity raises no
// error.
RarityLook rarity_look(const std::string& rarity) {
    if (rarity == "kPrismatic") return {bgr(70, 40, 95), bgr(20, 45, 60), QColor(190, 120, 230)};
    if (rarity == "kGold") return {bgr(80, 60, 30), bgr(35, 28, 18), QColor(215, 170, 80)};
    return {bgr(55, 62, 75), bgr(22, 26, 34), QColor(165, 175, 190)};
}

// Every measure derives from the button's height, so the arrow stays round whatever the width.
// Hidden returns before the first stroke and leaves the background as it was.
void draw_reroll_button(QPainter& painter, const QRect& area, RerollStyle style) {
    QColor fill, edge, arrow;
    switch (style) {
    case RerollStyle::Gold:
        fill = QColor(150, 110, 40);
        edge = QColor(210, 170, 90);
        arrow = QColor(240, 220, 150);
        break;
    case RerollStyle::Cyan:
        fill = QColor(40, 125, 145);
        edge = QColor(80, 170, 185);
        arrow = QColor(190, 240, 245);
        break;
    case RerollStyle::Grey:
        fill = QColor(95, 98, 104);
        edge = QColor(150, 152, 158);
        arrow = QColor(215, 215, 220);
        break;
    case RerollStyle::Hidden: return;
    }
    const double radius = area.height() * 0.25;
    painter.setPen(QPen(edge, std::max(1.0, area.height() * 0.06)));
    painter.setBrush(fill);
    // The one-pixel inset makes room for the outline, which Qt centres on the rectangle's edge.
    painter.drawRoundedRect(QRectF(area).adjusted(1, 1, -1, -1), radius, radius);
    // A circular arrow.
    const double side = area.height() * 0.5;
    const QRectF circle(area.center().x() - side / 2, area.center().y() - side / 2, side, side);
    painter.setPen(QPen(arrow, std::max(1.0, area.height() * 0.08)));
    painter.setBrush(Qt::NoBrush);
    // Qt counts arcs in sixteenths of a degree, counter-clockwise from three o'clock. The arc runs
    // from 30 to 310 degrees, leaving an 80-degree gap on the right for the arrowhead.
    painter.drawArc(circle, 30 * 16, 280 * 16);
    painter.setBrush(arrow);
    QPainterPath head;
    // The point is an anchor inside the arrowhead: two corners lie above it and one below, so the
    // head points down.
    const QPointF tip(circle.right(), circle.center().y() - side * 0.1);
    head.moveTo(tip + QPointF(-side * 0.22, -side * 0.1));
    head.lineTo(tip + QPointF(side * 0.18, -side * 0.1));
    head.lineTo(tip + QPointF(0, side * 0.2));
    head.closeSubpath();
    painter.drawPath(head);
}

// The emblem takes its number of points from the generator shared with the card descriptions, so
// the order of calls matters. The disc is sized by the card's width but placed a fifth of the way
// down its height.
void draw_icon(QPainter& painter, const QRect& card, const RarityLook& look, std::mt19937& random) {
    const double radius = card.width() * 0.2;
    const QPointF centre(card.center().x() + 0.5, card.top() + card.height() * 0.2);
    QRadialGradient glow(centre, radius);
    glow.setColorAt(0.0, look.border.lighter(115));
    glow.setColorAt(0.7, look.border.darker(220));
    glow.setColorAt(1.0, QColor(15, 15, 25));
    painter.setPen(QPen(look.border, std::max(1.0, radius * 0.05)));
    painter.setBrush(glow);
    painter.drawEllipse(centre, radius, radius);
    // A star-like emblem with a random number of points.
    const int points = std::uniform_int_distribution<int>(4, 7)(random);
    QPainterPath star;
    for (int i = 0; i < 2 * points; ++i) {
        // Vertices alternate between an outer and an inner radius, two for each point. Subtracting
        // a quarter turn puts the first one at the top, as y grows downwards. With 5 points there
        // are 10 vertices, 36 degrees apart.
        const double angle = M_PI * i / points - M_PI / 2;
        const double r = (i % 2 ? 0.28 : 0.62) * radius;
        const QPointF p = centre + QPointF(std::cos(angle) * r, std::sin(angle) * r);
        i == 0 ? star.moveTo(p) : star.lineTo(p);
    }
    star.closeSubpath();
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(30, 25, 40, 200));
    painter.drawPath(star);
}

// Scatters shapes over the whole scene without keeping them inside it; OpenCV clips what crosses
// the edge.
void draw_game_units(cv::Mat& scene, cv::RNG& rng) {
    const int w = scene.cols, h = scene.rows;
    const int units = rng.uniform(30, 60);
    for (int i = 0; i < units; ++i) {
        const cv::Point c(rng.uniform(0, w), rng.uniform(0, h));
        // At a height of 1080 the radius falls between 8 and 26 pixels; the floor of 3 keeps units
        // visible in tiny frames.
        const int r = std::max(3, static_cast<int>(h * rng.uniform(0.008, 0.025)));
        const bool blue = rng.uniform(0, 2) == 0;
        cv::circle(scene, c, r, blue ? bgr(45, 110, 200) : bgr(190, 45, 40), cv::FILLED, cv::LINE_AA);
        cv::circle(scene, c, r, bgr(15, 15, 20), std::max(1, r / 6), cv::LINE_AA);
        // The bar is as wide as the unit and ends 2 pixels above its circle. At a height of 1080
        // it is 1080 / 160 = 6 pixels thick.
        const cv::Rect bar(c.x - r, c.y - r - std::max(3, h / 160) - 2, 2 * r, std::max(3, h / 160));
        cv::rectangle(scene, bar, bgr(10, 10, 10), cv::FILLED);
        cv::Rect life = bar;
        // At least one pixel of life remains, even when the fraction of a short bar rounds to
        // zero.
        life.width = std::max(1, static_cast<int>(bar.width * rng.uniform(0.2, 1.0)));
        cv::rectangle(scene, life, blue ? bgr(60, 200, 70) : bgr(210, 50, 50), cv::FILLED);
    }
    // The bound is drawn again at every test, so the loop runs 2 to 5 times, and each test also
    // advances the generator. Drawing it once before the loop would change every later shape of a
    // seed.
    for (int i = 0; i < rng.uniform(2, 6); ++i) {  // towers
        const cv::Rect tower(rng.uniform(0, w), rng.uniform(0, h), w / 40, h / 12);
        cv::rectangle(scene, tower, bgr(95, 100, 110), cv::FILLED);
        cv::rectangle(scene, tower, bgr(40, 40, 45), 2);
    }
    // With a fresh bound at each test, this gives 5 to 10 effects.
    for (int i = 0; i < rng.uniform(5, 11); ++i) {  // spell effects
        const cv::Point c(rng.uniform(0, w), rng.uniform(0, h));
        const cv::Size axes(static_cast<int>(h * rng.uniform(0.02, 0.07)),
                            static_cast<int>(h * rng.uniform(0.01, 0.04)));
        const cv::Scalar colour = rng.uniform(0, 2) ? bgr(230, 200, 80) : bgr(90, 220, 230);
        cv::ellipse(scene, c, axes, rng.uniform(0, 180), 0, 360, colour, cv::FILLED, cv::LINE_AA);
    }
    // By the same rule, 3 to 8 sparks.
    for (int i = 0; i < rng.uniform(3, 9); ++i)  // sparks
        cv::circle(scene, cv::Point(rng.uniform(0, w), rng.uniform(0, h)), std::max(2, h / 300), bgr(245, 245, 240),
                   cv::FILLED, cv::LINE_AA);
}

void draw_hud(cv::Mat& scene, cv::RNG& rng) {
    const int w = scene.cols, h = scene.rows;
    // The height is what remains below the truncated top edge, so the panel always reaches the
    // last row. At 1080 it starts at 939 and is 141 high.
    const cv::Rect panel(static_cast<int>(w * 0.3), static_cast<int>(h * 0.87), static_cast<int>(w * 0.4),
                         h - static_cast<int>(h * 0.87));
    cv::rectangle(scene, panel, bgr(28, 32, 38), cv::FILLED);
    cv::rectangle(scene, panel, bgr(170, 140, 70), std::max(1, h / 400));
    const int side = panel.height * 6 / 10;
    for (int i = 0; i < 6; ++i) {
        // Slots repeat every 1.25 sides: a panel 141 high gives a side of 84 and a step of 84 + 21
        // = 105 pixels.
        const cv::Rect slot(panel.x + panel.width / 10 + i * (side + side / 4), panel.y + panel.height / 5, side, side);
        cv::rectangle(scene, slot, bgr(rng.uniform(40, 160), rng.uniform(40, 160), rng.uniform(40, 160)), cv::FILLED);
        cv::rectangle(scene, slot, bgr(120, 100, 60), 1);
    }
    const int map = h / 5;
    // The map is a square in the bottom right corner with a margin of a hundredth of the height.
    // It must lie inside the scene, as OpenCV throws on a region outside the image, so very narrow
    // frames do not work.
    const cv::Rect minimap(w - map - h / 100, h - map - h / 100, map, map);
    // The field has the region's exact size and type, so copyTo writes into the scene's own
    // pixels. With a different size it would allocate a new image and leave the scene untouched.
    blob_field(map, map, 6, 6, {bgr(40, 80, 45), bgr(70, 75, 80), bgr(35, 55, 90)}, rng, 4).copyTo(scene(minimap));
    cv::rectangle(scene, minimap, bgr(150, 130, 80), 2);
    cv::putText(scene, "12 / 3 / 8", cv::Point(w - w / 8, h / 30), cv::FONT_HERSHEY_SIMPLEX, h / 1400.0,
                bgr(230, 230, 230), std::max(1, h / 700), cv::LINE_AA);
}

}  // namespace

const std::vector<SampleAugment>& sample_augments() { return SAMPLE_AUGMENTS; }

// Id and name go both into the record's own fields and into its JSON, so code reading either sees
// the same values.
std::vector<release::AugmentInfo> sample_augment_catalogue() {
    std::vector<release::AugmentInfo> catalogue;
    for (const auto& augment : SAMPLE_AUGMENTS) {
        release::AugmentInfo info;
        info.id = augment.id;
        info.name = augment.name;
        info.data = release::Json::object();
        info.data["id"] = augment.id;
        info.data["name"] = augment.name;
        info.data["nameTRA"] = augment.name;
        info.data["rarity"] = augment.rarity;
        catalogue.push_back(std::move(info));
    }
    return catalogue;
}

// Shuffling row indices, not picking three times, is what makes the three augments different. The
// table must keep at least three rows. The standard leaves the algorithm of std::shuffle open, so
// another standard library may give another offer for the same seed; tests should use the returned
// value and not fixed names.
std::array<SampleAugment, 3> pick_offer(std::uint32_t seed) {
    std::vector<std::size_t> order(SAMPLE_AUGMENTS.size());
    std::iota(order.begin(), order.end(), 0);
    std::mt19937 random(seed);
    std::shuffle(order.begin(), order.end(), random);
    return {SAMPLE_AUGMENTS[order[0]], SAMPLE_AUGMENTS[order[1]], SAMPLE_AUGMENTS[order[2]]};
}

cv::Mat render_black_frame(int width, int height) { return cv::Mat::zeros(height, width, CV_8UC3); }

cv::Mat render_game_scene(int width, int height, std::uint32_t seed) {
    // Unsigned arithmetic wraps, and the odd factor keeps different seeds different even then.
    cv::RNG rng(seed * 7919u + 17u);
    cv::Mat scene =
        blob_field(width, height, 16, 9,
                   {bgr(50, 90, 40), bgr(110, 85, 50), bgr(100, 95, 90), bgr(30, 80, 120), bgr(35, 40, 30)}, rng, 10);
    // Units come before the panel and minimap, which would otherwise be partly covered by them.
    draw_game_units(scene, rng);
    draw_hud(scene, rng);
    return scene;
}

cv::Mat render_loading_screen(int width, int height, std::uint32_t seed) {
    cv::RNG rng(seed * 104729u + 3u);
    cv::Mat frame = textured_gradient(width, height, bgr(12, 22, 42), bgr(5, 8, 18), rng);
    // Multiplying before dividing keeps the integer percentages exact to a pixel. At 1920x1080 the
    // cards are 288 by 594 with gaps of 24, a row of 5 * 288 + 4 * 24 = 1536, which leaves 192 on
    // either side.
    const int card_w = width * 15 / 100, card_h = height * 55 / 100, gap = width / 80;
    const int left0 = (width - 5 * card_w - 4 * gap) / 2, top = height * 18 / 100;
    std::vector<QRect> plates;
    for (int i = 0; i < 5; ++i) {
        const cv::Rect card(left0 + i * (card_w + gap), top, card_w, card_h);
        blob_field(card_w, card_h, 4, 7,
                   {bgr(150, 40, 50), bgr(60, 40, 140), bgr(30, 90, 150), bgr(170, 90, 30), bgr(40, 120, 80)}, rng, 9)
            .copyTo(frame(card));
        cv::rectangle(frame, card, bgr(180, 140, 60), std::max(1, height / 400));
        // The plate takes the rest of the card below 88 percent, so its bottom edge meets the
        // card's despite truncation: a height of 594 splits into 522 and 72.
        const cv::Rect plate(card.x, card.y + card_h * 88 / 100, card_w, card_h - card_h * 88 / 100);
        cv::rectangle(frame, plate, bgr(18, 18, 24), cv::FILLED);
        // Kept for the Qt pass, which writes the names after all OpenCV drawing is done.
        plates.emplace_back(plate.x, plate.y, plate.width, plate.height);
    }
    const cv::Rect track(width / 5, height * 90 / 100, width * 3 / 5, std::max(4, height / 90));
    cv::rectangle(frame, track, bgr(30, 35, 45), cv::FILLED);
    cv::Rect filled = track;
    // One value sets both the bar's length and the percentage in the text, so the two agree.
    const double progress = rng.uniform(0.2, 0.95);
    filled.width = static_cast<int>(track.width * progress);
    cv::rectangle(frame, filled, bgr(40, 150, 200), cv::FILLED);
    std::mt19937 random(seed);
    paint_with_qt(frame, [&](QPainter& painter) {
        painter.setPen(QColor(225, 225, 215));
        // All plates share one height, so the first sets the font for every name.
        painter.setFont(cjk_font(plates[0].height() * 45 / 100, true));
        for (std::size_t i = 0; i < plates.size(); ++i)
            painter.drawText(plates[i], Qt::AlignCenter,
                             QString::fromUtf8(CHAMPION_NAMES[(seed + i * 3) % std::size(CHAMPION_NAMES)]));
        painter.setPen(QColor(170, 180, 195));
        painter.setFont(cjk_font(height / 40, false));
        // The text box ends just above the bar: at a height of 1080 it covers rows 912 to 965 and
        // the bar starts at 972.
        painter.drawText(QRect(0, track.y - height / 18, width, height / 20), Qt::AlignCenter,
                         QString("正在加载… %1%").arg(static_cast<int>(progress * 100)));
    });
    return frame;
}

// Layers go from back to front: dimmed scene, card gradients, then a single Qt pass for the
// heading and each card's border, icon, title, descriptions and button.
cv::Mat render_augment_screen(const AugmentScreenPlan& plan) {
    // The built-in layout, whatever profile file the recognizer under test reads.
    const recognition::CardLayout layout =
        recognition::create_card_layout(plan.width, plan.height, &recognition::DEFAULT_LAYOUT_PROFILE);
    cv::Mat frame;
    // Scaling every channel by 0.3 turns a value of 200 into 60, so the cards and titles stand out
    // from the fight behind them.
    render_game_scene(plan.width, plan.height, plan.seed).convertTo(frame, CV_8UC3, 0.3);  // dimmed

    // The scene ran on a generator of its own, so changing how many draws it makes leaves the card
    // textures alone.
    cv::RNG rng(plan.seed * 31u + 5u);
    std::array<RarityLook, 3> looks;
    for (std::size_t i = 0; i < 3; ++i) {
        // Set before the skip below, because the Qt pass reads all three looks, even that of a
        // card outside the frame.
        looks[i] = rarity_look(plan.cards[i].rarity);
        const Rect& card = layout.card_rects[i];
        const cv::Rect area =
            cv::Rect(card.left, card.top, card.width, card.height) & cv::Rect(0, 0, plan.width, plan.height);
        // The intersection keeps the region inside the image, and a card wholly outside has
        // nothing to fill. Qt clips its own strokes, so the later pass needs no such test.
        if (area.empty()) continue;
        textured_gradient(area.width, area.height, looks[i].top, looks[i].bottom, rng).copyTo(frame(area));
    }

    // One generator serves the icons and descriptions of all three cards in turn, so a card's
    // details depend on the cards before it.
    std::mt19937 random(plan.seed);
    paint_with_qt(frame, [&](QPainter& painter) {
        const Rect& vp = layout.viewport;
        painter.setPen(QColor(240, 228, 196));
        painter.setFont(cjk_font(vp.height * 35 / 1000, true));
        painter.drawText(QRect(vp.left, vp.top + vp.height * 8 / 100, vp.width, vp.height * 6 / 100), Qt::AlignCenter,
                         QString::fromUtf8("选择一项强化"));
        for (std::size_t i = 0; i < 3; ++i) {
            const QRect card = to_qrect(layout.card_rects[i]);
            const QRect title = to_qrect(layout.title_rects[i]);
            painter.setPen(QPen(looks[i].border, std::max(2.0, card.width() * 0.012)));
            painter.setBrush(Qt::NoBrush);
            painter.drawRoundedRect(QRectF(card).adjusted(1, 1, -1, -1), card.width() * 0.03, card.width() * 0.03);
            draw_icon(painter, card, looks[i], random);

            // The title banner spans most of the card; the text sits in the title line.
            const QRect band(card.left() + card.width() * 4 / 100, title.top() - title.height() * 3 / 10,
                             card.width() * 92 / 100, title.height() * 16 / 10);
            // Glyphs of about 60 % of the title line's height, like the game's bold titles.
            const QRect text_area = title.adjusted(0, -title.height() / 14, 0, title.height() / 14);
            // The band is 1.6 title heights tall and starts 0.3 above the title, which puts the
            // title line in its middle. The seeds differ by card and by frame: plan seed 1 gives
            // 3, 4 and 5, plan seed 2 gives 6, 7 and 8.
            paint_title_band(painter, band, text_area, QString::fromStdString(plan.cards[i].name),
                             plan.seed * 3u + static_cast<std::uint32_t>(i), /*shadow=*/true);

            painter.setPen(QColor(168, 174, 186));
            painter.setFont(cjk_font(title.height() * 38 / 100, false));
            // Line spacing exceeds the font size, so lines stay apart: a title 50 high gives
            // 19-pixel text on 30-pixel lines.
            const int line = title.height() * 6 / 10;
            for (int k = 0; k < 3; ++k) {
                const char* text = DESCRIPTIONS[(random() + static_cast<unsigned>(k)) % std::size(DESCRIPTIONS)];
                painter.drawText(QRect(card.left() + card.width() / 10, band.bottom() + line / 2 + k * line,
                                       card.width() * 8 / 10, line),
                                 Qt::AlignCenter, QString::fromUtf8(text));
            }
            draw_reroll_button(painter, to_qrect(layout.reroll_rects[i]), plan.reroll);
        }
    });
    return frame;
}

}  // namespace lanzhou::testing

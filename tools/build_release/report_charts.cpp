#include "build_release/report_charts.h"

#include "common/file_bytes.h"
#include "common/text_paths.h"

#include <QBuffer>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QLocale>
#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace lanzhou::builder {

namespace {

constexpr int WIDTH = 900, HEIGHT = 600;
// Rates times 100 that are whole percents in decimal (0.57) come out a hair below (56.99...).
constexpr double ROUNDING = 1e-9;

const QColor INK(0x22, 0x22, 0x22);
const QColor MUTED_INK(0x66, 0x66, 0x66);
const QColor GRID(0xe4, 0xe4, 0xe4);

QString qt_text(const std::string& utf8) { return QString::fromStdString(utf8); }

QString count_text(long long count) { return QLocale(QLocale::English).toString(count); }

QFont chart_font(int pixel_size, bool bold = false) {
    QFont font;
    // A CJK face first: the labels are Chinese, and a Latin face with CJK fallback mixes styles.
    font.setFamilies({QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Source Han Sans SC"),
                      QStringLiteral("Microsoft YaHei"), QStringLiteral("PingFang SC"),
                      QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Noto Sans")});
    font.setPixelSize(pixel_size);
    font.setBold(bold);
    return font;
}

// Linear from data values to pixels; `to` may be smaller than `from` (y grows downwards).
struct Scale {
    double low = 0, high = 1;
    int from = 0, to = 1;
    int operator()(double value) const {
        return from + static_cast<int>(std::lround((value - low) / (high - low) * (to - from)));
    }
};

// The smallest of 1, 2, 5, 10, 20, 50 ... that splits `span` into at most `most` steps.
long long nice_step(long long span, long long most) {
    for (long long scale = 1;; scale *= 10)
        for (long long multiple : {1, 2, 5})
            if (span <= multiple * scale * most) return multiple * scale;
}

// Ticks every 5 % on a narrow axis, else every 10 % or 20 %, so the labels keep apart.
int percent_tick_step(int span) { return span <= 30 ? 5 : span <= 60 ? 10 : 20; }

QString percent_label(int percent) { return QStringLiteral("%1%").arg(percent); }

// Folders and permissions fail only at the write; the error names the file as the user gave it.
void save_png(const QImage& image, const std::filesystem::path& png) {
    // Encoded in memory, then written as a new file renamed into place: Qt would follow a link
    // left at the picture's name.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG")) throw std::runtime_error("无法写入图片：" + utf8_from_path(png));
    replace_file_bytes(png, std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

void require_gui_application() {
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr)
        throw std::runtime_error("绘制报告图片需要先创建 QGuiApplication（可用 offscreen 平台）");
}

QImage blank_image() {
    QImage image(WIDTH, HEIGHT, QImage::Format_RGB32);
    image.fill(Qt::white);
    return image;
}

// The title, and under it a line of context (counts), both centred and cut short if too wide.
void draw_heading(QPainter& painter, const std::string& title, const QString& subtitle) {
    const QFont title_font = chart_font(24, true);
    painter.setFont(title_font);
    painter.setPen(INK);
    const QString shown = QFontMetrics(title_font).elidedText(qt_text(title), Qt::ElideRight, WIDTH - 40);
    painter.drawText(QRect(0, 14, WIDTH, 36), Qt::AlignCenter, shown);
    if (subtitle.isEmpty()) return;
    painter.setFont(chart_font(15));
    painter.setPen(MUTED_INK);
    painter.drawText(QRect(0, 52, WIDTH, 22), Qt::AlignCenter, subtitle);
}

void draw_no_data(QPainter& painter) {
    painter.setFont(chart_font(28));
    painter.setPen(MUTED_INK);
    painter.drawText(QRect(0, 0, WIDTH, HEIGHT), Qt::AlignCenter, QStringLiteral("没有数据"));
}

// Gridlines, tick marks and labels of the vertical axis at `ticks`, its name above it.
void draw_y_axis(QPainter& painter, const QRect& plot, const Scale& y,
                 const std::vector<std::pair<double, QString>>& ticks, const QString& name) {
    painter.setFont(chart_font(14));
    for (const auto& [value, label] : ticks) {
        const int at = y(value);
        painter.setPen(GRID);
        painter.drawLine(plot.left() + 1, at, plot.right(), at);
        painter.setPen(INK);
        painter.drawLine(plot.left() - 5, at, plot.left(), at);
        painter.drawText(QRect(plot.left() - 70, at - 10, 62, 20), Qt::AlignRight | Qt::AlignVCenter, label);
    }
    painter.setFont(chart_font(15, true));
    painter.drawText(QRect(plot.left() - 70, plot.top() - 38, 300, 24), Qt::AlignLeft | Qt::AlignVCenter, name);
}

// Tick marks and labels of the horizontal axis at `ticks`, its name centred below; gridlines only
// when asked (bars read against horizontal lines alone).
void draw_x_axis(QPainter& painter, const QRect& plot, const Scale& x,
                 const std::vector<std::pair<double, QString>>& ticks, const QString& name, bool grid) {
    painter.setFont(chart_font(14));
    for (const auto& [value, label] : ticks) {
        const int at = x(value);
        if (grid) {
            painter.setPen(GRID);
            painter.drawLine(at, plot.top(), at, plot.bottom() - 1);
        }
        painter.setPen(INK);
        painter.drawLine(at, plot.bottom(), at, plot.bottom() + 6);
        painter.drawText(QRect(at - 40, plot.bottom() + 9, 80, 20), Qt::AlignHCenter | Qt::AlignTop, label);
    }
    painter.setFont(chart_font(15, true));
    painter.drawText(QRect(plot.left(), plot.bottom() + 34, plot.width(), 24), Qt::AlignHCenter | Qt::AlignTop, name);
}

void draw_axis_lines(QPainter& painter, const QRect& plot) {
    painter.setPen(QPen(INK, 1));
    painter.drawLine(plot.left(), plot.top(), plot.left(), plot.bottom());
    painter.drawLine(plot.left(), plot.bottom(), plot.right(), plot.bottom());
}

}  // namespace

void write_win_rate_histogram(const std::vector<double>& win_rates, const std::filesystem::path& png,
                              const std::string& title) {
    require_gui_application();
    std::vector<int> bin_of_value;  // whole percents: bin k holds [k %, k+1 %), the last one 100 % too
    for (double rate : win_rates)
        if (std::isfinite(rate))
            bin_of_value.push_back(std::clamp(static_cast<int>(std::floor(rate * 100 + ROUNDING)), 0, 99));

    QImage image = blank_image();
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::TextAntialiasing);
        if (bin_of_value.empty()) {
            draw_heading(painter, title, {});
            draw_no_data(painter);
        } else {
            const auto [lowest, highest] = std::minmax_element(bin_of_value.begin(), bin_of_value.end());
            const int first = std::min(*lowest, 40), end = std::max(*highest + 1, 60);
            std::vector<long long> counts(end - first, 0);
            for (int bin : bin_of_value) ++counts[bin - first];
            const long long most = *std::max_element(counts.begin(), counts.end());
            const long long count_step = nice_step(most, 8);
            const long long count_top = (most + count_step - 1) / count_step * count_step;

            draw_heading(painter, title, QStringLiteral("共 %1 个英雄").arg(count_text(bin_of_value.size())));
            const QRect plot(QPoint(90, 110), QPoint(WIDTH - 40, HEIGHT - 80));
            // Inset, so that a bar in the first or last bin stands apart from the axis.
            const Scale x{static_cast<double>(first), static_cast<double>(end), plot.left() + 6, plot.right() - 6};
            const Scale y{0, static_cast<double>(count_top), plot.bottom(), plot.top()};

            std::vector<std::pair<double, QString>> y_ticks;
            for (long long count = 0; count <= count_top; count += count_step)
                y_ticks.emplace_back(count, count_text(count));
            draw_y_axis(painter, plot, y, y_ticks, QStringLiteral("英雄数"));

            // Bars on whole pixels with a pixel's gap, so neighbours stay apart and heights exact.
            for (int bin = first; bin < end; ++bin) {
                const long long count = counts[bin - first];
                if (count == 0) continue;
                // At least two pixels: a lone champion among thousands must still show.
                const int left = x(bin) + 1, right = x(bin + 1) - 1;
                const int top = std::min(y(static_cast<double>(count)), plot.bottom() - 2);
                painter.fillRect(QRect(QPoint(left, top), QPoint(right - 1, plot.bottom() - 1)),
                                 QColor::fromRgb(HISTOGRAM_BAR_RGB));
            }

            // A mark at every bin's edge when bins are wide enough to tell them apart.
            painter.setPen(INK);
            if (plot.width() / (end - first) >= 6)
                for (int edge = first; edge <= end; ++edge)
                    painter.drawLine(x(edge), plot.bottom(), x(edge), plot.bottom() + 3);
            const int step = percent_tick_step(end - first);
            std::vector<std::pair<double, QString>> x_ticks;
            for (int percent = (first + step - 1) / step * step; percent <= end; percent += step)
                x_ticks.emplace_back(percent, percent_label(percent));
            draw_x_axis(painter, plot, x, x_ticks, QStringLiteral("胜率"), false);
            draw_axis_lines(painter, plot);
        }
    }
    save_png(image, png);
}

void write_calibration_plot(const std::vector<CalibrationBin>& bins, const std::filesystem::path& png,
                            const std::string& title) {
    require_gui_application();
    std::vector<CalibrationBin> shown;
    for (const CalibrationBin& bin : bins)
        if (bin.players > 0 && std::isfinite(bin.predicted) && std::isfinite(bin.observed))
            shown.push_back({std::clamp(bin.predicted, 0.0, 1.0), std::clamp(bin.observed, 0.0, 1.0), bin.players});

    QImage image = blank_image();
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::TextAntialiasing);
        if (shown.empty()) {
            draw_heading(painter, title, {});
            draw_no_data(painter);
        } else {
            long long players = 0, most_players = 0;
            double lowest = 1, highest = 0;
            for (const CalibrationBin& bin : shown) {
                players += bin.players;
                most_players = std::max(most_players, bin.players);
                lowest = std::min({lowest, bin.predicted, bin.observed});
                highest = std::max({highest, bin.predicted, bin.observed});
            }
            // One range for both axes, in 5 % steps with room for a point's disc at the edges.
            const int first = std::min(40, 5 * static_cast<int>(std::floor((lowest - 0.02) * 20 + ROUNDING)));
            const int end = std::max(60, 5 * static_cast<int>(std::ceil((highest + 0.02) * 20 - ROUNDING)));
            const int low = std::max(first, 0), high = std::min(end, 100);

            draw_heading(painter, title,
                         QStringLiteral("%1 个区间，共 %2 名玩家").arg(shown.size()).arg(count_text(players)));
            // Square, so that the diagonal is at 45 degrees; the size key to its right.
            const QRect plot(QPoint(190, 110), QPoint(190 + 409, 110 + 409));
            const Scale x{low / 100.0, high / 100.0, plot.left(), plot.right()};
            const Scale y{low / 100.0, high / 100.0, plot.bottom(), plot.top()};
            const int step = percent_tick_step(high - low);
            std::vector<std::pair<double, QString>> ticks;
            for (int percent = (low + step - 1) / step * step; percent <= high; percent += step)
                ticks.emplace_back(percent / 100.0, percent_label(percent));
            draw_y_axis(painter, plot, y, ticks, QStringLiteral("实际胜率"));
            draw_x_axis(painter, plot, x, ticks, QStringLiteral("预测胜率"), true);

            // Unblended, as the header promises; the dashes alone keep it from looking heavy.
            painter.setPen(QPen(QColor::fromRgb(CALIBRATION_DIAGONAL_RGB), 2, Qt::DashLine));
            painter.drawLine(plot.bottomLeft(), plot.topRight());

            // Area grows with players; a floor keeps small bins visible.
            constexpr double LARGEST_RADIUS = 22, SMALLEST_RADIUS = 3;
            auto radius = [&](long long count) {
                return std::max(SMALLEST_RADIUS, LARGEST_RADIUS * std::sqrt(static_cast<double>(count) /
                                                                            static_cast<double>(most_players)));
            };
            // Large discs first, so that none hides a smaller one; a white rim parts neighbours.
            std::sort(shown.begin(), shown.end(), [](const auto& a, const auto& b) { return a.players > b.players; });
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(QPen(Qt::white, 1.5));
            painter.setBrush(QColor::fromRgb(CALIBRATION_POINT_RGB));
            for (const CalibrationBin& bin : shown)
                painter.drawEllipse(QPointF(x(bin.predicted), y(bin.observed)), radius(bin.players),
                                    radius(bin.players));
            painter.setRenderHint(QPainter::Antialiasing, false);
            draw_axis_lines(painter, plot);

            // The size key: hollow rings, so that they are never mistaken for data.
            std::vector<long long> key;
            for (long long share : {1, 4, 20}) {
                const long long wanted = most_players / share;
                if (wanted < 1) break;
                long long nice = 1;
                while (nice * 10 <= wanted) nice *= 10;
                nice = wanted >= 5 * nice ? 5 * nice : wanted >= 2 * nice ? 2 * nice : nice;
                if (key.empty() || key.back() > nice) key.push_back(nice);
            }
            const int key_left = plot.right() + 70;
            painter.setFont(chart_font(15, true));
            painter.setPen(INK);
            painter.setBrush(Qt::NoBrush);
            painter.drawText(QRect(key_left, plot.top(), WIDTH - key_left - 10, 24), Qt::AlignLeft | Qt::AlignVCenter,
                             QStringLiteral("点的面积：玩家数"));
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setFont(chart_font(14));
            int row_top = plot.top() + 40;
            for (long long count : key) {
                const double r = radius(count);
                const QPointF centre(key_left + LARGEST_RADIUS, row_top + r);
                painter.setPen(QPen(MUTED_INK, 1.5));
                painter.drawEllipse(centre, r, r);
                painter.setPen(INK);
                painter.drawText(QRect(key_left + 2 * static_cast<int>(LARGEST_RADIUS) + 14,
                                       static_cast<int>(centre.y()) - 10, 200, 20),
                                 Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("%1 名").arg(count_text(count)));
                row_top += static_cast<int>(2 * r) + 16;
            }
            // The diagonal is named in words here: a sample line in its colour would count as part of it
            // for a reader of the PNG, and words in the plot end up under points at the corners.
            painter.drawText(QRect(key_left, row_top + 12, WIDTH - key_left - 10, 20), Qt::AlignLeft | Qt::AlignVCenter,
                             QStringLiteral("红色虚线：预测＝实际"));
        }
    }
    save_png(image, png);
}

}  // namespace lanzhou::builder

// panel_shots OUT_DIR: PNG pictures of the champion hover panel (with an augment's detail),
// the augment tooltip panel and the settings dialog, over the sample release and its artwork,
// for looking at the panels by eye (set QT_SCALE_FACTOR=1.5 for 150 %).
#include "app/widgets/app_style.h"
#include "app/widgets/hero_hover_panel.h"
#include "app/widgets/image_tile.h"
#include "app/widgets/main_window.h"
#include "app/widgets/settings_dialog.h"
#include "app/widgets/slot_row.h"
#include "app/widgets/smooth_tooltip_panel.h"
#include "shared/sample_artwork.h"
#include "shared/sample_release.h"
#include "support/data_service_double.h"

#include <QApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QLayout>
#include <QStandardPaths>
#include <QTest>

#include <iostream>

using namespace lanzhou;

namespace {

// Renders the widget into a picture and reports the outcome instead of stopping, so one failed
// file does not cost the remaining ones. The printed size is in Qt's logical pixels: with
// QT_SCALE_FACTOR=1.5 the PNG itself is larger.
bool save(QWidget* widget, const QString& folder, const QString& name) {
    const QString path = QDir(folder).filePath(name);
    const bool saved = widget->grab().save(path, "PNG");
    std::cout << path.toStdString() << " " << widget->width() << "x" << widget->height() << (saved ? "" : " FAILED")
              << "\n";
    return saved;
}

// Looks at the layout's direct items only. Spacers and nested layouts have no widget, and the cast
// turns that null, like a widget of another type, into a skipped entry.
std::vector<app::ImageTile*> tiles_of(QLayout* layout) {
    std::vector<app::ImageTile*> found;
    for (int i = 0; i < layout->count(); ++i)
        if (auto* tile = qobject_cast<app::ImageTile*>(layout->itemAt(i)->widget())) found.push_back(tile);
    return found;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: panel_shots OUT_DIR\n";
        return 2;
    }
    // Redirects Qt's standard locations to test folders, so it comes before the application and
    // the window can look up the user's own.
    QStandardPaths::setTestModeEnabled(true);
    QApplication application(argc, argv);
    application.setStyleSheet(app::APP_STYLE);
    const QString folder = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(folder);

    auto release = release::sample::build_sample_release();
    // A copy, because the artwork is built from the untouched release while its files are added to
    // this map, which is then moved into the service.
    auto files = release;
    for (auto& [path, bytes] : release::sample::build_sample_artwork(release)) files[path] = std::move(bytes);
    testing::DataServiceDouble service(std::move(files));
    // Points the image mirror at the same local double that serves the release, and does so before
    // the window exists.
    qputenv("LANZHOU_IMAGE_MIRROR", QByteArray::fromStdString(service.base_url()));
    auto core = std::make_shared<core::VelmoClientApp>(service.base_url());
    app::MainWindow window(core, app::WindowOptions{{}, {}, false, false, false});
    window.show();

    // Takes the place of a running League client: a game in progress with the first champion of
    // the sample release.
    core::RuntimeSnapshot snapshot;
    snapshot.connected = true;
    snapshot.phase = core::GamePhase(core::GamePhase::InProgress).text();
    snapshot.champion_id = core->bootstrap()->champions.front().champion_id;
    window.controller().on_runtime(snapshot);
    // The champion's file is fetched off the interface thread; the ranking follows it.
    if (!QTest::qWaitFor([&] { return !window.controller().session().current_ranking.empty(); }, 20000)) {
        std::cerr << "the champion's data file did not arrive" << std::endl;
        return 1;
    }
    const auto& ranked = window.controller().session().current_ranking.candidates();
    window.controller().record_selected(ranked.front().augment_id);
    // Copied after record_selected so that the chosen augment is part of the session that is
    // loaded back below.
    app::Session offered = window.controller().session();
    // Candidate 0 was just recorded as chosen, so slots 0, 1 and 2 offer candidates 1, 2 and 3.
    // The ranking therefore needs at least four entries.
    for (int slot = 0; slot < 3; ++slot) offered.offer_ids[slot] = ranked[slot + 1].augment_id;
    offered.offer_visible = true;
    window.controller().load(offered);

    // Once to load the pictures, then again with them cached.
    window.hero_hover()->show_for(*snapshot.champion_id, QPoint(40, 200));
    // The wait keeps the event loop running, without which the picture downloads could not finish.
    QTest::qWait(3000);
    window.hero_hover()->show_for(*snapshot.champion_id, QPoint(40, 200));
    QTest::qWait(100);
    bool ok = save(window.hero_hover(), folder, "hero_panel.png");
    const auto augment_tiles = tiles_of(window.hero_hover()->augment_row());
    // The tile pointers were collected once before the loop, so this relies on the row keeping its
    // tiles while the details open.
    for (std::size_t i = 0; i < augment_tiles.size(); ++i) {
        // No real pointer is involved: the enter event goes straight to the tile, which opens its
        // detail wherever the mouse happens to be.
        QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
        QCoreApplication::sendEvent(augment_tiles[i], &enter);
        QTest::qWait(100);
        // Unlike &&, this still calls save after an earlier failure, so the remaining pictures are
        // taken and the failure shows up in the exit status.
        ok &= save(window.hero_hover(), folder, QStringLiteral("hero_panel_detail_%1.png").arg(i + 1));
    }
    window.hero_hover()->hide_now();

    // The augment tooltip of an offered card and of the chosen one.
    int shot = 0;
    for (int i = 0; i < window.slot_row()->tile_layout()->count(); ++i) {
        QWidget* tile = window.slot_row()->tile_layout()->itemAt(i)->widget();
        // Items without a widget or without a tooltip are passed over. Numbering uses its own
        // counter, so the file names have no gaps: tooltip_1, tooltip_2 and so on.
        if (!tile || !tile->property("smoothTooltip").isValid()) continue;
        window.augment_hover()->schedule_show(tile->property("smoothTooltip").toString(), tile);
        // Leaves time for the delay of schedule_show and for the panel to appear before it is
        // grabbed.
        QTest::qWait(400);
        ok &= save(window.augment_hover(), folder, QStringLiteral("tooltip_%1.png").arg(++shot));
        window.augment_hover()->hide_now();
    }

    window.open_settings();
    QTest::qWait(100);
    ok &= save(window.settings_dialog(), folder, "settings.png");
    window.toggle_ocr_inspector();
    QTest::qWait(100);
    ok &= save(window.settings_dialog(), folder, "settings_inspecting.png");
    window.stop_ocr_inspector();
    ok &= save(&window, folder, "window.png");

    // The middle card rerolled and taken unread: its tile shows as unknown.
    offered.unconfirmed_slot = 1;
    window.controller().load(offered);
    QTest::qWait(100);
    ok &= save(&window, folder, "window_unconfirmed.png");
    return ok ? 0 : 1;
}

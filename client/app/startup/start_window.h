#pragma once
// The normal run: a start window with a loading notice while the client data service is built
// on a load worker thread, then the main window docked at the left edge.
//
// Threads: the worker runs only the build; everything else is on the interface thread.

#include "core/client_app.h"

#include <QMainWindow>
#include <QThread>

#include <exception>
#include <functional>
#include <memory>

class QLabel;

namespace lanzhou::app {

struct Options;
class MainWindow;

// A thread that runs one operation and keeps its result or the error it raised; `finished`
// reaches the interface thread once the operation has returned.
class LoadWorker : public QThread {
    Q_OBJECT
public:
    using Operation = std::function<std::shared_ptr<core::VelmoClientApp>()>;
    explicit LoadWorker(Operation operation, QObject* parent = nullptr);

    std::shared_ptr<core::VelmoClientApp> result() const { return result_; }
    std::exception_ptr error() const { return error_; }

protected:
    void run() override;

private:
    Operation operation_;
    std::shared_ptr<core::VelmoClientApp> result_;
    std::exception_ptr error_;
};

class StartWindow : public QMainWindow {
    Q_OBJECT
public:
    static constexpr int WIDTH = 440;
    static constexpr int HEIGHT = 510;
    static constexpr int CLOSE_WAIT_MS = 15000;

    // `make_main_window` builds the main window from the loaded service.
    using MainWindowFactory = std::function<std::unique_ptr<MainWindow>(std::shared_ptr<core::VelmoClientApp>)>;
    explicit StartWindow(MainWindowFactory make_main_window);
    ~StartWindow() override;

    // Starts the load worker with `operation`.
    void start_loading(LoadWorker::Operation operation);

    QLabel* heading() const { return heading_; }
    QLabel* detail() const { return detail_; }
    LoadWorker* worker() const { return worker_.get(); }
    MainWindow* main_window() const { return main_window_.get(); }
    // The worker did not end within the wait when the window was closed.
    bool worker_abandoned() const { return worker_abandoned_; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void on_loaded();

    MainWindowFactory make_main_window_;
    QLabel* heading_ = nullptr;
    QLabel* detail_ = nullptr;
    std::unique_ptr<LoadWorker> worker_;
    std::unique_ptr<MainWindow> main_window_;
    bool worker_abandoned_ = false;
};

// The normal run; returns the event loop's status (0).
int run_normal(const Options& options);

}  // namespace lanzhou::app

#include "app/startup/start_window.h"

#include "app/session/champion_file_fetcher.h"
#include "app/session/session_trace.h"
#include "app/startup/startup.h"
#include "app/widgets/main_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFrame>
#include <QLabel>
#include <QVBoxLayout>

#include <cstdio>
#include <cstdlib>
#include <iostream>

namespace lanzhou::app {

LoadWorker::LoadWorker(Operation operation, QObject* parent) : QThread(parent), operation_(std::move(operation)) {}

void LoadWorker::run() {
    try {
        result_ = operation_();
    } catch (...) {
        error_ = std::current_exception();
    }
}

StartWindow::StartWindow(MainWindowFactory make_main_window) : make_main_window_(std::move(make_main_window)) {
    setWindowTitle(QStringLiteral("岚舟助手 · 启动"));
    auto* shell = new QFrame;
    shell->setObjectName(QStringLiteral("shell"));
    auto* page = new QVBoxLayout(shell);
    page->setContentsMargins(40, 40, 40, 40);
    heading_ = new QLabel(QStringLiteral("岚舟助手"));
    heading_->setAlignment(Qt::AlignCenter);
    heading_->setStyleSheet(QStringLiteral("font-size: 18px; font-weight: 700;"));
    detail_ = new QLabel(QStringLiteral("正在加载推荐数据并启动主功能…"));
    detail_->setAlignment(Qt::AlignCenter);
    detail_->setWordWrap(true);
    detail_->setProperty("muted", true);
    page->addStretch();
    page->addWidget(heading_);
    page->addWidget(detail_);
    page->addStretch();
    setCentralWidget(shell);
    setMinimumSize(WIDTH, HEIGHT);
    resize(WIDTH, HEIGHT);
}

StartWindow::~StartWindow() {
    main_window_.reset();
    // A worker that could not be waited for is left to the process's exit (see run_normal).
    if (worker_ && worker_->isRunning()) (void)worker_.release();
}

void StartWindow::start_loading(LoadWorker::Operation operation) {
    worker_ = std::make_unique<LoadWorker>(std::move(operation));
    connect(worker_.get(), &QThread::finished, this, [this] { on_loaded(); });
    worker_->start();
}

void StartWindow::on_loaded() {
    if (!worker_ || worker_->isRunning()) return;
    std::unique_ptr<LoadWorker> worker = std::move(worker_);
    auto fail = [this](const QString& message) { detail_->setText(QStringLiteral("主数据加载失败：") + message); };
    if (worker->error()) {
        try {
            std::rethrow_exception(worker->error());
        } catch (const std::exception& error) {
            fail(QString::fromUtf8(error.what()));
        } catch (...) {
            fail(QStringLiteral("未知错误"));
        }
        return;
    }
    try {
        main_window_ = make_main_window_(worker->result());
    } catch (const std::exception& error) {
        fail(QString::fromUtf8(error.what()));
        return;
    }
    main_window_->show();
    hide();
}

void StartWindow::closeEvent(QCloseEvent* event) {
    hide();  // at once, even while a slow download is waited for below
    if (worker_ && worker_->isRunning()) {
        worker_->requestInterruption();
        if (!worker_->wait(QDeadlineTimer(CLOSE_WAIT_MS))) worker_abandoned_ = true;
    }
    event->accept();
    QCoreApplication::quit();
}

int run_normal(const Options& options) {
    const std::string data_url = options.data_url.toStdString();
    const double timeout = options.request_timeout;
    WindowOptions window_options;
    window_options.ocr_model = options.ocr_model;
    window_options.ocr_config = options.ocr_config;
    window_options.follow_league_client = !options.no_lcu;
    window_options.follow_screen = !options.no_ocr;

    StartWindow start([=](std::shared_ptr<core::VelmoClientApp> core) {
        auto window = std::make_unique<MainWindow>(std::move(core), window_options);
        if (session_trace_requested())
            trace_session(window->controller(), [](const std::string& line) { std::cerr << line << std::endl; });
        return window;
    });
    start.show();
    start.start_loading([=] {
        // Closing the start window ends a slow download at once instead of waiting it out.
        auto core = std::make_shared<core::VelmoClientApp>(data_url, timeout, core::RuntimeStateOptions{},
                                                           current_thread_interrupted);
        core->bootstrap();  // the start-up record is read here, where a failure is reported
        return core;
    });
    const int status = QApplication::exec();
    if (start.worker_abandoned()) {
        // The download is still blocked in the network; its thread cannot be joined, and
        // tearing the process down under it would crash. End here with the loop's status.
        std::cout.flush();
        std::fflush(nullptr);
        std::_Exit(status);
    }
    return status;
}

}  // namespace lanzhou::app

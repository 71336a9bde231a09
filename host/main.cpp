// The executable: starts the toolkit, loads the settings and the library, then opens the main
// window with the application root and runs the event loop until the window is closed.
#include "close_request.h"
#include "main/app_identity.h"
#include "main/app_main.h"
#include "main/loading_splash.h"
#include "main/my_app.h"
#include "main/single_instance.h"
#include "theme/plum_theme.h"
#include "screens/home_screen.h"
#include "services/spell_checker.h"

#include <QApplication>
#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QIcon>
#include <QPointer>
#include <QTimer>
#include <QWindow>
#include <cstdio>
#include <memory>

#ifdef _WIN32
#include "win32/command_line.h"
#include "win32/qt_host_glue.h"
#endif

namespace {
// The arguments after the program's name, as UTF-8 texts.
QStringList launchArguments(int argc, char** argv)
{
    QStringList out;
#ifdef _WIN32
    (void)argc;
    (void)argv;
    for (const std::string& a : plumleaf::win32::LaunchArguments())
        out.append(QString::fromUtf8(a.data(), qsizetype(a.size())));
#else
    for (int i = 1; i < argc; ++i)
        out.append(QString::fromUtf8(argv[i]));
#endif
    return out;
}

#ifdef Q_OS_LINUX
// Without a display the toolkit would abort; the host reports it and exits with 1 instead.
bool displayReachable(int argc, char** argv)
{
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        return true;
    for (int i = 1; i < argc; ++i)
        if (qstrcmp(argv[i], "-platform") == 0)
            return true;
    return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}
#endif

// Milestones of the start, in ms since the process began, printed by the probe below.
struct StartMarks {
    double toolkit = 0, theme = 0, loaded = 0, built = 0, drawn = 0;
} g_marks;

// Work the first frame does not need waits until it is drawn: the fonts (the splash shows no
// text), the window icon (loading it looks through the icon plugins) and the dictionary, whose
// load would take a core from the window.
// With PLUMLEAF_EXIT_AFTER_FIRST_FRAME set, reports the time to the first frame and quits
// instead (start-up benchmark).
class AfterFirstFrame : public QObject {
public:
    AfterFirstFrame(const QElapsedTimer& clock, QObject* parent) : QObject(parent), m_clock(clock) {}
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && !m_done) {
            m_done = true;
            g_marks.drawn = m_clock.nsecsElapsed() / 1e6;
            QTimer::singleShot(0, qApp, [this] {
                if (qEnvironmentVariableIsSet("PLUMLEAF_EXIT_AFTER_FIRST_FRAME")) {
                    std::printf("first-frame-ms %.1f\n", m_clock.nsecsElapsed() / 1e6);
                    std::printf("marks-ms toolkit %.1f theme %.1f loaded %.1f built %.1f drawn %.1f\n", g_marks.toolkit,
                                g_marks.theme, g_marks.loaded, g_marks.built, g_marks.drawn);
                    std::fflush(stdout);
                    qApp->exit(0);
                    return;
                }
                plumleaf::applyPlumFonts(*qApp);
                qApp->setWindowIcon(QIcon(QStringLiteral(":/assets/icon/plumleaf-icon-256.png")));
                plumleaf::SpellService::instance();
                deleteLater();
            });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    const QElapsedTimer& m_clock;
    bool m_done = false;
};

QCoro::Task<void> start(QStringList arguments, std::unique_ptr<plumleaf::MyApp>& window, const QElapsedTimer& clock)
{
    // Nothing is drawn before the settings and the library are loaded.
    // A very large library may take a while: then the splash says so with a moving bar.
    const plumleaf::StartupReport report =
        co_await plumleaf::loadShowingProgress([] { return plumleaf::loadStartupState(); });
    g_marks.loaded = clock.nsecsElapsed() / 1e6;

    // Shown on the home screen until the writer dismisses it, not briefly over the splash.
    plumleaf::HomeScreen::setStartupNotice(report.notice);
    window = std::make_unique<plumleaf::MyApp>(std::move(arguments));
    window->setWindowTitle(QStringLiteral("Plumleaf"));
    window->resize(1280, 720);
    window->move(10, 10);
#ifdef _WIN32
    // The glue goes with the window, while the application (its event dispatcher) still exists.
    auto* glue = new plumleaf::win32::MainWindowGlue(*window);
    QObject::connect(window.get(), &QObject::destroyed, [glue] { delete glue; });
#endif
    g_marks.built = clock.nsecsElapsed() / 1e6;
    window->installEventFilter(new AfterFirstFrame(clock, window.get()));
    window->show();
    plumleaf::honourCloseRequestsWhileBlocked(window.get());
    if (!window->windowHandle() || !window->windowHandle()->handle()) {
        std::fprintf(stderr, "plumleaf: the main window could not be opened\n");
        qApp->exit(1);
        co_return;
    }
}
} // namespace

int main(int argc, char** argv)
{
    QElapsedTimer clock;
    clock.start();
#ifdef _WIN32
    plumleaf::win32::EndWithoutDllExitCode();
    plumleaf::win32::WindowsProcess windowsProcess;  // console and COM before Qt starts
#endif
#ifdef Q_OS_LINUX
    if (!displayReachable(argc, argv)) {
        std::fprintf(stderr, "plumleaf: no display to open the window on\n");
        return 1;
    }
#endif
    const QStringList arguments = launchArguments(argc, argv);
    QApplication app(argc, argv);
    g_marks.toolkit = clock.nsecsElapsed() / 1e6;
    plumleaf::setApplicationIdentity();
    plumleaf::applyPlumColours(app);
    g_marks.theme = clock.nsecsElapsed() / 1e6;

    // One Plumleaf per user: a second start hands over to the running one and ends.
    plumleaf::SingleInstance instance;
    if (!instance.claim())
        return 0;

    std::unique_ptr<plumleaf::MyApp> window;
    QObject::connect(&instance, &plumleaf::SingleInstance::activationRequested, &app, [&window] {
        if (!window)
            return;  // still loading: the window comes up by itself
        window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
        window->show();
        window->raise();
        window->activateWindow();
    });
    auto task = start(arguments, window, clock);
    const int code = app.exec();
    window.reset();
#ifdef _WIN32
    plumleaf::win32::SetExitCode(code);
#endif
    return code;
}

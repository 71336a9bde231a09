// Start-up time: process start to the first frame of the main window (the moment the program
// says it was drawn), for Plumleaf and for an empty Qt Widgets window made by this program. Prints figures; never fails on a time.
//   bench_startup [runs]    (uses $DISPLAY when set, otherwise the offscreen platform)
#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {
// The baseline: an empty window that quits after its first paint.
class EmptyWindow : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override
    {
        if (!m_done) {
            m_done = true;
            QTimer::singleShot(0, qApp, [] {
                std::printf("first-frame\n");
                std::fflush(stdout);
                qApp->exit(0);
            });
        }
    }

private:
    bool m_done = false;
};

struct Figures {
    std::vector<double> wallMs;
    std::vector<QByteArray> marks;  // Plumleaf's own milestones, one line per run
};

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

Figures measure(const QString& program, const QStringList& args, int runs)
{
    Figures f;
    for (int i = 0; i < runs; ++i) {
        QTemporaryDir home;
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());
        env.insert(QStringLiteral("PLUMLEAF_EXIT_AFTER_FIRST_FRAME"), QStringLiteral("1"));
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        p.setProcessEnvironment(env);
        QElapsedTimer clock;
        clock.start();
        p.start(program, args);
        // Timed to the line either program prints once its first frame is drawn, not to its
        // exit: the goal is the wait before the window shows.
        QByteArray out;
        double firstFrameMs = -1;
        while (firstFrameMs < 0 && p.waitForReadyRead(60000)) {
            out += p.readAllStandardOutput();
            if (out.startsWith("first-frame") || out.contains("\nfirst-frame"))
                firstFrameMs = clock.nsecsElapsed() / 1e6;
        }
        if (!p.waitForFinished(60000) || p.exitCode() != 0 || firstFrameMs < 0) {
            std::fprintf(stderr, "run failed: %s\n", qPrintable(program));
            continue;
        }
        f.wallMs.push_back(firstFrameMs);
        out += p.readAllStandardOutput();
        for (const QByteArray& line : out.split('\n'))
            if (line.startsWith("marks-ms"))
                f.marks.push_back(line);
    }
    return f;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && qstrcmp(argv[1], "--empty-window") == 0) {
        QApplication app(argc, argv);
        EmptyWindow w;
        w.resize(1280, 720);
        w.show();
        return app.exec();
    }
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 7;
    const QString self = QString::fromLocal8Bit(argv[0]);
    const QString plumleaf = QStringLiteral(PLUMLEAF_BINARY_DIR "/host/plumleaf");
    const Figures empty = measure(self, {QStringLiteral("--empty-window")}, runs);
    const Figures app = measure(plumleaf, {}, runs);
    std::printf("platform: %s, runs: %d\n", qEnvironmentVariableIsEmpty("DISPLAY") ? "offscreen" : "X11", runs);
    std::printf("empty Qt Widgets window: process start to first frame, median %.1f ms\n", median(empty.wallMs));
    std::printf("Plumleaf (loads settings and library, splash): median %.1f ms\n", median(app.wallMs));
    std::printf("difference: %.1f ms, ratio to the empty window %.2fx\n", median(app.wallMs) - median(empty.wallMs),
                median(app.wallMs) / std::max(1e-9, median(empty.wallMs)));
    // Where Plumleaf's time goes (medians of the milestones since process start).
    const char* names[] = {"toolkit", "theme", "loaded", "built", "drawn"};
    std::vector<std::vector<double>> columns(5);
    for (const QByteArray& line : app.marks) {
        const QList<QByteArray> parts = line.split(' ');
        for (int i = 0; i < 5 && 2 + 2 * i < parts.size(); ++i)
            columns[i].push_back(parts[2 + 2 * i].toDouble());
    }
    std::printf("Plumleaf milestones (ms since start):");
    for (int i = 0; i < 5; ++i)
        std::printf(" %s %.1f", names[i], median(columns[i]));
    std::printf("\n");
    return 0;
}

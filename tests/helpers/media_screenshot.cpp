// Shows the page editor with writing and one item of every media kind, plays the video, and
// saves screenshots of the X display in edit and view mode. Run under Xvfb:
//   xvfb-run -a -s "-screen 0 1376x768x24" media_screenshot <output-folder>
#include "models/page_model.h"
#include "platform/media_players.h"
#include "screens/page_editor_screen.h"
#include "theme/plum_theme.h"
#include "widgets/media_block.h"
#include "widgets/plum_button.h"
#include <QApplication>
#include <QDir>
#include <QLinearGradient>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <QEventLoop>
#include <QTimer>
#include <QScrollBar>
#include "widgets/art_backdrop.h"
#include "services/preferences_store.h"
#include <cstdio>

using namespace plumleaf;

namespace {
// Returns true only when the program ends within 60 seconds with exit code 0. A program that
// cannot be started makes waitForFinished return false, so a tool that is not installed counts as
// a failure too.
bool run(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    return p.waitForFinished(60000) && p.exitCode() == 0;
}

// Runs a nested event loop for `ms` milliseconds, so painting, timers and playback go on while
// main waits. A plain sleep would freeze the window instead.
void wait(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

void paintPicture(const QString& path)
{
    QImage image(640, 400, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient sky(0, 0, 0, 260);
    sky.setColorAt(0, QColor(0xF3, 0xC9, 0x8B));
    sky.setColorAt(1, QColor(0xE8, 0x8D, 0x67));
    p.fillRect(0, 0, 640, 260, sky);
    p.fillRect(0, 260, 640, 140, QColor(0x3B, 0x6E, 0x8F));
    p.setBrush(QColor(0xFF, 0xE6, 0xA8));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPointF(460, 220), 60, 60);
    // The disc is centred at y 220 with radius 60, so it reaches y 280, 20 pixels below the
    // horizon at 260. Painting the lower band again at alpha 200 of 255 lets that part show
    // through faintly.
    p.fillRect(0, 260, 640, 140, QColor(0x3B, 0x6E, 0x8F, 200));
    p.setBrush(QColor(0x5A, 0x4A, 0x3A));
    p.drawPolygon(QPolygonF({QPointF(0, 400), QPointF(0, 180), QPointF(120, 200), QPointF(220, 300), QPointF(260, 400)}));
    p.setBrush(QColor(0xF6, 0xEB, 0xD6));
    p.drawRect(90, 120, 24, 84);
    p.setBrush(QColor(0xB0, 0x3A, 0x2E));
    p.drawRect(86, 108, 32, 14);
    p.end();
    image.save(path);
}
} // namespace

int main(int argc, char** argv)
{
    // A private home: closing the editor saves the (empty) library, which must not reach the user's.
    QTemporaryDir tmp;
    // Both variables are set before QApplication exists, so paths looked up from the environment
    // point into the temporary folder from the start.
    qputenv("HOME", tmp.path().toLocal8Bit());
    qputenv("XDG_DATA_HOME", tmp.filePath(QStringLiteral("data")).toLocal8Bit());
    QApplication app(argc, argv);
    PreferencesStore::setDatabasePathForTesting(tmp.filePath(QStringLiteral("prefs.sqlite3")));
    applyPlumTheme(app);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath();
    const auto file = [&](const char* name) { return tmp.filePath(QString::fromLatin1(name)); };
    paintPicture(file("cliff.png"));
    // The chain stops at the first tool that fails. The video lasts 20 seconds because it must
    // still be playing in both screenshots, which come roughly 3 and 4.5 seconds after the click,
    // plus the time the tools take.
    const bool made = run("ffmpeg", {"-v", "error", "-f", "lavfi", "-i", "life=s=96x48:mold=10:r=12:ratio=0.1:death_color=#C83232:life_color=#00ff00", "-t", "3", "-y", file("gulls.gif")})
        && run("sox", {"-n", "-b", "16", "-r", "44100", "-c", "2", file("waves.wav"), "synth", "3", "pinknoise", "vol", "0.3"})
        && run("ffmpeg", {"-v", "error", "-f", "lavfi", "-i", "testsrc2=size=320x180:rate=25:duration=20", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-y", file("harbour.mp4")});
    if (!made) {
        std::fprintf(stderr, "could not make the media files\n");
        return 1;
    }

    auto page = std::make_shared<PageModel>(QStringLiteral("The Lighthouse Keeper"),
        QStringLiteral("Every evening Maren climbed the hundred and twelve steps to light the lamp.\n\n"
                       "The gulls knew her by her red scarf, and the sea knew her by her songs, which she "
                       "sang a little out of tune so that the waves would have something to correct."));
    page->media = {
        {QStringLiteral("1"), QStringLiteral("image"), file("cliff.png"), QStringLiteral("Sea cliff.png")},
        {QStringLiteral("2"), QStringLiteral("gif"), file("gulls.gif"), QStringLiteral("gulls.gif")},
        {QStringLiteral("3"), QStringLiteral("audio"), file("waves.wav"), QStringLiteral("waves.wav")},
        {QStringLiteral("4"), QStringLiteral("video"), file("harbour.mp4"), QStringLiteral("harbour.mp4")},
    };

    PageEditorScreen screen(page, true);
    screen.setWindowTitle(QStringLiteral("Plumleaf"));
    // Together with the move to the corner, this fills the 1376x768 screen that the usage line
    // gives Xvfb, so a capture of the root window shows just the editor.
    screen.resize(1376, 768);
    screen.move(0, 0);
    screen.show();
    // Gives the window time to appear and lay itself out before its blocks are clicked and
    // measured.
    wait(1500);
    for (MediaBlock* block : screen.mediaBlocks())
        if (block->item().kind == u"video")
            block->playButton()->click();
    wait(2500);
    // The media panel scrolled to the playing video, with the picture below it.
    for (MediaBlock* block : screen.mediaBlocks())
        if (block->item().kind == u"video")
            screen.mediaPanel()->verticalScrollBar()->setValue(block->y() + 40);
    // The new scroll position reaches the display only when the event loop repaints, so the
    // capture has to wait for it.
    wait(500);
    run("/usr/bin/import", {"-window", "root", QDir(out).filePath(QStringLiteral("page_editor_edit.png"))});

    // The button is found by its visible label, so changing that text means changing it here. The
    // loop stops at the first match because the click may alter the widgets the list was taken
    // from.
    for (PlumButton* b : screen.findChildren<PlumButton*>())
        if (b->label() == QStringLiteral("View Mode")) {
            b->click();
            break;
        }
    wait(1500);
    run("/usr/bin/import", {"-window", "root", QDir(out).filePath(QStringLiteral("page_editor_view.png"))});
    page->content.clear();  // nothing of this run is kept
    return 0;
}

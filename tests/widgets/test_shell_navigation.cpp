// The screen stack, the splash and home screens, and the message line.
#include "main/my_app.h"
#include "screens/create_book_screen.h"
#include "main/loading_splash.h"
#include "screens/home_screen.h"
#include <QCoro/QCoroTimer>
#include <QProgressBar>
#include "screens/settings_screen.h"
#include "screens/splash_screen.h"
#include "shell_test_kit.h"
#include <QElapsedTimer>
#include <QPainter>
#include <QPointer>
#include <algorithm>

using namespace plumleaf;
using namespace plumleaf::test;

namespace {
QCoro::Task<void> openAndMark(QWidget* from, QWidget* screen, bool* returned)
{
    co_await PlumRoute::fade(from, screen);
    *returned = true;
}

// The frames of fades as they were painted: the moving screen's opacity in each.
struct FadeFilm {
    QList<double> in, out;
    QList<bool> beneathShown;  // whether the screen beneath was on the stack at each frame
    explicit FadeFilm(PlumScreenStack* stack, QWidget* beneath = nullptr)
    {
        QObject::connect(stack, &PlumScreenStack::fadeFramePainted, stack, [this, beneath](QWidget*, bool isIn, double o) {
            (isIn ? in : out).append(o);
            if (beneath)
                beneathShown.append(beneath->isVisible());
        });
    }
};

// A fade seen whole: starts at its first end, ends at its other, never goes back, and shows at
// least nine frames in between (it never moves more than a tenth of its way per frame).
void expectSeenWhole(const QList<double>& frames, double from, double to, const char* what)
{
    ASSERT_GE(frames.size(), 2) << what;
    EXPECT_DOUBLE_EQ(frames.first(), from) << what;
    EXPECT_DOUBLE_EQ(frames.last(), to) << what;
    int between = 0;
    for (qsizetype i = 0; i < frames.size(); ++i) {
        if (frames[i] > 0.0 && frames[i] < 1.0)
            ++between;
        if (i > 0)
            EXPECT_TRUE(to > from ? frames[i] >= frames[i - 1] : frames[i] <= frames[i - 1]) << what << " frame " << i;
    }
    EXPECT_GE(between, 9) << what;
}

// A screen whose first paint takes long, as a big screen's does on a busy machine.
class SlowToPaint : public QWidget {
public:
    int paints = 0;

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (paints++ == 0) {
            QElapsedTimer t;
            t.start();
            while (t.elapsed() < 900) {
            }
        }
        QPainter(this).fillRect(rect(), Qt::darkGreen);
    }
};

// Every window update comes late, as on a machine whose cores are busy with other work.
class LateFrames : public QObject {
protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::UpdateRequest) {
            QElapsedTimer t;
            t.start();
            while (t.elapsed() < 120) {
            }
        }
        return false;
    }
};
} // namespace

TEST(ShellNavigation, FadeCoversWithoutLosingStateAndCompletesOnPop)
{
    Sandbox box;
    auto* home = new HomeScreen;
    Stage stage(home);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&stage.window));
    FadeFilm film(stage.stack, home);
    bool returned = false;
    auto* pushed = new QWidget;
    auto task = openAndMark(home, pushed, &returned);
    ASSERT_TRUE(waitUntil([&] { return !stage.stack->isAnimating(); }, 10000));
    expectSeenWhole(film.in, 0.0, 1.0, "fade in");
    EXPECT_TRUE(std::all_of(film.beneathShown.begin(), film.beneathShown.end(), [](bool b) { return b; }))
        << "the screen beneath stays while the new one fades in";
    EXPECT_FALSE(home->isVisible());  // covered, kept
    EXPECT_EQ(stage.stack->top(), pushed);

    QPointer<QWidget> gone(pushed);
    PlumRoute::pop(pushed);
    EXPECT_EQ(stage.stack->top(), home);
    EXPECT_TRUE(home->isVisible());
    EXPECT_TRUE(waitUntil([&] { return returned; }, 1000));
    ASSERT_TRUE(waitUntil([&] { return gone.isNull(); }, 10000));  // gone after its fade
    expectSeenWhole(film.out, 1.0, 0.0, "fade out");
    // The bottom screen never pops.
    PlumRoute::pop(home);
    EXPECT_EQ(stage.stack->screens(), QList<QWidget*>{home});
}

TEST(ShellNavigation, FadeIsSeenWholeHoweverLongTheScreenTakesAndHoweverBusyTheMachine)
{
    Sandbox box;
    auto* home = new HomeScreen;
    Stage stage(home);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&stage.window));
    FadeFilm film(stage.stack);
    LateFrames late;
    qApp->installEventFilter(&late);
    auto* slow = new SlowToPaint;
    PlumRoute::fade(home, slow);
    ASSERT_TRUE(waitUntil([&] { return !stage.stack->isAnimating(); }, 20000));
    EXPECT_GE(slow->paints, 1);
    expectSeenWhole(film.in, 0.0, 1.0, "slow screen fading in");
    PlumRoute::pop(slow);
    ASSERT_TRUE(waitUntil([&] { return !stage.stack->isAnimating(); }, 20000));
    qApp->removeEventFilter(&late);
    expectSeenWhole(film.out, 1.0, 0.0, "slow screen fading out");
}

TEST(ShellNavigation, EscapePressesTheTopScreensBack)
{
    Sandbox box;
    auto* home = new HomeScreen;
    Stage stage(home);
    stage.window.activateWindow();
    buttonLabelled(home, QStringLiteral("Create Book"))->click();
    stage.stack->finishTransitions();
    ASSERT_NE(qobject_cast<CreateBookScreen*>(stage.stack->top()), nullptr);
    QTest::keyClick(stage.stack, Qt::Key_Escape);
    stage.stack->finishTransitions();
    EXPECT_EQ(stage.stack->top(), home);
    QTest::keyClick(stage.stack, Qt::Key_Escape);  // nothing below home
    EXPECT_EQ(stage.stack->top(), home);

    buttonLabelled(home, QStringLiteral("Settings"))->click();
    stage.stack->finishTransitions();
    EXPECT_NE(qobject_cast<SettingsScreen*>(stage.stack->top()), nullptr);
}

TEST(ShellNavigation, SplashFadesInThenGivesWayToHome)
{
    Sandbox box;
    MyApp app({QStringLiteral("--unused"), QStringLiteral("naïve")});
    app.resize(1280, 720);
    app.show();
    EXPECT_EQ(app.arguments().at(1), QStringLiteral("naïve"));
    auto* splash = qobject_cast<SplashScreen*>(app.stack()->top());
    ASSERT_NE(splash, nullptr);
    QTest::qWait(450);  // ease-in: well under half opacity at half time
    EXPECT_GT(splash->artOpacity(), 0.0);
    EXPECT_LT(splash->artOpacity(), 0.45);
    QPointer<SplashScreen> gone(splash);
    ASSERT_TRUE(waitUntil([&] { return qobject_cast<HomeScreen*>(app.stack()->top()) != nullptr; }, 6500));
    ASSERT_TRUE(waitUntil([&] { return gone.isNull(); }, 2000));
    EXPECT_EQ(app.stack()->screens().size(), 1);  // home is the bottom now

    // A settings notification rebuilds the root without touching the stack.
    QWidget* home = app.stack()->top();
    PlumSettings::instance().setVolume(0.3);
    EXPECT_EQ(app.rebuildCount(), 1);
    EXPECT_EQ(app.stack()->top(), home);
}

TEST(ShellNavigation, HomeColumnScalesDownOnlyWhenTooTall)
{
    auto* home = new HomeScreen;
    Stage stage(home, QSize(1280, 720));
    EXPECT_DOUBLE_EQ(home->columnScale(), 1.0);
    const int fullWidth = home->buttons().first()->width();
    stage.window.resize(640, 360);
    QApplication::processEvents();
    EXPECT_LT(home->columnScale(), 1.0);
    EXPECT_LT(home->buttons().first()->width(), fullWidth / 2);
    // Scaled buttons still stack without overlapping, inside the area.
    const auto b = home->buttons();
    EXPECT_LE(b[0]->geometry().bottom(), b[1]->geometry().top());
    EXPECT_LE(b[1]->geometry().bottom(), b[2]->geometry().top());
    EXPECT_LE(b[2]->geometry().bottom(), b[2]->parentWidget()->height());
}

// A start-up notice stays on the home screen, clear of the menu, until the writer dismisses it;
// a home screen made afterwards no longer shows it.
TEST(ShellNavigation, StartupNoticeStaysOnHomeUntilDismissed)
{
    const QString notice = QStringLiteral("Your saved books could not be read. They were kept in /tmp/x.json.");
    HomeScreen::setStartupNotice(notice);
    auto* home = new HomeScreen;
    Stage stage(home, QSize(1280, 720));
    QWidget* panel = home->noticePanel();
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_TRUE(currentPlumMessage().isEmpty());  // not on the message line, which lasts four seconds
    EXPECT_TRUE(home->rect().contains(panel->geometry()));
    for (PlumButton* b : home->buttons())
        EXPECT_FALSE(panel->geometry().intersects(QRect(b->mapTo(home, QPoint(0, 0)), b->size())));

    PlumButton* dismiss = buttonLabelled(panel, QStringLiteral("Dismiss"));
    ASSERT_NE(dismiss, nullptr);
    dismiss->click();
    EXPECT_TRUE(waitUntil([&] { return home->noticePanel() == nullptr; }));
    EXPECT_TRUE(HomeScreen::startupNotice().isEmpty());
    HomeScreen again;
    EXPECT_EQ(again.noticePanel(), nullptr);
}

// A start whose load takes long shows the splash with a moving bar until the load is done.
TEST(ShellNavigation, LongStartupLoadShowsTheLoadingSplashUntilDone)
{
    bool release = false;
    auto slowLoad = [&release]() -> QCoro::Task<StartupReport> {
        while (!release)
            co_await QCoro::sleepFor(std::chrono::milliseconds(10));
        co_return StartupReport{QStringLiteral("done")};
    };
    auto shown = [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* splash = qobject_cast<LoadingSplash*>(w); splash && splash->isVisible())
                return splash;
        return static_cast<LoadingSplash*>(nullptr);
    };
    auto task = loadShowingProgress(slowLoad, 20);
    ASSERT_TRUE(waitUntil([&] { return shown() != nullptr; }, 10000));
    EXPECT_EQ(shown()->bar()->maximum(), 0);  // moving, not a fixed figure
    release = true;
    ASSERT_TRUE(waitUntil([&] { return task.isReady(); }, 10000));
    EXPECT_TRUE(waitUntil([&] { return shown() == nullptr; }));
}

TEST(ShellNavigation, MessagesQueueAndLastFourSeconds)
{
    Sandbox box;
    QWidget window;
    window.resize(600, 400);
    window.show();
    QElapsedTimer shown;
    shown.start();
    showPlumMessage(&window, QStringLiteral("first"));
    showPlumMessage(&window, QStringLiteral("second"));
    EXPECT_EQ(currentPlumMessage(), QStringLiteral("first"));
    EXPECT_EQ(pendingPlumMessages(), QStringList{QStringLiteral("second")});
    // A busy machine may only make the first message stay longer, never shorter.
    EXPECT_TRUE(waitUntil([] { return currentPlumMessage() == QStringLiteral("second"); }, 30000));
    EXPECT_GE(shown.elapsed(), 3800);  // four seconds, by a coarse timer (up to 5 % early)
    auto* line = window.findChild<QWidget*>(QStringLiteral("plumMessageLine"));
    ASSERT_NE(line, nullptr);
    EXPECT_GT(line->geometry().top(), window.height() / 2);  // at the bottom
}

#pragma once
#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>
#include <QWidget>
#include <functional>

class QVariantAnimation;

namespace plumleaf {
// The screen stack of the main window. Screens are QWidgets; the stack owns them.
class PlumRoute {
public:
    // Pushes `screen` over the screen holding `context` with the fade (650 ms in). Completes when
    // the pushed screen has been popped again (callers that redraw on return await it).
    static QCoro::Task<void> fade(QWidget* context, QWidget* screen);
    // The toolkit's standard page transition (Settings -> About); completes on pop.
    static QCoro::Task<void> standard(QWidget* context, QWidget* screen);
    // Replaces the screen holding `context` by `screen` with the fade.
    static void replace(QWidget* context, QWidget* screen);
    // Closes the screen holding `context` (fade out 400 ms). Does nothing for the bottom screen.
    static void pop(QWidget* context);
    // The top screen of the stack that holds `context` (tests, and "is it still shown").
    static QWidget* top(QWidget* context);
};

// Tells a pushed screen's opener that the screen has left the stack.
class PlumClosedNotice : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
signals:
    void closed();
};

// The widget that holds the screens: each fills it, the top one is shown, the ones beneath keep
// their state while covered. Esc presses the top screen's "Back" button. Tab moves through the
// top screen's controls in reading order; when a pushed screen closes, the control that had the
// focus beneath it gets it back. Tests that open screens put the first one in a stack of their own.
class PlumScreenStack : public QWidget {
    Q_OBJECT
public:
    enum class Transition { None, Fade, Standard };

    explicit PlumScreenStack(QWidget* parent = nullptr);
    ~PlumScreenStack() override;

    // The stack that holds `widget` (walking up its parents), or null.
    static PlumScreenStack* of(QWidget* widget);

    void setRoot(QWidget* screen);  // the bottom screen, shown at once
    // Pushes a screen; the notice emits closed() when it leaves the stack (null if refused).
    PlumClosedNotice* push(QWidget* screen, Transition transition);
    // Pushes `screen` and takes `old` off the stack once the new screen is in.
    void replace(QWidget* old, QWidget* screen);
    // Takes the screen off the stack with the transition it came with. Never the bottom one.
    void pop(QWidget* screen);
    // Acts like the top screen's "Back" button (Esc).
    void goBack();

    QWidget* top() const;
    QList<QWidget*> screens() const;  // bottom first; screens still fading out are not listed
    // The direct child screen that holds `widget`, or null.
    QWidget* screenOf(QWidget* widget) const;
    // Runs every running transition to its end at once (tests, and a push during a fade).
    void finishTransitions();
    bool isAnimating() const;

signals:
    // A frame of a fade has been painted, with the opacity of the screen coming in or going out.
    void fadeFramePainted(QWidget* screen, bool in, double opacity);
    void fadeFinished(QWidget* screen, bool in);

protected:
    void resizeEvent(QResizeEvent*) override;
    bool focusNextPrevChild(bool next) override;

private:
    struct Entry {
        QPointer<QWidget> screen;
        Transition transition;
        QPointer<PlumClosedNotice> notice;
        QPointer<QWidget> opener;  // the focus beneath when this screen was pushed
        QString openerName;        // its name for screen readers, to find it again if it is redrawn
    };
    struct Running {
        QPointer<QObject> driver;          // the animation or the fade cover
        std::function<void()> jumpToEnd;   // stops it and puts its screen where it ends
        std::function<void()> finish;
    };
    void run(QVariantAnimation* animation, std::function<void()> finish);
    // Fades `screen` in over what the stack shows now, or (`in` false) out over the one beneath.
    void fade(QWidget* screen, bool in, std::function<void()> finish);
    void hideCovered();
    QList<Entry> m_entries;
    QList<Running> m_running;
};
} // namespace plumleaf

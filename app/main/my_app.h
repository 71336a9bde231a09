#pragma once
#include <QCoro/QCoroTask>
#include <QStringList>
#include <QWidget>

namespace plumleaf {
class PlumScreenStack;

// The application root: the window's content, holding the screen stack with the splash screen
// first. It follows the settings' notifications; the stack and its screens' state survive them.
// It owns what is the same on every screen: undo and redo keys, the message that a save did not
// store everything, and closing, which first lets the library be saved (waiting a bounded time).
class MyApp : public QWidget {
    Q_OBJECT
public:
    // `arguments`: the command-line arguments after the program's name (kept, not used).
    explicit MyApp(QStringList arguments = {}, QWidget* parent = nullptr);
    PlumScreenStack* stack() const { return m_stack; }
    const QStringList& arguments() const { return m_arguments; }
    int rebuildCount() const { return m_rebuilds; }
    // The longest a close waits for the library to be saved before it keeps a rescue file instead.
    static constexpr int closeWaitMs = 20000;

protected:
    void closeEvent(QCloseEvent* event) override;

protected:
    // Tab with no control focused (or one that just went) moves on the screen shown.
    bool focusNextPrevChild(bool next) override;

private:
    void rebuild();
    QCoro::Task<void> saveThenClose();
    bool m_closing = false;
    bool m_readyToClose = false;
    QStringList m_arguments;
    PlumScreenStack* m_stack;
    int m_rebuilds = 0;
};
} // namespace plumleaf

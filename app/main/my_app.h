#pragma once
#include <QStringList>
#include <QWidget>

namespace plumleaf {
class PlumScreenStack;

// The application root: the window's content, holding the screen stack with the splash screen
// first. It follows the settings' notifications; the stack and its screens' state survive them.
class MyApp : public QWidget {
    Q_OBJECT
public:
    // `arguments`: the command-line arguments after the program's name (kept, not used).
    explicit MyApp(QStringList arguments = {}, QWidget* parent = nullptr);
    PlumScreenStack* stack() const { return m_stack; }
    const QStringList& arguments() const { return m_arguments; }
    int rebuildCount() const { return m_rebuilds; }

protected:
    // Tab with no control focused (or one that just went) moves on the screen shown.
    bool focusNextPrevChild(bool next) override;

private:
    void rebuild();
    QStringList m_arguments;
    PlumScreenStack* m_stack;
    int m_rebuilds = 0;
};
} // namespace plumleaf

#pragma once
#include <QWidget>

class QLineEdit;
class QPlainTextEdit;

namespace plumleaf {
// A text field with the plumInput decoration: a floating label (or, with asHint, a hint inside
// the empty field), field fill, rounded outline of radius 16 that thickens to ink when focused.
// The multi-line form shows 2 to 4 lines, growing with its text, then scrolls; Enter breaks lines.
class PlumTextField : public QWidget {
    Q_OBJECT
public:
    PlumTextField(const QString& label, bool asHint = false, bool multiline = false, QWidget* parent = nullptr);

    QString text() const;
    void setText(const QString& text);
    void setTextFont(const QFont& font);  // the font of the typed text (plumBody by default)
    QLineEdit* lineEdit() const;          // null when multiline
    QPlainTextEdit* textEdit() const;     // null when single-line
    QString label() const { return m_label; }
    bool isHint() const { return m_asHint; }
    bool editorHasFocus() const;
    int visibleLines() const;  // multi-line form: how many lines the field is tall

signals:
    void textChanged();

protected:
    void paintEvent(QPaintEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent*) override;

private:
    void fitHeight();
    int topInset() const;  // room above the outline for a floating label
    QString m_label;
    bool m_asHint;
    QLineEdit* m_line = nullptr;
    QPlainTextEdit* m_multi = nullptr;
    int m_lines = 1;
};
} // namespace plumleaf

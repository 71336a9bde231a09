#pragma once
#include <QWidget>

class QLineEdit;
class QPlainTextEdit;

namespace plumleaf {
// A text field with the plumInput decoration: a floating label (or, with asHint, a hint inside
// the empty field), field fill, rounded outline of radius 16 that thickens to ink when focused.
class PlumTextField : public QWidget {
    Q_OBJECT
public:
    PlumTextField(const QString& label, bool asHint = false, bool multiline = false, QWidget* parent = nullptr);

    QString text() const;
    void setText(const QString& text);
    void setTextFont(const QFont& font);  // the font of the typed text (plumBody by default)
    QLineEdit* lineEdit() const;          // null when multiline
    QPlainTextEdit* textEdit() const;     // null when single-line

signals:
    void textChanged();
};
} // namespace plumleaf

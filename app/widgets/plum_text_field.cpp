/*
 * Wraps a frameless one-line or multi-line editor in a painted box and draws the floating label
 * itself. The constructor makes one of the two editors, and the other methods work on whichever
 * pointer is set. Changes of font, of the multi-line text or of its wrapping lead to fitHeight(),
 * which fixes the height of the editor and of the field around it. Changes of text or focus lead
 * to a repaint, because the label's place and the outline depend on them. The editor is
 * transparent, so what is painted beneath it shows through.
 */
#include "widgets/plum_text_field.h"

#include "theme/plum_theme.h"

#include <QAbstractTextDocumentLayout>
#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <cmath>

namespace plumleaf {
namespace {
constexpr int kPadH = 12, kPadV = 10;
constexpr double kRadius = 16;
constexpr int kFloatingLabelSize = 12;

void styleEditor(QWidget* editor, bool multiline)
{
    editor->setFont(plumBody(16));
    editor->setAttribute(Qt::WA_MacShowFocusRect, false);
    QPalette pal = editor->palette();
    pal.setColor(QPalette::Base, Qt::transparent);
    pal.setColor(QPalette::Window, Qt::transparent);
    pal.setColor(QPalette::Text, PlumColors::ink);
    // The hint: black at 45 %.
    pal.setColor(QPalette::PlaceholderText, QColor(0, 0, 0, 115));
    pal.setColor(QPalette::Highlight, PlumColors::seed);
    pal.setColor(QPalette::HighlightedText, Qt::white);
    editor->setPalette(pal);
    editor->setAutoFillBackground(false);
    if (multiline)
        editor->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; border: none; }") + plumScrollBarStyle());
    else
        editor->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; padding: 0; }"));
}
} // namespace

PlumTextField::PlumTextField(const QString& label, bool asHint, bool multiline, QWidget* parent)
    : QWidget(parent), m_label(label), m_asHint(asHint)
{
    auto* layout = new QHBoxLayout(this);
    // The top margin takes in the label's inset, so the editor sits evenly inside the outline and
    // not inside the whole widget.
    layout->setContentsMargins(kPadH, kPadV + topInset(), kPadH, kPadV);
    QWidget* editor;
    if (multiline) {
        m_multi = new QPlainTextEdit(this);
        m_multi->setFrameShape(QFrame::NoFrame);
        m_multi->setTabChangesFocus(true);
        m_multi->setLineWrapMode(QPlainTextEdit::WidgetWidth);
        // Without a margin of its own the text starts at the field's padding, and the height
        // reckoned from line spacing fits it.
        m_multi->document()->setDocumentMargin(0);
        m_multi->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_multi->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        if (asHint)
            m_multi->setPlaceholderText(label);
        connect(m_multi, &QPlainTextEdit::textChanged, this, [this] {
            fitHeight();
            update();
            emit textChanged();
        });
        // The wrapping can change while the text stays the same, so the layout's own signal is
        // followed too.
        connect(m_multi->document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
                [this] { fitHeight(); });
        editor = m_multi;
    } else {
        m_line = new QLineEdit(this);
        m_line->setFrame(false);
        if (asHint)
            m_line->setPlaceholderText(label);
        connect(m_line, &QLineEdit::textChanged, this, [this] {
            update();
            emit textChanged();
        });
        editor = m_line;
    }
    styleEditor(editor, multiline);
    // Focus and resize events go to the editor, and the filter is how the field learns of them.
    editor->installEventFilter(this);
    layout->addWidget(editor);
    // Giving the field the focus puts the caret in the editor.
    setFocusProxy(editor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TranslucentBackground);
    // Screen readers name the field by its label, in the hint form too (the hint is gone once
    // the field holds text).
    editor->setAccessibleName(label);
    fitHeight();
}

QString PlumTextField::text() const
{
    return m_line ? m_line->text() : m_multi->toPlainText();
}

// Text set by code passes through the editor's signal too, so it can emit textChanged(). In the
// multi-line form it also clears the undo history.
void PlumTextField::setText(const QString& text)
{
    if (m_line)
        m_line->setText(text);
    else
        m_multi->setPlainText(text);
}

void PlumTextField::setTextFont(const QFont& font)
{
    if (m_line)
        m_line->setFont(font);
    else
        m_multi->setFont(font);
    // The heights are multiples of the font's line height, so they are worked out again.
    fitHeight();
}

QLineEdit* PlumTextField::lineEdit() const { return m_line; }
QPlainTextEdit* PlumTextField::textEdit() const { return m_multi; }

bool PlumTextField::editorHasFocus() const
{
    return m_line ? m_line->hasFocus() : m_multi->hasFocus();
}

int PlumTextField::visibleLines() const { return m_lines; }

// With a floating label this is 12 / 2 + 1 = 7 px; the hint form needs none.
int PlumTextField::topInset() const
{
    // A floating label sits on the top edge of the outline; half of it rises above.
    return m_asHint ? 0 : kFloatingLabelSize / 2 + 1;
}

void PlumTextField::fitHeight()
{
    QWidget* editor = m_line ? static_cast<QWidget*>(m_line) : m_multi;
    const QFontMetrics fm(editor->font());
    int editorHeight;
    if (m_line) {
        editorHeight = fm.height() + 4;
    } else {
        // Visual lines after wrapping; the field shows 2 to 4 of them, then scrolls.
        int lines = 0;
        const QTextDocument* doc = m_multi->document();
        // A block that has not been laid out yet counts as one line. Two short paragraphs and one
        // wrapped onto two lines make 4.
        for (QTextBlock b = doc->begin(); b.isValid(); b = b.next())
            lines += b.layout() && b.layout()->lineCount() > 0 ? b.layout()->lineCount() : 1;
        m_lines = std::clamp(lines, 2, 4);
        // With a line spacing of 20, three lines give 66 for the editor; the padding and a
        // floating label's inset bring the field to 66 + 20 + 7 = 93.
        editorHeight = m_lines * fm.lineSpacing() + 6;
    }
    editor->setFixedHeight(editorHeight);
    setFixedHeight(editorHeight + 2 * kPadV + topInset());
}

// Watches without consuming: the editor still gets its events. A new width rewraps the text and
// may change the height. The resize that fitHeight() causes comes back here too, and it settles
// because setting the same height again changes nothing.
bool PlumTextField::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)
        update();
    else if (event->type() == QEvent::Resize && m_multi && watched == m_multi)
        fitHeight();
    return QWidget::eventFilter(watched, event);
}

void PlumTextField::mousePressEvent(QMouseEvent*)
{
    // Clicking the padding focuses the field, as the whole decorated box is the field.
    (m_line ? static_cast<QWidget*>(m_line) : m_multi)->setFocus(Qt::MouseFocusReason);
}

void PlumTextField::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool focused = editorHasFocus();
    const double border = focused ? 1.2 : 1.0;
    // Drawn inward by half the pen's width, so the widget's edge does not cut the outline.
    const QRectF box = QRectF(0, topInset(), width(), height() - topInset()).adjusted(border / 2, border / 2, -border / 2, -border / 2);
    QPainterPath shape;
    shape.addRoundedRect(box, kRadius, kRadius);
    p.setPen(Qt::NoPen);
    p.setBrush(PlumColors::fieldFill);
    p.drawPath(shape);

    const bool floating = !m_asHint && !m_label.isEmpty() && (focused || !text().isEmpty());
    QFont small = plumBody(kFloatingLabelSize);
    QRectF gap;
    if (floating) {
        const QFontMetricsF fm(small);
        // The stretch of outline left out behind the label, with 4 px to spare on each side: a
        // label 60 wide gives a gap from x = 8 to x = 76.
        gap = QRectF(kPadH - 4, 0, fm.horizontalAdvance(m_label) + 8, topInset() + border + 1);
    }
    // The clip applies to the outline alone; restore() lifts it before the label is drawn into the
    // gap.
    p.save();
    if (!gap.isNull()) {
        QPainterPath clip;
        clip.addRect(rect());
        QPainterPath hole;
        hole.addRect(gap);
        p.setClipPath(clip.subtracted(hole));
    }
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(focused ? PlumColors::ink : PlumColors::fieldBorder, border));
    p.drawPath(shape);
    p.restore();

    // In the hint form the editor draws the label as its placeholder.
    if (m_asHint || m_label.isEmpty())
        return;
    QColor labelColor = PlumColors::ink;
    if (floating) {
        if (!focused)
            labelColor.setAlphaF(0.75);
        p.setFont(small);
        p.setPen(labelColor);
        const QFontMetricsF fm(small);
        // Centres the letters on the outline's top edge. With an ascent of 11 and a descent of 3
        // the baseline lies 4 px below the edge, and the text reaches from 0 to 14 around y = 7.
        p.drawText(QPointF(kPadH, topInset() + (fm.ascent() - fm.descent()) / 2.0), m_label);
    } else {
        // The resting label fills the empty field like a hint, in plumBody(16).
        labelColor.setAlphaF(0.7);
        const QFont body = plumBody(16);
        const QFontMetricsF fm(body);
        p.setFont(body);
        p.setPen(labelColor);
        // drawText() takes a baseline, so the ascent is added to the top of the text.
        p.drawText(QPointF(kPadH + 1, topInset() + kPadV + 2 + fm.ascent()), m_label);
    }
}
} // namespace plumleaf

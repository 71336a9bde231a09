/*
 * Shows the menu buttons over a backdrop picture and shrinks them as one block when the height is
 * short. The column starts again from full-size metrics at each resize, so one shrink never builds
 * on the last. The notice text lives in a file-wide variable that outlives any one screen; the
 * constructor makes a floating panel from it, and later resizes only move that panel.
 */
#include "screens/home_screen.h"

#include "navigation/plum_route.h"
#include "theme/plum_theme.h"
#include "screens/create_book_screen.h"
#include "screens/settings_screen.h"
#include "widgets/art_backdrop.h"
#include "widgets/plum_button.h"

#if __has_include("screens/my_books_screen.h")
#include "screens/my_books_screen.h"
// Without that header the button is still built, but its handler does nothing.
#define PLUMLEAF_HAVE_MY_BOOKS 1
#endif

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QResizeEvent>
#include <cmath>

namespace plumleaf {
namespace {
constexpr double kFontSize = 13, kPadding = 5, kGap = 5;
// Read when a screen is constructed, so it has to be set before then to be shown.
QString g_startupNotice;
}

// Three full-width buttons with 5-px gaps, centred; when their natural height exceeds the area,
// sizes, padding, gaps and width all shrink by one factor.
class HomeScreen::Column : public QWidget {
public:
    explicit Column(QWidget* parent) : QWidget(parent) {}
    QList<PlumButton*> buttons;
    double scale = 1.0;

    void relayout()
    {
        // Natural heights at full size decide the factor; every measure then shrinks by it.
        QList<double> heights;
        // One gap fewer than buttons: three give 10. An empty list gives -5, which the test for
        // natural > 0 keeps out of the division.
        double natural = kGap * (buttons.size() - 1);
        for (PlumButton* b : buttons) {
            // Back to full size before measuring, as the last pass may have left the button scaled
            // down.
            b->setMetrics(kFontSize, kPadding);
            heights.append(b->sizeHint().height());
            natural += heights.last();
        }
        // Three buttons of 40 need 130; in a height of 65 the factor is 0.5, so the gaps become
        // 2.5 and the width halves. With 130 or more it stays 1 and the block is centred.
        scale = (natural > height() && natural > 0) ? std::max(0.0, height() / natural) : 1.0;
        const double colWidth = width() * scale;
        double y = (height() - natural * scale) / 2.0;
        const double x = (width() - colWidth) / 2.0;
        for (qsizetype i = 0; i < buttons.size(); ++i) {
            buttons[i]->setMetrics(kFontSize * scale, kPadding * scale);
            const double h = heights[i] * scale;
            // Rounding happens only here; y stays fractional, so the errors don't add up down the
            // column.
            buttons[i]->setGeometry(int(std::round(x)), int(std::round(y)), int(std::round(colWidth)), int(std::round(h)));
            y += h + kGap * scale;
        }
    }

protected:
    void resizeEvent(QResizeEvent*) override { relayout(); }
};

HomeScreen::HomeScreen(QWidget* parent) : QWidget(parent)
{
    m_column = new Column(nullptr);
    m_column->buttons = {
        new PlumButton(QStringLiteral("Create Book"), [this] { _open(new CreateBookScreen); }, true, kFontSize, kPadding, m_column),
        new PlumButton(QStringLiteral("My Books"),
                       [this] {
#ifdef PLUMLEAF_HAVE_MY_BOOKS
                           _open(new MyBooksScreen);
#endif
                       },
                       true, kFontSize, kPadding, m_column),
        new PlumButton(QStringLiteral("Settings"), [this] { _open(new SettingsScreen); }, true, kFontSize, kPadding, m_column),
    };
    auto* backdrop = new ArtBackdrop(Backdrops::home, m_column, nullptr, this);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(backdrop);

    if (!g_startupNotice.isEmpty()) {
        // A child of the screen but not in its layout, so placeNotice() has to set its geometry.
        m_notice = new QFrame(this);
        m_notice->setObjectName(QStringLiteral("startupNotice"));
        m_notice->setAccessibleName(QStringLiteral("Notice"));
        m_notice->setStyleSheet(QStringLiteral("#startupNotice { background: #FFFBF3; border: 1px solid #D7C4A3; border-radius: 12px; }"));
        auto* text = new QLabel(g_startupNotice, m_notice);
        text->setWordWrap(true);
        text->setFont(plumBody(15));
        text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        text->setAccessibleName(g_startupNotice);
        auto* dismiss = new PlumButton(QStringLiteral("Dismiss"), [this] {
            // Clearing the shared text keeps later home screens from building the panel again.
            g_startupNotice.clear();
            m_notice->hide();
            // Deferred because the button whose handler is running is a child of this panel.
            m_notice->deleteLater();
            m_notice = nullptr;
        }, false, 15, 8, m_notice);
        auto* row = new QHBoxLayout(m_notice);
        row->setContentsMargins(16, 10, 12, 10);
        row->addWidget(text, 1);
        row->addWidget(dismiss, 0, Qt::AlignVCenter);
        m_notice->raise();
        placeNotice();
    }
}

void HomeScreen::setStartupNotice(const QString& text) { g_startupNotice = text; }
QString HomeScreen::startupNotice() { return g_startupNotice; }
QWidget* HomeScreen::noticePanel() const { return m_notice; }

void HomeScreen::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeNotice();
}

// Across the foot of the screen, as tall as its text needs, clear of the menu above.
void HomeScreen::placeNotice()
{
    if (!m_notice)
        return;
    const int margin = 16;
    const int w = std::max(0, std::min(width() - 2 * margin, 900));
    // A layout without height-for-width answers -1, hence the fallback to the size hint. On a 1000
    // by 600 screen the panel is 900 wide at x 50 and at most 200 high.
    const int h = std::min(m_notice->heightForWidth(w) > 0 ? m_notice->heightForWidth(w) : m_notice->sizeHint().height(),
                           height() / 3);
    m_notice->setGeometry((width() - w) / 2, height() - h - margin, w, h);
}

QList<PlumButton*> HomeScreen::buttons() const { return m_column->buttons; }
double HomeScreen::columnScale() const { return m_column->scale; }

void HomeScreen::_open(QWidget* screen)
{
    PlumRoute::fade(this, screen);
}
} // namespace plumleaf

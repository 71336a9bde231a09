#include "screens/create_book_screen.h"

#include "navigation/plum_route.h"
#include "document/library_document.h"
#include "theme/plum_theme.h"
#include "widgets/art_backdrop.h"
#include "widgets/message_line.h"
#include "widgets/plum_button.h"
#include "widgets/plum_text_field.h"

#include <QHBoxLayout>
#include <QVBoxLayout>
#include <QPointer>

namespace plumleaf {
CreateBookScreen::CreateBookScreen(QWidget* parent) : QWidget(parent)
{
    auto* list = new ParchmentList;
    list->addLeftAligned(new PlumButton(QStringLiteral("Back"), [this] { PlumRoute::pop(this); }, false, 15, 8));
    list->addGap(8);
    m_title = new PlumTextField(QStringLiteral("Book Title"), true);
    list->addRow(m_title);
    list->addGap(8);
    m_author = new PlumTextField(QStringLiteral("Author"), true);
    list->addRow(m_author);
    list->addGap(8);
    m_description = new PlumTextField(QStringLiteral("Description"), true, true);
    list->addRow(m_description);
    // Always enabled, also while a save runs: each press makes its own book. It sits under the
    // list rather than in it, so it stays in sight when the fields take more room than the
    // parchment has (a small window, a four-line description); the fields scroll above it.
    m_create = new PlumButton(QStringLiteral("Create Book"), [this] { createBook(); }, true, 15, 8);
    auto* area = new QWidget;
    auto* column = new QVBoxLayout(area);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(list, 1);  // the list ends 8 px below the description: the gap above the button
    auto* buttonRow = new QHBoxLayout;
    buttonRow->setContentsMargins(0, 0, 10, 0);  // as wide as the list's rows
    buttonRow->addWidget(m_create);
    column->addLayout(buttonRow);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new ArtBackdrop(Backdrops::createBook, area));
    setTabOrder(m_title, m_author);
    setTabOrder(m_author, m_description);
}

QCoro::Task<void> CreateBookScreen::createBook()
{
    const QString title = m_title->text().trimmed();
    if (title.isEmpty()) {
        _message(QStringLiteral("Give the book a title first."));
        co_return;
    }
    LibraryDocument& doc = LibraryDocument::instance();
    doc.createBook(title, m_description->text().trimmed(), m_author->text().trimmed());

    QPointer<CreateBookScreen> self(this);
    const SaveReport report = co_await doc.flush();
    const bool saved = report.ok();
    if (!self)
        co_return;  // closed meanwhile: the book stays in the library, nothing is shown
    _message(saved ? QStringLiteral("\"%1\" created successfully!").arg(title)
                   : QStringLiteral("The book was created, but it could not be saved."));
    m_title->setText(QString());
    m_author->setText(QString());
    m_description->setText(QString());
}

void CreateBookScreen::_message(const QString& text)
{
    showPlumMessage(this, text);
}
} // namespace plumleaf

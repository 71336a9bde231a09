/*
 * Listens to three library signals on behalf of a screen and pops it the first time present()
 * returns false.
 */
#include "screens/leave_when_removed.h"
#include "document/library_document.h"
#include "navigation/plum_route.h"
#include <QWidget>
#include <memory>

namespace plumleaf {

void leaveWhenRemoved(QWidget* screen, std::function<bool()> present)
{
    // Shared because each connection holds its own copy of the lambda; separate flags would allow
    // a second pop.
    auto left = std::make_shared<bool>(false);
    auto check = [screen, present = std::move(present), left] {
        if (*left || present())
            return;
        *left = true;
        PlumRoute::pop(screen);
    };
    const LibraryDocument& doc = LibraryDocument::instance();
    QObject::connect(&doc, &LibraryDocument::booksChanged, screen, check);
    QObject::connect(&doc, &LibraryDocument::bookChanged, screen, check);
    QObject::connect(&doc, &LibraryDocument::chapterChanged, screen, check);
}
} // namespace plumleaf

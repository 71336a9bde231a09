#pragma once
#include "media_item.h"
#include <QList>
#include <memory>

namespace plumleaf {
struct PageModel {
    QString title;
    QString content;
    QString notes;  // carried through load and save unchanged; no screen shows it
    QList<MediaItem> media;

    explicit PageModel(QString title = {}, QString content = {}, QString notes = {}, QList<MediaItem> media = {})
        : title(std::move(title)), content(std::move(content)), notes(std::move(notes)), media(std::move(media)) {}

    Json toJson() const;
};
using PagePtr = std::shared_ptr<PageModel>;
} // namespace plumleaf

#pragma once
#include "page_model.h"

namespace plumleaf {
struct Chapter {
    QString title;
    QList<PagePtr> pages;

    explicit Chapter(QString title = {}, QList<PagePtr> pages = {})
        : title(std::move(title)), pages(std::move(pages)) {}

    Json toJson() const;
    static std::shared_ptr<Chapter> fromJson(const Json& object);
};
using ChapterPtr = std::shared_ptr<Chapter>;
} // namespace plumleaf

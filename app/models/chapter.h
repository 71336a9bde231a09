/*
 * A titled, ordered list of pages held by shared pointers, so a copied chapter shares its pages.
 */
#pragma once
#include "page_model.h"

namespace plumleaf {
struct Chapter {
    QString title;
    QList<PagePtr> pages;

    explicit Chapter(QString title = {}, QList<PagePtr> pages = {})
        : title(std::move(title)), pages(std::move(pages)) {}

    Json toJson() const;
};
using ChapterPtr = std::shared_ptr<Chapter>;
} // namespace plumleaf

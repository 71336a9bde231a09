#pragma once
#include "json_types.h"

namespace plumleaf {
// One attachment of a page. `path` is a media reference: a file path, or "prefs:" + id.
struct MediaItem {
    QString id;
    QString kind;  // "image", "gif", "audio" or "video"
    QString path;
    QString name;

    Json toJson() const;
    bool operator==(const MediaItem&) const = default;
};
} // namespace plumleaf

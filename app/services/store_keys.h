#pragma once
#include <QString>

namespace plumleaf::store_keys {
// The keys of the preferences store, defined once.
inline const QString books = QStringLiteral("plumleaf_books");
inline const QString settings = QStringLiteral("plumleaf_settings");
inline const QString saveLocation = QStringLiteral("plumleaf_save_location");
// The key holding the bytes of a media copy kept in the store.
inline QString media(const QString& id) { return QStringLiteral("plumleaf_media_") + id; }
} // namespace plumleaf::store_keys

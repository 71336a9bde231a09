/*
 * Converts reference text both ways; parse followed by toString gives back the same text.
 */
#include "models/media_ref.h"

namespace plumleaf {
namespace {
constexpr QLatin1StringView kStoredPrefix("prefs:");
}

MediaRef MediaRef::parse(const QString& reference)
{
    // The match is case-sensitive: "prefs:a1" gives the id "a1", "Prefs:a1" a file path.
    if (reference.startsWith(kStoredPrefix))
        return stored(reference.mid(kStoredPrefix.size()));
    return file(reference);
}

QString MediaRef::toString() const
{
    return m_stored ? kStoredPrefix + m_value : m_value;
}
} // namespace plumleaf

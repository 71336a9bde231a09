#pragma once
#include <QByteArray>
#include <QString>

namespace plumleaf::pdf {
// A structural check of a document this writer made: header, every cross-reference offset
// landing on its object, stream lengths ending at "endstream", references to existing objects,
// the trailer and startxref. Returns what is wrong, or an empty text.
QString checkStructure(const QByteArray& pdf);
} // namespace plumleaf::pdf

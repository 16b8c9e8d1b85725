#pragma once

#include <QString>
#include <QStringView>

#include <initializer_list>

namespace vantrel::l10n {

// A message text marks its n-th argument with the character U+E000 + n (the catalogue
// generator turns "{name}" into these markers).
inline constexpr char16_t kArgumentMarker = 0xE000;

// The text with each marker replaced by its argument; arguments a text leaves out are
// simply not shown.
QString formatMessage(QStringView text, std::initializer_list<QString> arguments);

// A counted message: forms[0] for 0, forms[1] for 1, forms[2] for every other count.
// Under the plural rules of the catalogue's eight locales no whole count other than 0 and
// 1 falls in the "zero" or "one" category, so the count alone picks the form.
QString formatCounted(const QStringView *forms, qint64 count, std::initializer_list<QString> arguments);

} // namespace vantrel::l10n

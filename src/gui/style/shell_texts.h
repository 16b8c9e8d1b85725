#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <type_traits>

namespace vantrel {

// A text that can be fetched again: a fixed text, or a catalogue text that follows the
// language setting. Views keep these and apply them again on a language change.
class LocalizedText {
public:
    LocalizedText() = default;
    LocalizedText(QString fixed) : m_fixed(std::move(fixed)) {}
    LocalizedText(const char *fixed) : m_fixed(QString::fromUtf8(fixed)) {}
    template <typename F, typename = std::enable_if_t<std::is_invocable_r_v<QString, F>>>
    LocalizedText(F f) : m_fetch(std::move(f)) {}

    QString operator()() const { return m_fetch ? m_fetch() : m_fixed; }

private:
    QString m_fixed;
    std::function<QString()> m_fetch;
};

// Calls `apply` now and again whenever the language changes, while `receiver` lives.
void applyTexts(QObject *receiver, std::function<void()> apply);

} // namespace vantrel

#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace vantrel {

// Colours as 0xAARRGGBB (the core does not link Qt Gui; views turn them into QColor).
namespace ansi {
constexpr quint32 black = 0xFF000000, white = 0xFFFFFFFF, transparent = 0x00000000, red = 0xFFF44336,
                  green = 0xFF4CAF50, orange = 0xFFFF9800, yellow = 0xFFFFEB3B, blue = 0xFF2196F3,
                  purple = 0xFF9C27B0, magenta = 0xFFFF00FF, cyan = 0xFF00BCD4;
}

struct AnsiSpan {
    QString text;
    quint32 color = ansi::black;
    quint32 backgroundColor = ansi::transparent;
    bool operator==(const AnsiSpan &) const = default;
};

// Turns rclone's coloured terminal text (SGR escape sequences) into styled spans. The
// colours carry over from one parse() to the next; spans only ever grow.
class AnsiParser {
public:
    explicit AnsiParser(bool isDark) : m_isDark(isDark) {}

    void parse(const QString &text);
    void addText(const QString &text, std::optional<quint32> color = std::nullopt);
    AnsiSpan createSpan(const QString &text) const { return {text, m_color, m_backgroundColor}; }
    void handleCodes(const QList<int> &codes);

    const QList<AnsiSpan> &spans() const { return m_spans; }
    quint32 color() const { return m_color; }
    quint32 backgroundColor() const { return m_backgroundColor; }
    bool isDark() const { return m_isDark; }

private:
    std::optional<quint32> colourOf(int code) const; // code 30..37

    bool m_isDark;
    quint32 m_color = ansi::black;
    quint32 m_backgroundColor = ansi::transparent;
    QList<AnsiSpan> m_spans;
};

} // namespace vantrel

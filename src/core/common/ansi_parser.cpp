/*
 * Splits terminal text into spans of one colour pair with a small state machine. parse() collects
 * plain characters and, when a bracketed sequence ends, closes the collected text as a span before
 * handleCodes() may change the current colours. Those colours live in the members, so the next
 * parse() or addText() starts from them, while the reading state is local to one call.
 */
#include "core/common/ansi_parser.h"

namespace vantrel {

void AnsiParser::parse(const QString &text)
{
    enum class State { Text, Escape, Parameter };
    State state = State::Text;
    QString pending;
    QString sequence;
    QList<int> codes;
    int number = 0;

    // Empty text gives no span, so sequences that follow each other directly leave nothing between
    // them.
    const auto flush = [&] {
        if (!pending.isEmpty()) {
            m_spans << createSpan(pending);
            pending.clear();
        }
    };

    for (const QChar c : text) {
        switch (state) {
        case State::Text:
            if (c.unicode() == 27) {
                sequence = c;
                codes.clear();
                number = 0;
                state = State::Escape;
            } else {
                pending += c;
            }
            break;
        case State::Escape:
            sequence += c;
            if (c == QLatin1Char('[')) {
                state = State::Parameter;
            } else {
                // An escape character without '[' after it is no colour sequence: both characters
                // stay in the text.
                pending += sequence;
                state = State::Text;
            }
            break;
        case State::Parameter:
            sequence += c;
            if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) {
                // Saturate: a runaway parameter is just an unknown code.
                number = number > 100000 ? number : number * 10 + (c.unicode() - '0');
            } else if (c == QLatin1Char(';')) {
                codes << number;
                number = 0;
            } else {
                // Must come before handleCodes(): the text so far belongs to the old colours.
                flush();
                if (c == QLatin1Char('m')) {
                    // The last number has no ';' after it. In ESC[1;31m the 1 is added at the ';'
                    // and 31 here; a bare ESC[m adds 0, the reset.
                    codes << number;
                    handleCodes(codes);
                } else {
                    pending += sequence;
                }
                state = State::Text;
            }
            break;
        }
    }
    flush();
}

// A given colour stays current for later spans too, not just for this one.
void AnsiParser::addText(const QString &text, std::optional<quint32> color)
{
    if (color)
        m_color = *color;
    m_spans << createSpan(text);
}

std::optional<quint32> AnsiParser::colourOf(int code) const
{
    switch (code) {
    case 30: return ansi::black;
    case 31: return ansi::red;
    case 32: return ansi::green;
    case 33: return m_isDark ? ansi::yellow : ansi::orange;
    case 34: return ansi::blue;
    case 35: return m_isDark ? ansi::magenta : ansi::purple;
    case 36: return ansi::cyan;
    case 37: return m_isDark ? ansi::white : ansi::black;
    default: return std::nullopt;
    }
}

void AnsiParser::handleCodes(const QList<int> &codes)
{
    const QList<int> effective = codes.isEmpty() ? QList<int>{0} : codes;
    // Codes apply left to right, so 0;31 resets and then turns red; codes without a branch here,
    // such as 1, change nothing.
    for (const int code : effective) {
        if (code == 0) {
            m_color = ansi::black;
            m_backgroundColor = ansi::transparent;
        } else if (code == 39) {
            m_color = ansi::black;
        } else if (code == 40 || code == 49) {
            m_backgroundColor = ansi::transparent;
        } else if (code >= 30 && code <= 37) {
            m_color = *colourOf(code);
        } else if (code >= 41 && code <= 47) {
            // Background codes lie ten above the text codes: 44 becomes 34, blue. 40 never gets
            // here, as it means transparent above.
            m_backgroundColor = *colourOf(code - 10);
        }
    }
}

} // namespace vantrel

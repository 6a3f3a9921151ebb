/*
 * Splits the locale's long time format into pieces, edits the list in two passes, first cutting
 * time zones and then rewriting day periods, and joins the rest. Working on pieces keeps a letter
 * inside a quoted literal from being taken for a field.
 */
#include "app/clock.h"

#include <QList>

namespace {

// A format as pieces: runs of one pattern letter, quoted literals, and other
// literal characters one by one.
struct Piece {
    QString text;
    bool field = false;  // a run of one pattern letter
};

QList<Piece> pieces(const QString& format) {
    QList<Piece> out;
    for (qsizetype i = 0; i < format.size();) {
        const QChar c = format[i];
        if (c == QLatin1Char('\'')) {
            // With no closing quote the literal runs to the end: mid() clips the length, and i
            // passes size(), which ends the loop.
            qsizetype j = i + 1;
            while (j < format.size() && format[j] != QLatin1Char('\'')) ++j;
            out.append({format.mid(i, j + 1 - i), false});
            i = j + 1;
        } else if (c.isLetter() && c.unicode() < 0x80) {
            qsizetype j = i;
            while (j < format.size() && format[j] == c) ++j;
            out.append({format.mid(i, j - i), true});
            i = j;
        } else {
            out.append({QString(c), false});
            ++i;
        }
    }
    return out;
}

bool isField(const Piece& p, char letter) {
    return p.field && p.text.front() == QLatin1Char(letter);
}

bool isBlank(const Piece& p) {
    return !p.field && p.text.size() == 1 && p.text.front().isSpace();
}

}  // namespace

QString clockFormat(const QLocale& locale) {
    QList<Piece> ps = pieces(locale.timeFormat(QLocale::LongFormat));

    // The time zone, with the brackets around it and one side's blanks.
    for (qsizetype i = 0; i < ps.size(); ++i) {
        if (!isField(ps[i], 't')) continue;
        qsizetype from = i;
        qsizetype to = i + 1;
        static const QString opening = QStringLiteral("[(（【"), closing = QStringLiteral("])）】");
        // Brackets go only as a matching pair, compared by their position in the two strings: "["
        // and "]" are both at 0, while "[t)" keeps its brackets.
        if (from > 0 && to < ps.size() && !ps[from - 1].field && !ps[to].field &&
            ps[from - 1].text.size() == 1 && ps[to].text.size() == 1 &&
            opening.indexOf(ps[from - 1].text) >= 0 &&
            opening.indexOf(ps[from - 1].text) == closing.indexOf(ps[to].text)) {
            --from;
            ++to;
        }
        // Blanks go from one side only, so that neighbours on both sides stay apart: "h:mm [t]"
        // becomes "h:mm", and "t h:mm" loses the blank after the zone.
        if (from > 0 && isBlank(ps[from - 1])) {
            while (from > 0 && isBlank(ps[from - 1])) --from;
        } else {
            while (to < ps.size() && isBlank(ps[to])) ++to;
        }
        ps.remove(from, to - from);
        // The loop's ++i then lands on the piece that moved into the gap; from may be 0, so i must
        // be signed.
        i = from - 1;
    }

    // The flexible day period, which Qt cannot render, as the AM/PM text.
    for (qsizetype i = 0; i < ps.size(); ++i) {
        if (!isField(ps[i], 'B') && !isField(ps[i], 'b')) continue;
        ps[i].text = QStringLiteral("AP");
        // "Bh:mm" becomes "AP hh:mm"; in "h:mm B" no hour follows, so only the letter changes.
        if (i + 1 < ps.size() && (isField(ps[i + 1], 'h') || isField(ps[i + 1], 'H'))) {
            ps[i + 1].text = QStringLiteral("hh");
            ps.insert(i + 1, Piece{QStringLiteral(" "), false});
        }
    }

    QString format;
    for (const Piece& p : ps) format += p.text;
    return format.trimmed();
}

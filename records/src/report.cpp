/*
 * Lays sittings out as a printable report and writes it as a PDF whose text can be searched. Each
 * entry becomes a piece of HTML, and the pieces form one QTextDocument that can go to any paged
 * device. For a PDF the document is printed into memory first, the character maps in those bytes
 * are corrected, and only then is the file written. The correction compares glyphs of the
 * document's own fonts, so it must be given the same document that was printed.
 */
#include <lucen/records/error.h>
#include <lucen/records/new_sitting.h>
#include <lucen/records/report.h>

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QCoreApplication>
#include <QFont>
#include <QHash>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QRawFont>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTextDocument>
#include <utility>
#include <vector>

namespace lucen::records {

namespace {

QString Escaped(const QString& text) {
    // Escaping comes first; the other way round, the line break tags would be escaped too and show
    // up as text.
    QString html = text.toHtmlEscaped();
    html.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
    return html;
}

// Uses the time zone of the machine making the report. An invalid time gives an empty string.
QString LocalTime(const QDateTime& utc) {
    return utc.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// Neither argument is escaped here, so callers pass HTML and escape stored text themselves. Both
// go into one arg() call, which fills the places in a single pass: a %1 typed into a name is not
// taken for a placeholder.
QString FactRow(const QString& label, const QString& html) {
    return QStringLiteral("<tr><td width=\"22%\"><b>%1</b></td><td>%2</td></tr>").arg(label, html);
}

QString SittingHtml(const ReportEntry& entry, const QString& disclaimer, bool first) {
    const Sitting& s = entry.sitting;
    // Every sitting after the first starts a new page; a break before the first would open the
    // report with a blank one.
    QString html = QStringLiteral("<h2 style=\"%1\">%2</h2>")
                       .arg(first ? QString() : QStringLiteral("page-break-before: always"),
                            Escaped(s.scaleName));
    if (entry.contentChanged) {
        html += QStringLiteral("<p style=\"color: #b00000\">%1</p>")
                    .arg(QCoreApplication::translate("lucen::records::Report",
                                                     "注意：本次测试之后，此量表的内容已有改动，以"
                                                     "下题目和结果按测试当时的内容列出。"));
    }
    html += QStringLiteral("<table cellspacing=\"0\" cellpadding=\"3\" width=\"100%\">");
    html += FactRow(QCoreApplication::translate("lucen::records::Report", "受测者"),
                    Escaped(RespondentShown(s.respondent)));
    const Person& p = s.person;
    // Facts about the person that were not given leave no row at all, rather than an empty one.
    if (!p.number.isEmpty()) {
        html += FactRow(QCoreApplication::translate("lucen::records::Report", "编号"),
                        Escaped(p.number));
    }
    if (!p.sex.isEmpty()) {
        html +=
            FactRow(QCoreApplication::translate("lucen::records::Report", "性别"), Escaped(p.sex));
    }
    // The birth date takes precedence, and the age is listed only when there is no valid date.
    if (p.birthDate.isValid()) {
        html += FactRow(QCoreApplication::translate("lucen::records::Report", "出生日期"),
                        p.birthDate.toString(Qt::ISODate));
    } else if (p.age) {
        html += FactRow(QCoreApplication::translate("lucen::records::Report", "年龄"),
                        QString::number(*p.age));
    }
    if (!p.group.isEmpty()) {
        html += FactRow(QCoreApplication::translate("lucen::records::Report", "分组"),
                        Escaped(p.group));
    }
    html += FactRow(QCoreApplication::translate("lucen::records::Report", "座位"), Escaped(s.seat));
    html += FactRow(QCoreApplication::translate("lucen::records::Report", "开始时间"),
                    LocalTime(s.startedUtc));
    html += FactRow(QCoreApplication::translate("lucen::records::Report", "完成时间"),
                    LocalTime(s.finishedUtc));
    if (s.categoryCode) {
        html += FactRow(QCoreApplication::translate("lucen::records::Report", "类别"),
                        QCoreApplication::translate("lucen::records::Report", "%1（%2）")
                            .arg(Escaped(s.categoryCaption), QString::number(*s.categoryCode)));
    }
    // A scale whose total means nothing alone shows its factors only.
    if (s.totalShown) {
        html += FactRow(QCoreApplication::translate("lucen::records::Report", "得分"),
                        Escaped(s.scoreText));
        // The empty name asks for the norm of the total, as the factor loop below asks by factor
        // name. A null result simply leaves the row out.
        if (const SittingNorm* norm = NormOf(s, QString())) {
            html += FactRow(QCoreApplication::translate("lucen::records::Report", "标准分"),
                            Escaped(NormLineOf(*norm)));
        }
    }
    html +=
        FactRow(QCoreApplication::translate("lucen::records::Report", "结果"), Escaped(s.bandText));
    // A factor without a score still gets its row, with wording that says it was not answered, so
    // that it is not mistaken for a score of zero.
    for (const SittingFactor& f : s.factors) {
        const QString score =
            f.score ? f.scoreText
                    : QCoreApplication::translate("lucen::records::Report", "无（未作答）");
        QString shown = QCoreApplication::translate("lucen::records::Report", "%1　%2")
                            .arg(Escaped(score), Escaped(f.bandText));
        if (const SittingNorm* norm = NormOf(s, f.name)) {
            shown += QStringLiteral("<br>") + Escaped(NormLineOf(*norm));
        }
        html += FactRow(Escaped(f.name), shown);
    }
    // Where each standard score's table was published, once per source.
    QStringList citations;
    for (const SittingNorm& n : s.norms) {
        if (!n.citation.isEmpty() && !citations.contains(n.citation)) {
            citations << n.citation;
        }
    }
    // Escaped turns the joining newlines into line breaks, so each citation stands on its own
    // line.
    if (!citations.isEmpty()) {
        html += FactRow(QCoreApplication::translate("lucen::records::Report", "常模出处"),
                        Escaped(citations.join(QLatin1Char('\n'))));
    }
    // Each alert has its own row, in red and bold, placed after the results and before the
    // answers.
    for (const QString& alert : s.alerts) {
        html += FactRow(
            QStringLiteral("<span style=\"color: #b00000\">%1</span>")
                .arg(QCoreApplication::translate("lucen::records::Report", "警示")),
            QStringLiteral("<span style=\"color: #b00000\"><b>%1</b></span>").arg(Escaped(alert)));
    }
    html += QStringLiteral("</table>");
    html += QStringLiteral("<p><i>%1</i></p>").arg(Escaped(disclaimer));
    // The header row sits in a thead, which Qt repeats at the top of each page the table runs on
    // to.
    html += QStringLiteral(
                "<table border=\"1\" cellspacing=\"0\" cellpadding=\"3\" width=\"100%\" "
                "style=\"border-collapse: collapse\"><thead><tr><th width=\"7%\">%1</th>"
                "<th>%2</th><th width=\"25%\">%3</th><th width=\"8%\">%4</th></tr></thead>")
                .arg(QCoreApplication::translate("lucen::records::Report", "题号"),
                     QCoreApplication::translate("lucen::records::Report", "题目"),
                     QCoreApplication::translate("lucen::records::Report", "所选"),
                     QCoreApplication::translate("lucen::records::Report", "分值"));
    // The value column tests whether a value exists, not what it is: an answer worth 0 prints 0,
    // and only an absent one prints the dash.
    for (const Answer& a : s.answers) {
        html +=
            QStringLiteral(
                "<tr><td align=\"center\">%1</td><td>%2</td><td>%3</td>"
                "<td align=\"center\">%4</td></tr>")
                .arg(QString::number(a.position), Escaped(a.question),
                     a.skipped ? QCoreApplication::translate("lucen::records::Report", "（未询问）")
                               : Escaped(a.caption),
                     a.value ? QString::number(*a.value) : QStringLiteral("—"));
    }
    html += QStringLiteral("</table>");
    html += QStringLiteral("<p style=\"color: #606060\"><small>%1</small></p>")
                .arg(QCoreApplication::translate("lucen::records::Report", "记录编号 %1")
                         .arg(Escaped(s.id)));
    return html;
}

// Qt's PDF writer names each glyph in the text layer by the lowest code point the font maps to
// it. Noto CJK draws many characters with the glyph of another: a Kangxi radical with the
// ideograph's (广 came out as ⼴, and a search for it failed), the wave dash with the fullwidth
// tilde's (～ came out as 〜). A code the document does not hold stood for the document's
// character with the same glyph.
class StandIns {
public:
    // Records which glyph each of the document's characters has in the regular and the bold font.
    // Bold is needed as well because the headings and row labels are drawn with it, and its glyph
    // numbers are its own.
    explicit StandIns(const QTextDocument& document) {
        QFont bold = document.defaultFont();
        bold.setBold(true);
        for (const QFont& font : {document.defaultFont(), bold}) {
            m_fonts.push_back(QRawFont::fromFont(font));
        }
        for (const QChar c : document.toPlainText()) {
            // Half of a surrogate pair is no character by itself, and such characters do not fit
            // the four-digit codes handled here. Characters already seen are skipped to save
            // repeated glyph lookups.
            if (c.isSurrogate() || m_held.contains(c.unicode())) {
                continue;
            }
            m_held.insert(c.unicode(), true);
            for (std::size_t f = 0; f < m_fonts.size(); ++f) {
                const quint32 glyph = Glyph(f, c.unicode());
                // Glyph 0 is the font's missing glyph, shared by all characters it lacks, so it
                // cannot identify any of them.
                if (glyph != 0) {
                    // The lowest code wins, as in the writer; either is the document's own.
                    m_owner.insert({f, glyph}, c.unicode());
                }
            }
        }
    }

    // The document's character code stood for; code itself when it is the document's own.
    uint Of(uint code) const {
        // A character that occurs in the document is taken as meant, even if another one shares
        // its glyph.
        if (m_held.contains(code)) {
            return code;
        }
        // The caller passes a bare code without its font, so the regular font is tried first and
        // then the bold one; the first match wins.
        for (std::size_t f = 0; f < m_fonts.size(); ++f) {
            const quint32 glyph = Glyph(f, code);
            if (const auto it = m_owner.constFind({f, glyph}); glyph != 0 && it != m_owner.cend()) {
                return *it;
            }
        }
        // No character of the document shares the glyph, so the caller sees no difference and
        // leaves the bytes alone.
        return code;
    }

private:
    // The cast limits this to codes of up to four hex digits, which is all that HexValue delivers.
    // Returns 0 when the font gives no glyph.
    quint32 Glyph(std::size_t font, uint code) const {
        const QList<quint32> glyphs =
            m_fonts[font].glyphIndexesForString(QString(QChar(static_cast<char16_t>(code))));
        return glyphs.isEmpty() ? 0 : glyphs.front();
    }

    // Regular first, then bold; the index is half of the key in m_owner.
    std::vector<QRawFont> m_fonts;
    // Used as a set of the characters in the document; the bool carries no meaning.
    QHash<uint, bool> m_held;
    // The font index is part of the key because a glyph number means something only within its own
    // font.
    QHash<std::pair<std::size_t, quint32>, uint> m_owner;
};

// Needs four readable bytes at p. Anything that is not hexadecimal gives 0.
uint HexValue(const char* p) {
    return QByteArray(p, 4).toUInt(nullptr, 16);
}

// Rewrites, in place, every stand-in a ToUnicode map gives for a single glyph to its character.
// Each code is four hex digits both before and after, so no offset in the file moves.
void CorrectTextLayer(QByteArray& pdf, const StandIns& standIns) {
    // Takes the file offset of a code's first digit. If the document holds 广 and not ⼴, 2F34 is
    // overwritten with 5E7F.
    auto replace = [&](qsizetype at) {
        const uint code = HexValue(pdf.constData() + at);
        if (const uint own = standIns.Of(code); own != code) {
            // Padding keeps the length at four, so 7E is written as 007E. StandIns stores single
            // UTF-16 units, so a code never needs more than four digits.
            pdf.replace(at, 4, QByteArray::number(own, 16).toUpper().rightJustified(4, '0'));
        }
    };
    qsizetype from = 0;
    for (;;) {
        const qsizetype start = pdf.indexOf("beginbfrange\n", from);
        if (start < 0) {
            return;
        }
        const qsizetype end = pdf.indexOf("endbfrange", start);
        if (end < 0) {
            return;
        }
        // sizeof counts the terminating zero, hence the -1: the first line starts 13 bytes after
        // the match.
        qsizetype line = start + static_cast<qsizetype>(sizeof "beginbfrange\n") - 1;
        while (line < end) {
            // The section's last line may lack a newline before endbfrange; stopping at end keeps
            // the scan inside the section.
            qsizetype eol = pdf.indexOf('\n', line);
            if (eol < 0 || eol > end) {
                eol = end;
            }
            // A copy for looking only; an index in it plus line is the offset in the file. The
            // single-glyph form has 20 characters: three bracketed groups of 6 and two spaces,
            // with the code's digits starting at 15. A range over several glyphs is left alone,
            // since its later codes follow from the first.
            const QByteArray text = pdf.mid(line, eol - line);
            // "<first> <last> [<code> ...]": one code per glyph.
            if (const qsizetype open = text.indexOf('['); open >= 0) {
                // Starting at the bracket passes over the two glyph numbers in front of it.
                for (qsizetype i = text.indexOf('<', open); i >= 0; i = text.indexOf('<', i + 1)) {
                    // Only entries of exactly four digits qualify. A longer one, for a surrogate
                    // pair or several characters, has no closing bracket at this place and stays
                    // as it is.
                    if (i + 5 < text.size() && text[i + 5] == '>') {
                        replace(line + i + 1);
                    }
                }
            } else if (text.size() == 20 && text.left(6) == text.mid(7, 6)) {
                // "<glyph> <glyph> <code>": a range of one glyph.
                replace(line + 15);
            }
            line = eol + 1;
        }
        from = end;
    }
}

}  // namespace

QFont ReportFont() {
    QFont font;
    // In order of preference: a later family is used where an earlier one is not installed.
    font.setFamilies({QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Noto Serif CJK SC"),
                      QStringLiteral("WenQuanYi Zen Hei")});
    font.setPointSizeF(10.5);
    // Simplified Chinese forms whatever the locale; and no substitutions, so a digit keeps the
    // glyph its code maps to and the text layer can name it (a shaped digit came out empty).
    font.setStyleStrategy(QFont::PreferNoShaping);
    return font;
}

std::unique_ptr<QTextDocument> ReportDocument(const std::vector<ReportEntry>& entries,
                                              const QString& disclaimer) {
    auto document = std::make_unique<QTextDocument>();
    // StandIns asks the document for this font again, which ties its glyph numbers to the font
    // used for the layout.
    document->setDefaultFont(ReportFont());
    // Cuts at the first CR or LF, so a disclaimer with either kind of line ending gives just its
    // first line.
    const QString firstLine =
        disclaimer.section(QRegularExpression(QStringLiteral("[\r\n]")), 0, 0);
    QString html = QStringLiteral("<html><body>");
    bool first = true;
    for (const ReportEntry& entry : entries) {
        html += SittingHtml(entry, firstLine, first);
        first = false;
    }
    html += QStringLiteral("</body></html>");
    document->setHtml(html);
    return document;
}

// Replaces whatever page layout the device had with A4 portrait and 15 mm margins, so paper and
// PDF come out with the same pages.
void PrintReport(QTextDocument& document, QPagedPaintDevice& device) {
    device.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                     QMarginsF(15, 15, 15, 15), QPageLayout::Millimeter));
    document.print(&device);
}

void WriteReportPdf(QTextDocument& document, const QString& fileName) {
    QByteArray pdf;
    {
        // The inner block ends the writer and the buffer before the bytes are read and changed
        // below.
        QBuffer buffer(&pdf);
        buffer.open(QIODevice::WriteOnly);
        QPdfWriter writer(&buffer);
        writer.setCreator(QStringLiteral("鹭岑心理测试量表程序"));
        writer.setResolution(300);
        PrintReport(document, writer);
    }
    CorrectTextLayer(pdf, StandIns(document));
    // QSaveFile writes to a temporary file and renames it on commit, so a failure part way leaves
    // an earlier report at this path intact.
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly)) {
        throw RecordsError(fileName.toStdString() +
                           ": cannot be written: " + file.errorString().toStdString());
    }
    // A report names the respondent: for the owner's eyes only, as the records are.
    if (!file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
        file.write(pdf) != pdf.size() || !file.commit()) {
        throw RecordsError(fileName.toStdString() +
                           ": cannot be written: " + file.errorString().toStdString());
    }
}

}  // namespace lucen::records

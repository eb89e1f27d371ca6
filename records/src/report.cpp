#include <lucen/records/error.h>
#include <lucen/records/report.h>

#include <QAbstractTextDocumentLayout>
#include <QFont>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTextDocument>

namespace lucen::records {

namespace {

QString Escaped(const QString& text) {
    QString html = text.toHtmlEscaped();
    html.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
    return html;
}

QString LocalTime(const QDateTime& utc) {
    return utc.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString FactRow(const QString& label, const QString& html) {
    return QStringLiteral("<tr><td width=\"22%\"><b>%1</b></td><td>%2</td></tr>").arg(label, html);
}

QString SittingHtml(const ReportEntry& entry, const QString& disclaimer, bool first) {
    const Sitting& s = entry.sitting;
    QString html = QStringLiteral("<h2 style=\"%1\">%2</h2>")
                       .arg(first ? QString() : QStringLiteral("page-break-before: always"),
                            Escaped(s.scaleName));
    if (entry.contentChanged) {
        html += QStringLiteral(
            "<p style=\"color: #b00000\">注意：本次测试之后，此量表的内容已有改动，"
            "以下题目和结果按测试当时的内容列出。</p>");
    }
    html += QStringLiteral("<table cellspacing=\"0\" cellpadding=\"3\" width=\"100%\">");
    html += FactRow(QStringLiteral("受测者"), Escaped(RespondentShown(s.respondent)));
    const Person& p = s.person;
    if (!p.number.isEmpty()) {
        html += FactRow(QStringLiteral("编号"), Escaped(p.number));
    }
    if (!p.sex.isEmpty()) {
        html += FactRow(QStringLiteral("性别"), Escaped(p.sex));
    }
    if (p.birthDate.isValid()) {
        html += FactRow(QStringLiteral("出生日期"), p.birthDate.toString(Qt::ISODate));
    } else if (p.age) {
        html += FactRow(QStringLiteral("年龄"), QString::number(*p.age));
    }
    if (!p.group.isEmpty()) {
        html += FactRow(QStringLiteral("分组"), Escaped(p.group));
    }
    html += FactRow(QStringLiteral("座位"), Escaped(s.seat));
    html += FactRow(QStringLiteral("开始时间"), LocalTime(s.startedUtc));
    html += FactRow(QStringLiteral("完成时间"), LocalTime(s.finishedUtc));
    if (s.categoryCode) {
        html += FactRow(QStringLiteral("类别"),
                        Escaped(s.categoryCaption) + QStringLiteral("（%1）").arg(*s.categoryCode));
    }
    html += FactRow(QStringLiteral("得分"), Escaped(s.scoreText));
    html += FactRow(QStringLiteral("结果"), Escaped(s.bandText));
    for (const QString& alert : s.alerts) {
        html += FactRow(
            QStringLiteral("<span style=\"color: #b00000\">警示</span>"),
            QStringLiteral("<span style=\"color: #b00000\"><b>%1</b></span>").arg(Escaped(alert)));
    }
    html += QStringLiteral("</table>");
    html += QStringLiteral("<p><i>%1</i></p>").arg(Escaped(disclaimer));
    html += QStringLiteral(
        "<table border=\"1\" cellspacing=\"0\" cellpadding=\"3\" width=\"100%\" "
        "style=\"border-collapse: collapse\"><thead><tr><th width=\"7%\">题号</th>"
        "<th>题目</th><th width=\"25%\">所选</th><th width=\"8%\">分值</th></tr></thead>");
    for (const Answer& a : s.answers) {
        html += QStringLiteral(
                    "<tr><td align=\"center\">%1</td><td>%2</td><td>%3</td>"
                    "<td align=\"center\">%4</td></tr>")
                    .arg(QString::number(a.position), Escaped(a.question), Escaped(a.caption),
                         a.value ? QString::number(*a.value) : QStringLiteral("—"));
    }
    html += QStringLiteral("</table>");
    html += QStringLiteral("<p style=\"color: #606060\"><small>记录编号 %1</small></p>")
                .arg(Escaped(s.id));
    return html;
}

}  // namespace

std::unique_ptr<QTextDocument> ReportDocument(const std::vector<ReportEntry>& entries,
                                              const QString& disclaimer) {
    auto document = std::make_unique<QTextDocument>();
    QFont font;
    font.setFamilies({QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Noto Serif CJK SC"),
                      QStringLiteral("WenQuanYi Zen Hei")});
    font.setPointSizeF(10.5);
    document->setDefaultFont(font);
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

void PrintReport(QTextDocument& document, QPagedPaintDevice& device) {
    device.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                     QMarginsF(15, 15, 15, 15), QPageLayout::Millimeter));
    document.print(&device);
}

void WriteReportPdf(QTextDocument& document, const QString& fileName) {
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly)) {
        throw RecordsError(fileName.toStdString() +
                           ": cannot be written: " + file.errorString().toStdString());
    }
    {
        QPdfWriter writer(&file);
        writer.setCreator(QStringLiteral("鹭岑心理测试量表程序"));
        writer.setResolution(300);
        PrintReport(document, writer);
    }
    if (!file.commit()) {
        throw RecordsError(fileName.toStdString() +
                           ": cannot be written: " + file.errorString().toStdString());
    }
}

}  // namespace lucen::records

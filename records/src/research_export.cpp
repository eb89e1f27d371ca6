/*
 * Turns sittings into one flat table for statistics programs and writes it as a .sav file or a
 * workbook, with a codebook that can also be had as CSV. The sittings are gone through twice:
 * first to find how many question columns are needed and which labels hold throughout, then to
 * fill one row each. The writers rely on the result: a row has one cell per variable in the same
 * order, and a null cell means missing. A writer whose library was not built in throws
 * RecordsError instead.
 */
#include <lucen/records/csv.h>
#include <lucen/records/error.h>
#include <lucen/records/owner_only.h>
#include <lucen/records/research_export.h>

#if LUCEN_HAVE_SAV
#include <readstat.h>
#endif
#if LUCEN_HAVE_XLSX
#include <xlsxwriter.h>
#endif

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <set>

namespace lucen::records {

namespace {

#if LUCEN_HAVE_SAV
constexpr int kLabelBytes = 120;  // the longest value label a .sav holds

// Cut at a character boundary so that Chinese stays whole.
QByteArray Utf8Within(const QString& text, int bytes) {
    QByteArray out = text.toUtf8();
    if (out.size() <= bytes) {
        return out;
    }
    out.truncate(bytes);
    // Bytes of the form 10xxxxxx continue a character. They are removed from the end first, then
    // the lead byte before them, while a plain ASCII end stays. Two Chinese characters take 6
    // bytes; cut at 5, they leave the first one, 3 bytes.
    while (!out.isEmpty() && (static_cast<unsigned char>(out.back()) & 0xC0) == 0x80) {
        out.chop(1);
    }
    if (!out.isEmpty() && (static_cast<unsigned char>(out.back()) & 0x80) != 0) {
        out.chop(1);  // the lead byte of the character that did not fit
    }
    return out;
}
#endif

// A label for a value, when every sitting giving that value gives it the same text.
class LabelsOf {
public:
    void Add(double value, const QString& text) {
        // A missing text is no contradiction, so it neither sets a label nor spoils one.
        if (text.isEmpty()) {
            return;
        }
        // emplace keeps the first text. A later different one marks the value as mixed for good,
        // even if the first text comes again.
        auto [it, fresh] = m_texts.emplace(value, text);
        if (!fresh && it->second != text) {
            m_mixed.insert(value);
        }
    }
    // Values come out in ascending order, as the map holds them. If 1 was seen as both 是 and 有, it
    // gets no label, while 2 with a single text keeps its own.
    std::vector<std::pair<double, QString>> Labels() const {
        std::vector<std::pair<double, QString>> out;
        for (const auto& [value, text] : m_texts) {
            if (!m_mixed.contains(value)) {
                out.emplace_back(value, text);
            }
        }
        return out;
    }

private:
    std::map<double, QString> m_texts;
    // Values seen with more than one text.
    std::set<double> m_mixed;
};

// The age on record wins; otherwise it is worked out from the birth date for the day of the test,
// not for today. Without a usable date the result is empty.
std::optional<int> AgeAt(const Person& p, const QDateTime& finishedUtc) {
    if (p.age) {
        return p.age;
    }
    if (!p.birthDate.isValid() || !finishedUtc.isValid()) {
        return std::nullopt;
    }
    const QDate day = finishedUtc.toLocalTime().date();
    int years = day.year() - p.birthDate.year();
    // The difference in years is one too high until the birthday: born in May and tested in March
    // twenty years on gives 20, then 19. For a birthday on 29 February, addYears gives the 28th in
    // a common year.
    if (day < p.birthDate.addYears(years)) {
        --years;
    }
    return years;
}

// An empty text becomes a null cell, which the writers treat as missing.
QVariant Text(const QString& text) {
    return text.isEmpty() ? QVariant() : QVariant(text);
}

void Throw(const QString& path, const std::string& why) {
    throw RecordsError(path.toStdString() + ": cannot be written: " + why);
}

#if LUCEN_HAVE_SAV
// ReadStat calls this for each piece of output. context is the QByteArray given to
// readstat_begin_writing_sav, and returning the full length reports that everything was taken.
ssize_t AppendBytes(const void* data, size_t length, void* context) {
    static_cast<QByteArray*>(context)->append(static_cast<const char*>(data),
                                              static_cast<qsizetype>(length));
    return static_cast<ssize_t>(length);
}

void Check(readstat_error_t error, const QString& path) {
    if (error != READSTAT_OK) {
        Throw(path, readstat_error_message(error));
    }
}

void WriteOwnerOnly(const QString& path, const QByteArray& bytes) {
    CreateOwnerOnly(path, path.toStdString());
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit()) {
        Throw(path, out.errorString().toStdString());
    }
    // commit() puts QSaveFile's temporary file in the place of the one made above, so the
    // permissions are set on the final file as well.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
}
#endif

}  // namespace

ResearchTable ResearchTableOf(const std::vector<Sitting>& sittings) {
    // The highest position, not the number of answers: with answers at 1 and 4 there are columns
    // q1 to q4.
    int positions = 0;
    std::map<int, std::set<QString>> questions;
    std::map<int, LabelsOf> answerLabels;
    LabelsOf categoryLabels;
    LabelsOf bandLabels;
    for (const Sitting& s : sittings) {
        for (const Answer& a : s.answers) {
            positions = std::max(positions, a.position);
            questions[a.position].insert(a.question);
            if (a.value) {
                answerLabels[a.position].Add(*a.value, a.caption);
            }
        }
        if (s.categoryCode) {
            categoryLabels.Add(*s.categoryCode, s.categoryCaption);
        }
        // Collected over all sittings, so with several scales in one export a band whose text
        // differs between them ends up without a label.
        bandLabels.Add(s.band, s.bandText);
    }

    ResearchTable t;
    // The order of these calls fixes the column order; the row built further down must list its
    // cells in the same order.
    auto add = [&t](const char* name, const QString& label, bool numeric,
                    std::vector<std::pair<double, QString>> labels = {}) {
        t.variables.push_back({QLatin1String(name), label, numeric, std::move(labels)});
    };
    add("record", QStringLiteral("记录编号"), false);
    add("pid", QStringLiteral("编号"), false);
    add("name", QStringLiteral("姓名"), false);
    // The codes must agree with the conversion in the rows below: 1 for 男, 2 for 女.
    add("sex", QStringLiteral("性别"), true,
        {{1, QStringLiteral("男")}, {2, QStringLiteral("女")}});
    add("birth", QStringLiteral("出生日期"), false);
    add("age", QStringLiteral("年龄（测试时）"), true);
    add("grp", QStringLiteral("分组"), false);
    add("finished", QStringLiteral("完成时间"), false);
    add("seat", QStringLiteral("座位"), false);
    add("scale_id", QStringLiteral("量表编号"), true);
    add("scale", QStringLiteral("量表"), false);
    add("category", QStringLiteral("类别"), true, categoryLabels.Labels());
    add("score", QStringLiteral("得分"), true);
    add("band", QStringLiteral("结果段"), true, bandLabels.Labels());
    add("band_text", QStringLiteral("结果"), false);
    add("alert", QStringLiteral("有无警示"), true,
        {{0, QStringLiteral("无")}, {1, QStringLiteral("有")}});
    for (int p = 1; p <= positions; ++p) {
        // The question's own text when every sitting asked the same one there.
        const std::set<QString>& texts = questions[p];
        // A position with two different wordings, or with none, is labelled by its number alone,
        // such as 第3题.
        const QString label = texts.size() == 1 && !texts.begin()->isEmpty()
                                  ? QStringLiteral("第%1题：%2").arg(p).arg(*texts.begin())
                                  : QStringLiteral("第%1题").arg(p);
        t.variables.push_back(
            {QStringLiteral("q%1").arg(p), label, true, answerLabels[p].Labels()});
    }

    for (const Sitting& s : sittings) {
        const Person& p = s.person;
        const std::optional<int> age = AgeAt(p, s.finishedUtc);
        // Sixteen cells, matching the sixteen add calls one for one. A new column has to be put at
        // the same place in both. Numbers are stored as doubles, and a sex other than the two
        // known texts is left missing.
        std::vector<QVariant> row{
            s.id,
            Text(p.number),
            Text(p.name),
            p.sex == QStringLiteral("男")   ? QVariant(1.0)
            : p.sex == QStringLiteral("女") ? QVariant(2.0)
                                            : QVariant(),
            p.birthDate.isValid() ? QVariant(p.birthDate.toString(Qt::ISODate)) : QVariant(),
            age ? QVariant(double(*age)) : QVariant(),
            Text(p.group),
            s.finishedUtc.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
            Text(s.seat),
            double(s.scaleId),
            s.scaleName,
            s.categoryCode ? QVariant(double(*s.categoryCode)) : QVariant(),
            s.score,
            double(s.band),
            Text(s.bandText),
            s.hasAlert ? 1.0 : 0.0};
        // The cells start out null, so a question that was skipped or never asked stays missing
        // rather than becoming 0.
        std::vector<QVariant> answers(static_cast<std::size_t>(positions));
        for (const Answer& a : s.answers) {
            // Position 1 goes to index 0. The upper end needs no test, because the first pass took
            // the maximum over these same answers.
            if (a.value && a.position >= 1) {
                answers[static_cast<std::size_t>(a.position - 1)] = double(*a.value);
            }
        }
        row.insert(row.end(), answers.begin(), answers.end());
        t.rows.push_back(std::move(row));
    }
    return t;
}

void WriteSav(const ResearchTable& table, const QString& path) {
#if LUCEN_HAVE_SAV
    // The whole .sav is built in memory, and path is touched only once it is complete.
    QByteArray bytes;
    readstat_writer_t* writer = readstat_writer_init();
    if (writer == nullptr) {
        Throw(path, "out of memory");
    }
    // Frees the writer on every way out, including the exceptions thrown by Check and Throw.
    std::unique_ptr<readstat_writer_t, void (*)(readstat_writer_t*)> owner(writer,
                                                                           readstat_writer_free);
    Check(readstat_set_data_writer(writer, AppendBytes), path);
    Check(readstat_writer_set_file_label(writer, "Lucen"), path);

    std::vector<readstat_variable_t*> variables;
    for (std::size_t c = 0; c < table.variables.size(); ++c) {
        const ResearchVariable& v = table.variables[c];
        // Text columns have a fixed width, counted in UTF-8 bytes and not characters: 量表 needs 6.
        // The minimum of 1 serves a column in which every cell is empty.
        std::size_t width = 1;
        if (!v.numeric) {
            for (const auto& row : table.rows) {
                width = std::max<std::size_t>(width, row[c].toString().toUtf8().size());
            }
        }
        const QByteArray name = v.name.toLatin1();
        readstat_variable_t* variable = readstat_add_variable(
            writer, name.constData(), v.numeric ? READSTAT_TYPE_DOUBLE : READSTAT_TYPE_STRING,
            v.numeric ? 0 : width);
        readstat_variable_set_label(variable, v.label.toUtf8().constData());
        if (!v.valueLabels.empty()) {
            // The set is named after its variable, Lsex for sex or Lq3 for q3, which keeps the
            // names apart.
            readstat_label_set_t* set = readstat_add_label_set(
                writer, READSTAT_TYPE_DOUBLE, (QByteArray("L") + name).constData());
            for (const auto& [value, text] : v.valueLabels) {
                readstat_label_double_value(set, value, Utf8Within(text, kLabelBytes).constData());
            }
            readstat_variable_set_label_set(variable, set);
        }
        variables.push_back(variable);
    }
    // All variables and label sets must have been added before this call. The row count is
    // announced here, so exactly that many rows have to follow.
    Check(readstat_begin_writing_sav(writer, &bytes, static_cast<long>(table.rows.size())), path);
    for (const auto& row : table.rows) {
        Check(readstat_begin_row(writer), path);
        for (std::size_t c = 0; c < variables.size(); ++c) {
            const QVariant& cell = row[c];
            if (cell.isNull()) {
                Check(readstat_insert_missing_value(writer, variables[c]), path);
            } else if (table.variables[c].numeric) {
                Check(readstat_insert_double_value(writer, variables[c], cell.toDouble()), path);
            } else {
                Check(readstat_insert_string_value(writer, variables[c],
                                                   cell.toString().toUtf8().constData()),
                      path);
            }
        }
        Check(readstat_end_row(writer), path);
    }
    Check(readstat_end_writing(writer), path);
    // Reached only when every ReadStat call checked above has succeeded.
    WriteOwnerOnly(path, bytes);
#else
    (void)table;
    Throw(path, "this build has no .sav writer");
#endif
}

void WriteXlsx(const ResearchTable& table, const QString& path) {
#if LUCEN_HAVE_XLSX
    // The library opens the path itself, so access is dealt with around it: here before it writes,
    // and again once the workbook is closed.
    CreateOwnerOnly(path, path.toStdString());
    const QByteArray native = QFile::encodeName(path);
    lxw_workbook* book = workbook_new(native.constData());
    if (book == nullptr) {
        Throw(path, "the workbook cannot be made");
    }
    lxw_worksheet* data = workbook_add_worksheet(book, "测试记录");
    lxw_worksheet* codes = workbook_add_worksheet(book, "编码本");
    lxw_error error = LXW_NO_ERROR;
    // Keeps the first error and carries on instead of throwing at once, so that control always
    // reaches workbook_close, which frees the book.
    auto keep = [&error](lxw_error e) {
        if (error == LXW_NO_ERROR) {
            error = e;
        }
    };
    for (std::size_t c = 0; c < table.variables.size(); ++c) {
        const auto col = static_cast<lxw_col_t>(c);
        // The header row shows the readable labels; the short names are found in the codebook
        // sheet.
        keep(worksheet_write_string(data, 0, col, table.variables[c].label.toUtf8().constData(),
                                    nullptr));
    }
    for (std::size_t r = 0; r < table.rows.size(); ++r) {
        // Row 0 holds the headers, so the first sitting goes into row 1.
        const auto row = static_cast<lxw_row_t>(r + 1);
        for (std::size_t c = 0; c < table.variables.size(); ++c) {
            const QVariant& cell = table.rows[r][c];
            const auto col = static_cast<lxw_col_t>(c);
            // A missing value leaves the cell blank, so that averages in the spreadsheet do not
            // count it as zero.
            if (cell.isNull()) {
                continue;
            }
            if (table.variables[c].numeric) {
                keep(worksheet_write_number(data, row, col, cell.toDouble(), nullptr));
            } else {
                keep(worksheet_write_string(data, row, col, cell.toString().toUtf8().constData(),
                                            nullptr));
            }
        }
    }
    // The codebook's lines, the same as the CSV beside the export.
    lxw_row_t line = 0;
    // Here line counts columns of the header row; afterwards it is set to 1 and counts rows.
    for (const char* head : {"变量名", "变量标签", "类型", "值", "值标签"}) {
        keep(worksheet_write_string(codes, 0, line++, head, nullptr));
    }
    line = 1;
    for (const ResearchVariable& v : table.variables) {
        keep(worksheet_write_string(codes, line, 0, v.name.toUtf8().constData(), nullptr));
        keep(worksheet_write_string(codes, line, 1, v.label.toUtf8().constData(), nullptr));
        keep(worksheet_write_string(codes, line, 2, v.numeric ? "数值" : "文本", nullptr));
        ++line;
        // A label's row repeats the variable's name and leaves columns 1 and 2 blank. A variable
        // with two labels thus takes three rows.
        for (const auto& [value, text] : v.valueLabels) {
            keep(worksheet_write_string(codes, line, 0, v.name.toUtf8().constData(), nullptr));
            keep(worksheet_write_number(codes, line, 3, value, nullptr));
            keep(worksheet_write_string(codes, line, 4, text.toUtf8().constData(), nullptr));
            ++line;
        }
    }
    // Writes the file and frees the book, so neither the book nor its sheets may be used after it.
    // It has to run after an earlier error too, which is why the throw comes later.
    const lxw_error closed = workbook_close(book);
    keep(closed);
    if (error != LXW_NO_ERROR) {
        Throw(path, lxw_strerror(error));
    }
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
#else
    (void)table;
    Throw(path, "this build has no .xlsx writer");
#endif
}

QByteArray CodebookCsv(const ResearchTable& table) {
    // Labels come from the content and the form, so they get the same guard as the sittings'
    // CSV: a spreadsheet opening the codebook must not run a label as a formula.
    auto field = [](const QString& cell) {
        // The guard gets the plain text first; quoting afterwards also covers whatever characters
        // it returns.
        QString text = GuardedCell(cell);
        if (text.contains(u',') || text.contains(u'"') || text.contains(u'\n') ||
            text.contains(u'\r')) {
            // Quotes inside a field are doubled and the field is wrapped in quotes, so that its
            // commas and line breaks do not split the row.
            text.replace(QStringLiteral("\""), QStringLiteral("\"\""));
            return QLatin1Char('"') + text + QLatin1Char('"');
        }
        return text;
    };
    // The byte order mark lets spreadsheet programs recognise UTF-8; without it the Chinese
    // headings may be read in a local encoding.
    QString out = QString(QChar(0xFEFF)) + QStringLiteral("变量名,变量标签,类型,值,值标签\r\n");
    for (const ResearchVariable& v : table.variables) {
        // The two commas at the end stand for the empty value and label columns, so each row has
        // five fields.
        out += field(v.name) + u',' + field(v.label) + u',' +
               (v.numeric ? QStringLiteral("数值") : QStringLiteral("文本")) +
               QStringLiteral(",,\r\n");
        for (const auto& [value, text] : v.valueLabels) {
            // Fifteen significant digits without trailing zeros: 1 is written as 1 and 0.5 as 0.5.
            out += field(v.name) + QStringLiteral(",,,") + QString::number(value, 'g', 15) + u',' +
                   field(text) + QStringLiteral("\r\n");
        }
    }
    return out.toUtf8();
}

// Only the last suffix is dropped: a.b.sav gives a.b-编码本.csv in the same folder. Exports that
// differ only in that suffix therefore share one codebook path.
QString CodebookPathBeside(const QString& exportPath) {
    const QFileInfo info(exportPath);
    return info.dir().filePath(info.completeBaseName() + QStringLiteral("-编码本.csv"));
}

}  // namespace lucen::records

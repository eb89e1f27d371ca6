#include <lucen/records/csv.h>
#include <lucen/records/new_sitting.h>

#include <QLocale>
#include <QStringList>
#include <algorithm>

namespace lucen::records {

namespace {

// Cells a spreadsheet would read as a formula.
bool LooksLikeFormula(const QString& text) {
    if (text.isEmpty()) {
        return false;
    }
    const QChar first = text.front();
    return first == u'=' || first == u'+' || first == u'-' || first == u'@' || first == u'\t' ||
           first == u'\r';
}

QString Field(const QString& text) {
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) &&
        !text.contains(QLatin1Char('\r')) && !text.contains(QLatin1Char('\n'))) {
        return text;
    }
    QString quoted = text;
    // Inner quotes are doubled before the outer pair goes on, or that pair would be doubled too:
    // a"b becomes "a""b".
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QString LocalTime(const QDateTime& utc) {
    return utc.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// Fifteen significant digits hide binary rounding noise, so 0.1 + 0.2 gives 0.3.
QString Number(double value) {
    // A dot whatever the locale: the comma would be read as a field separator.
    return QString::number(value, 'g', 15);
}

}  // namespace

QString GuardedCell(const QString& text) {
    return LooksLikeFormula(text) ? u'\'' + text : text;
}

QByteArray SittingsCsv(const std::vector<Sitting>& sittings, CsvCells cells) {
    int positions = 0;
    for (const Sitting& s : sittings) {
        for (const Answer& a : s.answers) {
            positions = std::max(positions, a.position);
        }
    }
    QStringList header{
        QStringLiteral("编号"),   QStringLiteral("开始时间"), QStringLiteral("完成时间"),
        QStringLiteral("受测者"), QStringLiteral("座位"),     QStringLiteral("量表编号"),
        QStringLiteral("量表"),   QStringLiteral("类别代码"), QStringLiteral("类别"),
        QStringLiteral("乘数"),   QStringLiteral("得分"),     QStringLiteral("结果段"),
        QStringLiteral("结果"),   QStringLiteral("警示")};
    // Texts that came from a person or the content; the other columns are numbers and times
    // this function writes itself.
    auto text = [cells](const QString& value) {
        return cells == CsvCells::Guarded ? GuardedCell(value) : value;
    };
    // Two columns per factor name, in the order the names first come; none without factors.
    QStringList factorNames;
    for (const Sitting& s : sittings) {
        for (const SittingFactor& f : s.factors) {
            if (!factorNames.contains(f.name)) {
                factorNames << f.name;
            }
        }
    }
    // The person's fields, where any sitting has a person: records from before the form keep
    // the columns they always had.
    const bool people = std::any_of(sittings.begin(), sittings.end(),
                                    [](const Sitting& s) { return !s.person.IsEmpty(); });
    if (people) {
        // The first column is the sitting's own number: the person's is named apart.
        header << QStringLiteral("受测者编号") << QStringLiteral("姓名") << QStringLiteral("性别")
               << QStringLiteral("出生日期") << QStringLiteral("年龄") << QStringLiteral("分组");
    }
    // A standard score and its group beside the score they come from, where a sitting has one.
    auto normed = [&sittings](const QString& factor) {
        return std::any_of(sittings.begin(), sittings.end(),
                           [&](const Sitting& s) { return NormOf(s, factor) != nullptr; });
    };
    const bool totalNormed = normed(QString());
    std::vector<bool> factorNormed;
    for (const QString& name : factorNames) {
        factorNormed.push_back(normed(name));
    }
    if (totalNormed) {
        header << QStringLiteral("标准分") << QStringLiteral("常模组");
    }
    for (std::size_t i = 0; i < static_cast<std::size_t>(factorNames.size()); ++i) {
        const QString& name = factorNames[static_cast<qsizetype>(i)];
        header << text(name + QStringLiteral("得分")) << text(name + QStringLiteral("结果"));
        if (factorNormed[i]) {
            header << text(name + QStringLiteral("标准分"))
                   << text(name + QStringLiteral("常模组"));
        }
    }
    // The standard score where the group gave one; else empty, and the group cell says why.
    auto normCells = [&text](const SittingNorm* norm) {
        if (norm == nullptr) {
            return QStringList{QString(), QString()};
        }
        return QStringList{norm->standard ? norm->standardText : QString(),
                           text(norm->standard ? norm->group : NormLineOf(*norm))};
    };
    for (int p = 1; p <= positions; ++p) {
        header << QStringLiteral("第%1题").arg(p);
    }
    QString out = QString(QChar(0xFEFF));
    auto addRow = [&out](const QStringList& fields) {
        QStringList quoted;
        for (const QString& f : fields) {
            quoted << Field(f);
        }
        out += quoted.join(QLatin1Char(',')) + QStringLiteral("\r\n");
    };
    addRow(header);
    for (const Sitting& s : sittings) {
        QStringList row{text(s.id),
                        LocalTime(s.startedUtc),
                        LocalTime(s.finishedUtc),
                        text(s.respondent),
                        text(s.seat),
                        QString::number(s.scaleId),
                        text(s.scaleName),
                        s.categoryCode ? QString::number(*s.categoryCode) : QString(),
                        text(s.categoryCaption),
                        Number(s.multiplier),
                        s.totalShown ? Number(s.score) : QString(),
                        QString::number(s.band),
                        text(s.bandText),
                        text(s.alerts.join(QLatin1Char('\n')))};
        if (people) {
            const Person& p = s.person;
            // The sex too: a seat delivers it as any text.
            row << text(p.number) << text(p.name) << text(p.sex)
                << (p.birthDate.isValid() ? p.birthDate.toString(Qt::ISODate) : QString())
                << (p.age ? QString::number(*p.age) : QString()) << text(p.group);
        }
        if (totalNormed) {
            row << normCells(NormOf(s, QString()));
        }
        for (std::size_t i = 0; i < static_cast<std::size_t>(factorNames.size()); ++i) {
            const QString& name = factorNames[static_cast<qsizetype>(i)];
            const auto f = std::find_if(s.factors.begin(), s.factors.end(),
                                        [&](const SittingFactor& x) { return x.name == name; });
            // The score is a number this program formatted; a negative one stays a number.
            row << (f != s.factors.end() ? f->scoreText : QString())
                << (f != s.factors.end() ? text(f->bandText) : QString());
            if (factorNormed[i]) {
                row << normCells(NormOf(s, name));
            }
        }
        QStringList values(positions);
        for (const Answer& a : s.answers) {
            if (a.position >= 1 && a.position <= positions && a.value) {
                values[a.position - 1] = QString::number(*a.value);
            }
        }
        addRow(row + values);
    }
    return out.toUtf8();
}

}  // namespace lucen::records

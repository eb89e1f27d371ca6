/*
 * Reads the first worksheet of an .xlsx workbook into rows of text. CellsOfXlsx opens the zip
 * package, loads the shared texts, finds the sheet through the workbook's relationships, then
 * streams its cells into place by their references. Values come out as the file stores them, with
 * no cell format applied. Limits on part size, rows, columns and cells held are checked before the
 * memory is taken, and what cannot be read ends in a RecordsError. Built without the reader,
 * CellsOfXlsx only throws.
 */
#include <lucen/records/error.h>
#include <lucen/records/roster.h>

#if LUCEN_HAVE_XLSX_READER
#include <unzip.h>

#include <QFile>
#include <QXmlStreamReader>
#include <map>
#include <memory>
#endif

namespace lucen::records {

#if LUCEN_HAVE_XLSX_READER

namespace {

// A roster is a few hundred kilobytes of XML; a part beyond this is no roster (or a zip bomb).
constexpr uLong kLargestPart = 64u * 1024u * 1024u;
constexpr int kMostColumns = 16384;  // XFD, the last column a worksheet has
// The cells the table may hold, blanks within rows included: a value in the last column of
// every row would otherwise take 16,384 strings a row (a small file, and gigabytes to hold it).
// Far above any roster (100,000 people of 40 columns).
constexpr std::size_t kMostCells = std::size_t(1) << 22;

// Being noreturn lets FirstSheet end in a call to this without returning a value.
[[noreturn]] void Fail(const QString& path, const std::string& why) {
    throw RecordsError(path.toStdString() +
                       ": is no Excel workbook (.xlsx) this program reads: " + why);
}

// Lets a unique_ptr own the zip handle, so the package is closed also when Fail throws halfway.
struct Closer {
    void operator()(void* zip) const { unzClose(zip); }
};

// One part of the package; empty when an optional part is not there.
QByteArray Part(unzFile zip, const QString& path, const QString& name, bool required) {
    const QByteArray entry = name.toUtf8();
    // The 1 asks for a match in exact case.
    if (unzLocateFile(zip, entry.constData(), 1) != UNZ_OK) {
        if (required) {
            Fail(path, "it has no " + entry.toStdString());
        }
        return {};
    }
    unz_file_info info{};
    // The size the package declares is checked before the buffer is made from it. The limit also
    // keeps the size well within the unsigned and int that unzReadCurrentFile works with.
    if (unzGetCurrentFileInfo(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK ||
        info.uncompressed_size > kLargestPart) {
        Fail(path, entry.toStdString() + " is damaged or too large");
    }
    if (unzOpenCurrentFile(zip) != UNZ_OK) {
        Fail(path, entry.toStdString() + " cannot be opened");
    }
    QByteArray bytes;
    bytes.resize(static_cast<qsizetype>(info.uncompressed_size));
    // The whole part has to be read before it is closed: the CRC is compared only once no bytes
    // are left. A part that unpacks to less than its declared size, or a negative error code,
    // shows as got differing from the buffer's size.
    const int got = unzReadCurrentFile(zip, bytes.data(), static_cast<unsigned>(bytes.size()));
    const int closed = unzCloseCurrentFile(zip);  // checks the CRC
    if (got != bytes.size() || closed != UNZ_OK) {
        Fail(path, entry.toStdString() + " is damaged");
    }
    return bytes;
}

// "xl/worksheets/sheet1.xml" from the workbook's first sheet and its relationships.
QString FirstSheet(unzFile zip, const QString& path) {
    // The workbook names its sheets by relationship id only; the .rels part turns that id into a
    // file name. So the id is looked up first, then its target.
    QString relation;
    {
        QXmlStreamReader xml(Part(zip, path, QStringLiteral("xl/workbook.xml"), true));
        while (!xml.atEnd() && relation.isEmpty()) {
            xml.readNext();
            if (xml.isStartElement() && xml.name() == QLatin1String("sheet")) {
                for (const QXmlStreamAttribute& a : xml.attributes()) {
                    // The namespace tells the relationship id from other attributes, whatever
                    // prefix the file uses; comparing only the ending accepts both the
                    // transitional and the strict form of the format.
                    if (a.name() == QLatin1String("id") &&
                        a.namespaceUri().endsWith(QLatin1String("/relationships"))) {
                        relation = a.value().toString();
                    }
                }
            }
        }
        if (xml.hasError()) {
            Fail(path, "its workbook.xml is damaged");
        }
    }
    if (relation.isEmpty()) {
        Fail(path, "it has no worksheet");
    }
    QXmlStreamReader xml(Part(zip, path, QStringLiteral("xl/_rels/workbook.xml.rels"), true));
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == QLatin1String("Relationship") &&
            xml.attributes().value(QLatin1String("Id")) == relation) {
            // "worksheets/sheet1.xml" and "/xl/worksheets/sheet1.xml" both give
            // "xl/worksheets/sheet1.xml", as names within the zip have no leading slash.
            QString target = xml.attributes().value(QLatin1String("Target")).toString();
            // Relative to xl/, or absolute within the package.
            return target.startsWith(u'/') ? target.mid(1) : QStringLiteral("xl/") + target;
        }
    }
    Fail(path, "its first worksheet is not in the package");
}

// The text of an <si> or <is>: its <t>, or the <t> of each run.
QString StringItem(QXmlStreamReader& xml) {
    // Copied, because the view name() returns does not outlast the next readNext. Stopping at this
    // element's own end leaves the caller's loop to go on right after it; two runs "An" and "na"
    // give "Anna".
    const QString end = xml.name().toString();
    QString text;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == QLatin1String("t")) {
            text += xml.readElementText();
        } else if (xml.isStartElement() && xml.name() == QLatin1String("rPh")) {
            xml.skipCurrentElement();  // phonetic hints, not the cell's text
        } else if (xml.isEndElement() && xml.name() == end) {
            break;
        }
    }
    return text;
}

std::vector<QString> SharedStrings(unzFile zip, const QString& path) {
    std::vector<QString> strings;
    QXmlStreamReader xml(Part(zip, path, QStringLiteral("xl/sharedStrings.xml"), false));
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == QLatin1String("si")) {
            // An empty item is kept too, since cells refer to these texts by position.
            strings.push_back(StringItem(xml));
        }
    }
    // A workbook without shared texts has no such part; the empty bytes Part then returns parse as
    // a premature end, which here means an empty list.
    if (xml.hasError() && xml.error() != QXmlStreamReader::PrematureEndOfDocumentError) {
        Fail(path, "its sharedStrings.xml is damaged");
    }
    return strings;
}

// "BC12" -> column 54 (from 0); -1 when it is no reference.
int ColumnOf(QStringView reference) {
    int column = 0;
    int letters = 0;
    for (QChar c : reference) {
        if (c >= u'A' && c <= u'Z') {
            // Base 26 with A as 1, there being no zero digit: B is 2, then C makes 2 * 26 + 3 =
            // 55, which is column 54 counted from 0. XFD comes to 16384 and is still accepted.
            column = column * 26 + (c.unicode() - u'A' + 1);
            ++letters;
        } else {
            break;
        }
    }
    return letters == 0 || column > kMostColumns ? -1 : column - 1;
}

}  // namespace

// A row's index in the result is its place in the sheet, and a row is only as wide as its last
// value. With a single value in B3 the result has three rows: two empty ones, then one holding an
// empty text and the value.
std::vector<std::vector<QString>> CellsOfXlsx(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    std::unique_ptr<void, Closer> zip(unzOpen64(name.constData()));
    if (!zip) {
        // unzOpen64 gives null for a missing file as well as for one that is no zip, so the two
        // are told apart here for the message.
        if (!QFile::exists(path)) {
            throw RecordsError(path.toStdString() + ": cannot be read: no such file");
        }
        Fail(path, "it is no zip package");
    }
    const std::vector<QString> shared = SharedStrings(zip.get(), path);
    QXmlStreamReader xml(Part(zip.get(), path, FirstSheet(zip.get(), path), true));
    std::vector<std::vector<QString>> rows;
    int rowIndex = -1;
    int column = -1;
    std::size_t cellsHeld = 0;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement()) {
            continue;
        }
        if (xml.name() == QLatin1String("row")) {
            const int r = xml.attributes().value(QLatin1String("r")).toInt();
            // The row number is optional, and toInt gives 0 when it is absent: a row with r = 5
            // gets index 4, and one without a number after it gets 5.
            rowIndex = r > 0 ? r - 1 : rowIndex + 1;
            if (rowIndex > 1048575) {
                Fail(path, "a row beyond the last a worksheet has");
            }
            // Back to -1, so that a first cell without a reference lands in column 0.
            column = -1;
            continue;
        }
        if (xml.name() != QLatin1String("c")) {
            continue;
        }
        const QXmlStreamAttributes attributes = xml.attributes();
        const QStringView reference = attributes.value(QLatin1String("r"));
        // A cell without a reference follows the one before it: after C1, column 2, it goes to
        // column 3.
        column = reference.isEmpty() ? column + 1 : ColumnOf(reference);
        if (column < 0 || rowIndex < 0) {
            Fail(path, "a cell without a place");
        }
        const QString type = attributes.value(QLatin1String("t")).toString();
        QString value;
        // Reads to the end of the cell. A formula's own text is passed over and the result stored
        // beside it is taken.
        while (!xml.atEnd()) {
            xml.readNext();
            if (xml.isStartElement() && xml.name() == QLatin1String("v")) {
                value = xml.readElementText();
            } else if (xml.isStartElement() && xml.name() == QLatin1String("is")) {
                value = StringItem(xml);
            } else if (xml.isEndElement() && xml.name() == QLatin1String("c")) {
                break;
            }
        }
        // For this type the value is an index, from 0, into the shared texts; other types keep
        // their text as it stands.
        if (type == QLatin1String("s")) {
            bool ok = false;
            const qsizetype index = value.toLongLong(&ok);
            if (!ok || index < 0 || index >= static_cast<qsizetype>(shared.size())) {
                Fail(path, "a cell names a shared text that is not there");
            }
            value = shared[static_cast<std::size_t>(index)];
        }
        // A blank cell kept for its format widens no row.
        if (value.isEmpty()) {
            // The column has already moved on by now, so a blank still counts for the place of an
            // unreferenced cell after it.
            continue;
        }
        if (rows.size() <= static_cast<std::size_t>(rowIndex)) {
            rows.resize(static_cast<std::size_t>(rowIndex) + 1);
        }
        std::vector<QString>& row = rows[static_cast<std::size_t>(rowIndex)];
        if (row.size() <= static_cast<std::size_t>(column)) {
            // Counts only what the row grows by: a value in column 9 of a row 3 wide adds 10 - 3 =
            // 7. The check comes before the resize.
            cellsHeld += static_cast<std::size_t>(column) + 1 - row.size();
            if (cellsHeld > kMostCells) {
                Fail(path, "its worksheet is too large for a roster");
            }
            row.resize(static_cast<std::size_t>(column) + 1);
        }
        row[static_cast<std::size_t>(column)] = value;
    }
    // A parse error also makes atEnd true, so it is told from a normal end only here, and the rows
    // gathered so far are not returned.
    if (xml.hasError()) {
        Fail(path, "its worksheet is damaged (" + xml.errorString().toStdString() + ")");
    }
    return rows;
}

#else

// Same signature as the reader above, so callers need no condition of their own and get the reason
// as an ordinary RecordsError.
std::vector<std::vector<QString>> CellsOfXlsx(const QString& path) {
    throw RecordsError(path.toStdString() +
                       ": this build reads no Excel workbooks; save the roster as CSV");
}

#endif

}  // namespace lucen::records

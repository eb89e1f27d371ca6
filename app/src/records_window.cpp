#include <lucen/app/error_display.h>
#include <lucen/app/message_boxes.h>
#include <lucen/app/records_feature.h>
#include <lucen/app/records_window.h>
#include <lucen/app/report_printing.h>
#include <lucen/records/csv.h>
#include <lucen/records/error.h>
#include <lucen/records/records_database.h>
#include <lucen/records/sitting_model.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>
#include <set>

namespace lucen::app {

RecordsWindow::RecordsWindow(const QString& recordsPath, const QString& contentDatabasePath,
                             QWidget* parent)
    : QWidget(parent, Qt::Window), m_recordsPath(recordsPath), m_contentPath(contentDatabasePath) {
    setObjectName(QStringLiteral("recordsWindow"));
    setWindowTitle(QStringLiteral("测试记录"));
    resize(900, 560);
    auto* layout = new QVBoxLayout(this);

    auto* filters = new QHBoxLayout;
    filters->addWidget(new QLabel(QStringLiteral("受测者："), this));
    m_respondentFilter = new QLineEdit(this);
    m_respondentFilter->setObjectName(QStringLiteral("respondentFilter"));
    m_respondentFilter->setPlaceholderText(QStringLiteral("姓名或编号中的文字"));
    m_respondentFilter->setClearButtonEnabled(true);
    filters->addWidget(m_respondentFilter, 1);
    filters->addWidget(new QLabel(QStringLiteral("量表："), this));
    m_scaleFilter = new QComboBox(this);
    m_scaleFilter->setObjectName(QStringLiteral("scaleFilter"));
    m_scaleFilter->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    filters->addWidget(m_scaleFilter);
    m_dateCheck = new QCheckBox(QStringLiteral("日期从"), this);
    m_dateCheck->setObjectName(QStringLiteral("dateFilterCheck"));
    filters->addWidget(m_dateCheck);
    m_fromDate = new QDateEdit(QDate::currentDate().addMonths(-1), this);
    m_fromDate->setObjectName(QStringLiteral("fromDateEdit"));
    m_fromDate->setCalendarPopup(true);
    m_fromDate->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    filters->addWidget(m_fromDate);
    filters->addWidget(new QLabel(QStringLiteral("到"), this));
    m_toDate = new QDateEdit(QDate::currentDate(), this);
    m_toDate->setObjectName(QStringLiteral("toDateEdit"));
    m_toDate->setCalendarPopup(true);
    m_toDate->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    filters->addWidget(m_toDate);
    m_alertsOnly = new QCheckBox(QStringLiteral("只看有警示的"), this);
    m_alertsOnly->setObjectName(QStringLiteral("alertsOnlyCheck"));
    filters->addWidget(m_alertsOnly);
    layout->addLayout(filters);

    m_table = new QTableView(this);
    m_table->setObjectName(QStringLiteral("sittingsTable"));
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->verticalHeader()->hide();
    m_table->horizontalHeader()->setStretchLastSection(false);
    m_table->setWordWrap(false);
    layout->addWidget(m_table, 1);

    auto* buttons = new QHBoxLayout;
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("recordsStatus"));
    buttons->addWidget(m_status, 1);
    m_reportButton = new QPushButton(QStringLiteral("查看报告…"), this);
    m_reportButton->setObjectName(QStringLiteral("reportButton"));
    m_deleteButton = new QPushButton(QStringLiteral("删除…"), this);
    m_deleteButton->setObjectName(QStringLiteral("deleteButton"));
    m_csvButton = new QPushButton(QStringLiteral("导出 CSV…"), this);
    m_csvButton->setObjectName(QStringLiteral("csvButton"));
    for (QPushButton* b : {m_reportButton, m_deleteButton, m_csvButton}) {
        buttons->addWidget(b);
    }
    layout->addLayout(buttons);

    connect(m_reportButton, &QPushButton::clicked, this, Guarded([this] { OpenReport(); }));
    connect(m_deleteButton, &QPushButton::clicked, this, Guarded([this] { DeleteSelected(); }));
    connect(m_csvButton, &QPushButton::clicked, this, Guarded([this] { ExportCsv(); }));
    connect(m_table, &QTableView::doubleClicked, this, Guarded([this] { OpenReport(); }));

    // Typing in the respondent box filters after a short pause, not on every key.
    auto* typing = new QTimer(this);
    typing->setSingleShot(true);
    typing->setInterval(250);
    connect(typing, &QTimer::timeout, this, Guarded([this] { ApplyFilter(); }));
    connect(m_respondentFilter, &QLineEdit::textChanged, typing, qOverload<>(&QTimer::start));
    connect(m_scaleFilter, &QComboBox::currentIndexChanged, this,
            Guarded([this] { ApplyFilter(); }));
    for (QCheckBox* box : {m_dateCheck, m_alertsOnly}) {
        connect(box, &QCheckBox::toggled, this, Guarded([this] { ApplyFilter(); }));
    }
    for (QDateEdit* edit : {m_fromDate, m_toDate}) {
        connect(edit, &QDateEdit::dateChanged, this, Guarded([this] {
                    if (m_dateCheck->isChecked()) {
                        ApplyFilter();
                    }
                }));
    }
    Reload();
}

RecordsWindow::~RecordsWindow() {
    m_table->setModel(nullptr);
}

void RecordsWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Shown again later: sittings may have been recorded meanwhile.
    if (m_shownBefore) {
        RunGuarded([this] { Reload(); });
    }
    m_shownBefore = true;
}

void RecordsWindow::Reload() {
    if (!m_database) {
        if (!QFileInfo::exists(m_recordsPath)) {
            m_status->setText(QStringLiteral("还没有测试记录（%1）。").arg(m_recordsPath));
            UpdateButtons();
            return;
        }
        auto database = std::make_unique<records::RecordsDatabase>(m_recordsPath);
        database->Open(false);
        m_database = std::move(database);
        m_model = std::make_unique<records::SittingModel>(*m_database);
        m_table->setModel(m_model.get());
        m_table->horizontalHeader()->setSortIndicator(records::SittingModel::TimeColumn,
                                                      Qt::DescendingOrder);
        m_table->setSortingEnabled(true);
        m_table->horizontalHeader()->setSectionResizeMode(records::SittingModel::BandColumn,
                                                          QHeaderView::Stretch);
        m_table->setColumnWidth(records::SittingModel::TimeColumn, 140);
        m_table->setColumnWidth(records::SittingModel::ScaleColumn, 220);
        connect(m_table->selectionModel(), &QItemSelectionModel::selectionChanged, this,
                [this] { UpdateButtons(); });
        connect(m_model.get(), &QAbstractItemModel::modelReset, this, [this] { UpdateButtons(); });
    }
    FillScales();
    ApplyFilter();
}

void RecordsWindow::FillScales() {
    const QVariant current = m_scaleFilter->currentData();
    const QSignalBlocker block(m_scaleFilter);
    m_scaleFilter->clear();
    m_scaleFilter->addItem(QStringLiteral("全部量表"));
    for (const auto& [id, name] : m_database->Scales()) {
        m_scaleFilter->addItem(name, QVariant::fromValue(id));
    }
    const int index = current.isValid() ? m_scaleFilter->findData(current) : 0;
    m_scaleFilter->setCurrentIndex(index < 0 ? 0 : index);
}

void RecordsWindow::ApplyFilter() {
    if (!m_model) {
        return;
    }
    records::SittingFilter filter;
    filter.respondentContains = m_respondentFilter->text().trimmed();
    const QVariant scale = m_scaleFilter->currentData();
    if (scale.isValid()) {
        filter.scaleId = scale.toLongLong();
    }
    if (m_dateCheck->isChecked()) {
        // Days are the user's local days; the file keeps UTC.
        filter.fromUtc = QDateTime(m_fromDate->date(), QTime(0, 0)).toUTC();
        filter.toUtc = QDateTime(m_toDate->date().addDays(1), QTime(0, 0)).toUTC();
    }
    filter.onlyAlerts = m_alertsOnly->isChecked();
    m_model->SetFilter(filter);
    m_status->setText(QStringLiteral("共 %1 条记录").arg(m_model->Total()));
    UpdateButtons();
}

void RecordsWindow::UpdateButtons() {
    const bool any = m_model && m_model->rowCount() > 0;
    const bool selected =
        m_table->selectionModel() != nullptr && m_table->selectionModel()->hasSelection();
    m_reportButton->setEnabled(selected);
    m_deleteButton->setEnabled(selected);
    m_csvButton->setEnabled(any);
}

std::vector<records::Sitting> RecordsWindow::Chosen(bool allWhenNoneSelected) const {
    std::vector<records::Sitting> chosen;
    if (!m_model) {
        return chosen;
    }
    std::set<int> rows;
    if (m_table->selectionModel() != nullptr) {
        for (const QModelIndex& index : m_table->selectionModel()->selectedRows()) {
            rows.insert(index.row());
        }
    }
    if (rows.empty()) {
        return allWhenNoneSelected ? m_model->AllFiltered() : chosen;
    }
    for (int row : rows) {
        chosen.push_back(m_model->Whole(row));
    }
    return chosen;
}

void RecordsWindow::OpenReport() {
    const std::vector<records::Sitting> chosen = Chosen(false);
    if (!chosen.empty()) {
        ShowReport(this, ReportEntriesFor(chosen, m_contentPath));
    }
}

void RecordsWindow::DeleteSelected() {
    const std::vector<records::Sitting> chosen = Chosen(false);
    if (chosen.empty()) {
        return;
    }
    const QString question =
        chosen.size() == 1
            ? QStringLiteral("删除 %1 在 %2 的“%3”测试记录？删除后不能恢复。")
                  .arg(records::RespondentShown(chosen.front().respondent),
                       chosen.front().finishedUtc.toLocalTime().toString(
                           QStringLiteral("yyyy-MM-dd HH:mm")),
                       chosen.front().scaleName)
            : QStringLiteral("删除选中的 %1 条测试记录？删除后不能恢复。").arg(chosen.size());
    if (!Boxes().Confirm(ApplicationTitle(), question)) {
        return;
    }
    QStringList ids;
    for (const records::Sitting& s : chosen) {
        ids << s.id;
    }
    m_database->Remove(ids);
    FillScales();
    ApplyFilter();
}

QString RecordsWindow::ExportCsv() {
    const std::vector<records::Sitting> chosen = Chosen(true);
    if (chosen.empty()) {
        return {};
    }
    const QString file =
        ChooseSaveFile(this, QStringLiteral("导出 CSV"),
                       QStringLiteral("测试记录-%1.csv")
                           .arg(QDate::currentDate().toString(QStringLiteral("yyyyMMdd"))),
                       QStringLiteral("CSV 文件 (*.csv)"));
    if (file.isEmpty()) {
        return {};
    }
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly) || out.write(records::SittingsCsv(chosen)) < 0 ||
        !out.commit()) {
        throw records::RecordsError(file.toStdString() +
                                    ": cannot be written: " + out.errorString().toStdString());
    }
    return file;
}

}  // namespace lucen::app

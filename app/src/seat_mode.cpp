#include <lucen/app/main_window.h>
#include <lucen/app/records_feature.h>
#include <lucen/app/seat_mode.h>
#include <lucen/content/wipe.h>
#include <lucen/records/error.h>
#include <lucen/store/error.h>

#include <lucen/store/platform.h>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <cerrno>

namespace lucen::app {

namespace {

struct SeatText {
    Q_DECLARE_TR_FUNCTIONS(SeatText)
};

// The seat's sink stays the seat's; the records feature holds it through this.
class SeatSink : public records::SittingSink {
public:
    // Keeps a reference only: the records feature can own and delete this wrapper without deleting
    // the sink behind it, and that sink has to outlive the wrapper.
    explicit SeatSink(records::SittingSink& sink) : m_sink(sink) {}
    void Record(const records::Sitting& sitting) override { m_sink.Record(sitting); }
    QString Where() const override { return m_sink.Where(); }

private:
    records::SittingSink& m_sink;
};

}  // namespace

void RemoveCopiesOfEndedSeats(const QDir& runtimeFolder) {
    // A seat that was killed could not remove its copy; its name says whose it was.
    static const QRegularExpression name(QStringLiteral("^lucen-seat-(\\d+)-.{6}$"));
    for (const QFileInfo& entry : runtimeFolder.entryInfoList({QStringLiteral("lucen-seat-*")},
                                                              QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QRegularExpressionMatch match = name.match(entry.fileName());
        bool ok = false;
        const qint64 pid = match.hasMatch() ? match.captured(1).toLongLong(&ok) : 0;
        if (!ok || pid <= 0 || entry.isSymLink()) {
            continue;
        }
        if (!platform::ProcessAlive(pid)) {
            QDir(entry.filePath()).removeRecursively();
        }
    }
}

std::optional<seat::ServerSettings> SeatServerSettings(const QString& connInfo,
                                                       const QString& settingsPath) {
    if (!connInfo.isEmpty()) {
        return seat::ServerSettings::FromConnInfo(connInfo);
    }
    QSettings ini(settingsPath, QSettings::IniFormat);
    if (!seat::ServerSettings::IniHasServer(ini)) {
        return std::nullopt;
    }
    return seat::ServerSettings::FromIni(ini, settingsPath);
}

SeatPrompts WindowPrompts() {
    SeatPrompts prompts;
    prompts.askPassword = [](const QString& label, bool refused) -> std::optional<QString> {
        bool ok = false;
        const QString text = refused ? SeatText::tr("密码不对。请重新输入服务器 %1 的密码：")
                                     : SeatText::tr("服务器 %1 的密码：");
        QString typed = QInputDialog::getText(nullptr, SeatText::tr("连接测试服务器"),
                                              text.arg(label), QLineEdit::Password, QString(), &ok);
        if (!ok) {
            return std::nullopt;
        }
        return typed;
    };
    prompts.offerRetry = [](const QString& message) {
        QMessageBox box(QMessageBox::Warning, SeatText::tr("连接测试服务器"), message);
        QPushButton* retry = box.addButton(SeatText::tr("重试"), QMessageBox::AcceptRole);
        box.addButton(SeatText::tr("退出"), QMessageBox::RejectRole);
        box.setDefaultButton(retry);
        box.exec();
        return box.clickedButton() == retry;
    };
    return prompts;
}

QString DeliveryNotice(const seat::DeliveryState& state) {
    QStringList notices;
    if (state.held > 0) {
        notices
            << SeatText::tr(
                   "%1 "
                   "份测试结果没有送到：服务器上已有别的记录占用了它们的记录编号（可能是伪造的）。"
                   "结果仍保存在本机，请告诉心理老师。")
                   .arg(state.held);
    }
    if (!state.spoolReplaced.isEmpty()) {
        notices << SeatText::tr(
            "本机暂存文件被删除或替换过，已重新建立并写入所有尚未送达的测试结果。");
    }
    if (state.alarm == seat::DeliveryAlarm::ServerTablesDiffer) {
        notices << SeatText::tr(
                       "服务器的数据表与本程序版本不符：%1 份测试结果暂存在本机，请联系管理员。")
                       .arg(state.pending);
    } else if (state.alarm == seat::DeliveryAlarm::ServerKeyChanged) {
        notices << SeatText::tr(
                       "服务器的记录密钥已不是本机加密所用的密钥：%1 "
                       "份测试结果无法送达，暂存在本机，请联系管理员。")
                       .arg(state.pending);
    } else if (state.pending > 0 && !state.serverReachable) {
        notices << SeatText::tr("服务器暂时连不上：%1 份测试结果暂存在本机，服务器恢复后自动送达。")
                       .arg(state.pending);
    }
    return notices.join(u' ');
}

std::unique_ptr<SeatSession> SeatSession::Start(const seat::ServerSettings& settings,
                                                const QString& spoolFile,
                                                const SeatPrompts& prompts) {
    std::unique_ptr<SeatSession> session(new SeatSession);
    session->m_settings = settings;
    // The runtime folder is the user's alone and, on most systems, in memory.
    const QString base = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    const QDir runtime(base.isEmpty() ? QDir::tempPath() : base);
    RemoveCopiesOfEndedSeats(runtime);
    for (;;) {
        session->m_folder = std::make_unique<QTemporaryDir>(runtime.filePath(
            QStringLiteral("lucen-seat-%1-XXXXXX").arg(QCoreApplication::applicationPid())));
        if (session->m_folder->isValid()) {
            break;
        }
        if (!prompts.offerRetry(SeatText::tr("无法建立存放量表内容的临时文件夹：%1")
                                    .arg(session->m_folder->errorString()))) {
            return nullptr;
        }
    }
    const QString label = seat::ServerConnection(settings).Label();
    for (;;) {
        seat::Seat::Options options;
        options.server = settings;
        options.password = session->m_password;
        options.spoolFile = spoolFile;
        // Kept beside the spool: the next start copies it again only after a new publish.
        options.contentCache =
            QFileInfo(spoolFile).dir().filePath(QStringLiteral("seat-content.db"));
        auto seat = std::make_unique<seat::Seat>(options);
        try {
            seat->Start(session->ContentPath());
            session->m_seat = std::move(seat);
            return session;
        } catch (const seat::PasswordNeededError&) {
            const std::optional<QString> typed =
                prompts.askPassword(label, !session->m_password.isEmpty());
            content::WipeString(session->m_password);
            if (!typed) {
                return nullptr;
            }
            session->m_password = *typed;
        } catch (const std::exception& e) {
            // Store and records errors name the server, never the password.
            const QString message = SeatText::tr(
                                        "无法从测试服务器 %1 取得量表，现在还不能测试。\n\n%2\n\n"
                                        "请检查网络连接或联系管理员，然后重试。")
                                        .arg(label, QString::fromUtf8(e.what()).simplified());
            if (!prompts.offerRetry(message)) {
                return nullptr;
            }
        }
    }
}

SeatSession::~SeatSession() {
    // The seat first: its worker stops before the folder goes.
    m_seat.reset();
    content::WipeString(m_password);
}

// Needs m_folder, so it can be called only after Start has made the folder.
QString SeatSession::ContentPath() const {
    return QDir(m_folder->path()).filePath(QStringLiteral("date.db"));
}

void SeatSession::Attach(MainWindow& window) {
    window.EnterSeatMode(m_seat->ServerLabel());
    window.Records().SetSink(std::make_unique<SeatSink>(m_seat->Sink()));
    // The records window reads the server's sittings; a seat's login may not, and it says so.
    window.Records().UseServerRecords(m_settings, m_password);
    // A connection others can read or change is said in the status bar whenever nothing more
    // urgent is.
    const QString transport = m_seat->TransportWarning();
    auto notice = [transport](const seat::DeliveryState& state) {
        const QString delivery = DeliveryNotice(state);
        return delivery.isEmpty() ? transport : delivery;
    };
    QObject::connect(
        m_seat.get(), &seat::Seat::DeliveryChanged, &window,
        [&window, notice](const seat::DeliveryState& state) {
            window.ShowDeliveryNotice(notice(state));
        },
        Qt::QueuedConnection);
    window.ShowDeliveryNotice(notice(m_seat->State()));
}

}  // namespace lucen::app

/*
 * Handles the audit-check command. It settles help and wrong arguments first, then looks for
 * records.db in the given folder, opens it and passes its connection to CheckAudit. The verdict
 * becomes a message and an exit code: 0 for help or an intact trail, 1 for a missing file, a
 * broken trail or an exception, 2 for wrong arguments.
 */
#include <lucen/records/audit_log.h>
#include <lucen/records/records_database.h>
#include <lucen/tools/audit_commands.h>

#include <QDir>
#include <QFileInfo>
#include <exception>

namespace lucen::tools {

const char* const kAuditUsageText =
    "\n"
    "  audit-check DIR           check that the audit trail of DIR/records.db is whole: no\n"
    "                            entry removed from it or changed\n";

bool IsAuditCommand(const std::string& command) {
    return command == "audit-check";
}

int RunAuditCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    if (args.size() == 2 && (args[1] == "--help" || args[1] == "-h")) {
        out << "Usage: lucen-content audit-check DIR" << kAuditUsageText;
        return 0;
    }
    // args[0] is the command itself, so one DIR makes two entries. A leading '-' counts as an
    // unknown option; a folder named that way can be given as ./-name.
    if (args.size() != 2 || args[1].empty() || args[1][0] == '-') {
        err << "lucen-content: audit-check takes one DIR\n"
               "Try 'lucen-content help' for the commands.\n";
        return 2;
    }
    const QString file =
        QDir(QString::fromStdString(args[1])).filePath(QStringLiteral("records.db"));
    if (!QFileInfo::exists(file)) {
        err << "lucen-content: " << file.toStdString() << ": no records here\n";
        return 1;
    }
    try {
        records::RecordsDatabase database(file);
        database.Open(false);
        const records::AuditCheck check = records::CheckAudit(database.Connection());
        if (!check.intact) {
            err << "lucen-content: " << file.toStdString()
                << ": the audit trail is broken: " << check.problem.toStdString() << " ("
                << check.entries << " entries)\n";
            return 1;
        }
        out << file.toStdString() << ": audit trail intact, " << check.entries << " entries\n";
        return 0;
    } catch (const std::exception& e) {
        err << "lucen-content: " << e.what() << "\n";
        return 1;
    }
}

}  // namespace lucen::tools

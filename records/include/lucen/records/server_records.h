#pragma once

#include <lucen/records/seal.h>
#include <lucen/records/sitting.h>

#include <QByteArray>
#include <QString>
#include <vector>

class QSqlDatabase;

namespace lucen::records {

// A sitting as it is kept until it reaches the records: the list columns in the clear, the
// summary and the whole sitting sealed to the records' public key. Sealed once, on the seat;
// every later copy (the spool, a delivery, a retry) moves these bytes as they are.
struct SealedSitting {
    QString id;
    QString startedUtc;  // StoredTime
    QString finishedUtc;
    QString seat;
    qint64 scaleId = 0;
    QString scaleName;
    bool hasAlert = false;
    QString fingerprint;
    QString format;  // "sealed-json-1"
    QByteArray summary;
    QByteArray payload;

    bool operator==(const SealedSitting&) const = default;
};

// Throws RecordsError when sealing fails.
SealedSitting SealSitting(const PublicKey& publicKey, const Sitting& sitting);
// The format name sealed sittings carry.
const QString& SealedFormat();

// The server's records key, for a seat: only the public key is read, the one column of the key
// row a seat's role may read. Throws RecordsError when the server has none yet or cannot be read.
PublicKey LoadServerPublicKey(QSqlDatabase& server);

// Makes the server's key pair when it has none, the secret key stored unprotected and marked so
// until the counsellor sets a password in the records window. Returns whether it made one.
bool EnsureServerKey(QSqlDatabase& server);

// Delivers sittings to the server in one transaction: all of them or none. A sitting the server
// already has is left as it is, so a retry after a lost reply makes no duplicate. Returns how many
// were new. Throws RecordsError (the server unreachable, a refused right, a damaged row).
int DeliverSittings(QSqlDatabase& server, const std::vector<SealedSitting>& sittings);

}  // namespace lucen::records

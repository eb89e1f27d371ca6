#pragma once

#include <lucen/records/sitting.h>

#include <QString>
#include <vector>

namespace lucen::records {

// Sittings a program had to leave unrecorded when it closed (the disk full, the file locked)
// wait in a small file beside the records, records.db.held: readable by its owner only, the
// personal part sealed to the records' public key as in records.db, so it needs no more care
// than the records. The next program to record there takes them in first.
QString HeldFileBeside(const QString& recordsPath);

// Adds the sittings to the held file beside recordsPath (made if missing, replaced whole so it
// is never half written), sealed to the public key the records there hold. False, with nothing
// written, when the records have no key that can be read; throws RecordsError when the file
// cannot be written.
bool SaveHeld(const QString& recordsPath, const std::vector<Sitting>& sittings);

// Records what the held file beside recordsPath holds, in one transaction, then removes the
// file; a sitting already recorded is not recorded again. Returns how many it held (0 when
// there is no file). Throws RecordsError, leaving the file, when they cannot be recorded.
std::size_t PickUpHeld(const QString& recordsPath);

}  // namespace lucen::records

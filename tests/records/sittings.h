#pragma once

#include <lucen/records/sitting.h>

#include <QString>
#include <QTemporaryDir>

namespace lucen::testing {

// A sitting with every field set, answers numbered 1..count.
records::Sitting MakeSitting(const QString& respondent, qint64 scaleId, const QString& scaleName,
                             const QDateTime& finishedUtc, int answerCount = 3);

// Runs a program and returns what it printed on stdout; fails the test on a non-zero exit.
QByteArray RunProgram(const QString& program, const QStringList& arguments,
                      const QByteArray& input = {});

}  // namespace lucen::testing

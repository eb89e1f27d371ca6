#pragma once

#include "pg_cluster.h"

#include <lucen/records/seal.h>
#include <lucen/records/sitting.h>

#include <QString>
#include <map>
#include <vector>

namespace lucen::testing {

// The fixture scale of tests/server/fixtures/group-scale.yaml.
inline const QString kScale = QStringLiteral("团体测试量表");

// What a seat following plan K must have answered and scored in its sitting j, worked out from
// the fixture's own numbers (options 0, 1, 2; four items; multiplier 1.5; bands below 3, below
// 7, from 7), not from the program's code.
struct Expected {
    std::vector<int> answers;
    double score = 0;
    QString bandText;
};
Expected Planned(int plan, int sitting);

// Checks a sitting against the plan of the seat named in its respondent ("SEAT/J").
void ExpectPlanned(const records::Sitting& s, const std::map<QString, int>& plans);

// Every sitting on the server's database lucen, opened with the records' secret key by the
// login counsellor1 with the records' password; a sitting seen twice is a failure.
std::map<QString, records::Sitting> ServerSittings(const PgCluster& cluster,
                                                   const records::SecretBytes& password);

}  // namespace lucen::testing

// The History window's reader on a History.db of arbitrary bytes (the seeds are small valid
// files, of 512-byte pages so that they fit the fuzzer's inputs, with raw, minute and summed
// hour rows around 2024-03-01): nothing may crash or hang, and whatever the file holds, every
// point lies in the span asked for, one per bucket, oldest first.
//
// Each input is read twice: read-only, as a file the window may not change, and from a copy it
// may write, where the hour summary is brought up to date; there a second reading of the same
// span must give the same points, unless SQLite finds the file damaged.
#include "support/FuzzCheck.h"
#include "support/FuzzScratch.h"

#include "history/HistoryReader.h"

#include <sqlite3.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

constexpr qint64 Start = 1709251200; // the seeds' first hour

struct Query
{
    qint64 from;
    qint64 to;
    int bucketSeconds;
};

// Raw rows as they are, and buckets from each table: whole hours, minutes, seconds, spans cut
// in the middle of an hour, and everything there is.
constexpr Query Queries[] = {
    {Start - 3600, Start + 4 * 3600, 0},
    {Start - 3600, Start + 4 * 3600, 7},
    {Start - 3600, Start + 4 * 3600, 60},
    {Start - 3600, Start + 4 * 3600, 300},
    {Start - 3600, Start + 4 * 3600, 3600},
    {Start + 1800, Start + 2 * 3600 + 900, 3600},
    {Start + 1800, Start + 2 * 3600 + 900, 60},
    {Start, Start + 3 * 3600, 7200},
    {0, qint64(1) << 40, 0},
    {0, qint64(1) << 40, 86400},
};

bool sameValue(double a, double b)
{
    return std::memcmp(&a, &b, sizeof a) == 0 || (std::isnan(a) && std::isnan(b));
}

bool samePoints(const std::vector<HistoryPoint> &a, const std::vector<HistoryPoint> &b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].time != b[i].time)
            return false;
        for (std::size_t k = 0; k < std::size_t(HistoryQuantityCount); ++k) {
            if (!sameValue(a[i].min[k], b[i].min[k]) || !sameValue(a[i].mean[k], b[i].mean[k]) ||
                !sameValue(a[i].max[k], b[i].max[k]))
                return false;
        }
    }
    return true;
}

void checkPoints(const std::vector<HistoryPoint> &points, const Query &q)
{
    const qint64 b = q.bucketSeconds;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const HistoryPoint &p = points[i];
        if (b <= 0) {
            // A raw row is one reading: its least, mean and greatest value are the same.
            fuzzRequire(p.time >= q.from && p.time < q.to);
            fuzzRequire(i == 0 || points[i - 1].time <= p.time);
            for (std::size_t k = 0; k < std::size_t(HistoryQuantityCount); ++k)
                fuzzRequire(sameValue(p.min[k], p.mean[k]) && sameValue(p.mean[k], p.max[k]));
            continue;
        }
        fuzzRequire(p.time % b == 0 && p.time > q.from - b && p.time < q.to);
        fuzzRequire(i == 0 || points[i - 1].time < p.time);
    }
    if (b > 0)
        fuzzRequire(qint64(points.size()) <= (q.to - q.from) / b + 2);
}

// What SQLite itself finds of the file. A damaged one answers each query as its broken pages
// happen to lead, so two readings need not agree.
bool intact(const QString &path)
{
    sqlite3 *db = nullptr;
    bool ok = false;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) ==
        SQLITE_OK) {
        sqlite3_stmt *q = nullptr;
        ok = sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &q, nullptr) == SQLITE_OK &&
             sqlite3_step(q) == SQLITE_ROW &&
             std::strcmp(reinterpret_cast<const char *>(sqlite3_column_text(q, 0)), "ok") == 0;
        sqlite3_finalize(q);
    }
    sqlite3_close_v2(db);
    return ok;
}

void removeFile(const QString &path)
{
    for (const char *suffix : {"", "-wal", "-shm", "-journal"})
        QFile::remove(path + QLatin1String(suffix));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // The read-only pass names its file as a URI, whatever the library's default.
    sqlite3_config(SQLITE_CONFIG_URI, 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString readOnly = fuzzScratchFolder() + QStringLiteral("/History.db");
    const QString writable = fuzzScratchFolder() + QStringLiteral("/History-copy.db");
    removeFile(readOnly);
    removeFile(writable);
    putFuzzFile(readOnly, bytes);
    putFuzzFile(writable, bytes);

    {
        HistoryReader reader(QStringLiteral("file:%1?mode=ro").arg(readOnly));
        fuzzRequire(reader.isOpen() || !reader.errorText().isEmpty());
        for (const Query &q : Queries) {
            const std::vector<HistoryPoint> points = reader.load(q.from, q.to, q.bucketSeconds);
            fuzzRequire(reader.isOpen() || points.empty());
            checkPoints(points, q);
        }
    }
    fuzzRequire(fuzzFileBytes(readOnly) == bytes);

    const bool consistent = intact(writable);
    HistoryReader reader(writable);
    for (const Query &q : Queries) {
        const std::vector<HistoryPoint> first = reader.load(q.from, q.to, q.bucketSeconds);
        checkPoints(first, q);
        const std::vector<HistoryPoint> second = reader.load(q.from, q.to, q.bucketSeconds);
        checkPoints(second, q);
        fuzzRequire(!consistent || samePoints(first, second));
    }
    return 0;
}

#include "records/RecordWrites.h"

bool RecordWrites::appended(File file, const AppendResult &result)
{
    State &s = m_states[int(file)];
    const bool wasFailing = !s.error.isEmpty();
    // A failure whose reason changes (a folder in place of the file, then a full disk) is the
    // same failure: told once, with its latest reason kept.
    if (result.written)
        s.error.clear();
    else
        s.error = result.error.isEmpty() ? QStringLiteral("unknown reason") : result.error;
    if (wasFailing == failing(file))
        return false;
    emit failingChanged(file, failing(file));
    return true;
}

QString RecordWrites::fileName(File file)
{
    return file == File::EventLog ? QStringLiteral("System.log") : QStringLiteral("DateRec.rec");
}

QString RecordWrites::changeText(File file) const
{
    if (!failing(file))
        return QStringLiteral("%1 can be written again").arg(fileName(file));
    const QString lost = file == File::EventLog
                             ? QStringLiteral("its records are only here until it can")
                             : QStringLiteral("the calendar misses its records until it can");
    return QStringLiteral("%1 cannot be written (%2); %3").arg(fileName(file), error(file), lost);
}

namespace {

RecordWrites *g_installed = nullptr;

} // namespace

RecordWrites &recordWrites()
{
    static RecordWrites own;
    return g_installed ? *g_installed : own;
}

void setRecordWrites(RecordWrites *writes)
{
    g_installed = writes;
}

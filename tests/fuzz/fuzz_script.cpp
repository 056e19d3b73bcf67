// The script reader on arbitrary bytes, with a stand-in filter of every
// common parameter type: a file either reads or is refused with an error,
// and what reads writes out and reads back to the same bytes.
#include "QELFilterUtils.h"
#include "processing/FilterScript.h"

#include <QDateTime>

#include <cstdint>
#include <cstdlib>

namespace {

int32_t NoOp(FilterRecord*) { return 0; }

struct Filters : IScriptFilters {
    FilterParam p[3]{};
    FilterParamList list{1, 3, p, nullptr, nullptr};
    FilterHeader h{sizeof(FilterHeader), "F", "f", NoOp, 24, &list, nullptr};
    Filters()
    {
        p[0] = {1000, META_TYPE_LONG, 1, "i", FilterValueInt(0), 0, 0};
        p[1] = {1001, META_TYPE_FLOAT, 1, "f", FilterValueFloat(0), 0, 0};
        p[2] = {1002, META_TYPE_BYTE, 1, "b", FilterValueInt(0), 0, 0};
    }
    const FilterHeader* FindFilter(const QString& id) const override { return id == QLatin1String("F") ? &h : nullptr; }
    QString LibraryOf(const QString&) const override { return {}; }
};

} // namespace

// The reader is given its filters; the program's own are never reached.
IScriptFilters& ManagerScriptFilters()
{
    std::abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Filters filters;
    TQelScript script(QStringLiteral("-"), QStringLiteral("-"), &filters);
    if (script.LoadFromData(QByteArray(reinterpret_cast<const char*>(data), int(size))) != 0) {
        if (script.Count() != 0 || script.Error().isEmpty())
            std::abort();
        return 0;
    }
    const QDateTime when(QDate(2026, 1, 1), QTime(0, 0));
    const QByteArray once = script.FileText(when);
    TQelScript again(QStringLiteral("-"), QStringLiteral("-"), &filters);
    if (again.LoadFromData(once) != 0 || again.FileText(when) != once)
        std::abort();
    return 0;
}
